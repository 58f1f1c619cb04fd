#include "GoldenNote.h"
#include "MutableTextContract.h"

#include "Inkbay/Editor/DocumentText.h"
#include "Inkbay/Editor/NoteListPresentation.h"
#include "Inkbay/Editor/NoteTextForms.h"
#include "Inkbay/Editor/RichTextSizing.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QTextDocument>

namespace EditorTest {

// The live-document implementation: a QTextDocument filled through the bridge.
struct DocumentTextFactory {
    struct Holder {
        QTextDocument document;
        Inkbay::DocumentText adaptor{document};
    };
    struct HolderPtr {
        std::unique_ptr<Holder> holder;
        MutableAttributedText &text() { return holder->adaptor; }
    };
    HolderPtr make(const AttributedString &s)
    {
        auto h = std::make_unique<Holder>();
        DocumentBridge::setDocumentText(h->document, s);
        return HolderPtr{std::move(h)};
    }
};

using DocumentImplementations = ::testing::Types<DocumentTextFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(DocumentText, MutableTextContract, DocumentImplementations);

// Every form rule gives the document the result it gives the value, once paragraph styles are read
// per paragraph.
TEST(DocumentText, FormRulesGiveTheSameResultAsOnTheValue)
{
    for (const auto &[name, a] : goldenAppearances()) {
        const AttributedString stored = goldenNote();
        AttributedString value = stored;
        AttributedStringText valueText(value);
        Inkbay::NoteTextForms::display(valueText, a);

        QTextDocument document;
        DocumentBridge::setDocumentText(document, stored);
        Inkbay::DocumentText live(document);
        Inkbay::NoteTextForms::display(live, a);
        EXPECT_EQ(live.string(), value.string()) << name;
        // Paragraph style: compare at every paragraph's first character.
        qsizetype at = 0;
        while (at < value.length()) {
            const Range p = value.paragraphRange(Range{at, 0});
            EXPECT_EQ(live.paragraphStyleAt(p.location), value.attributesAt(p.location).paragraphStyle) << name << " at " << p.location;
            at = p.end();
        }
        const AttributedString fromLive = Inkbay::RichTextSizing::canonical(live.value(), a);
        EXPECT_EQ(writeRtfd(fromLive), writeRtfd(stored)) << name << "\n" << firstDifference(storedPrecision(fromLive), storedPrecision(stored));
    }
}

TEST(DocumentText, ListRefreshAndRenumberingOnTheDocument)
{
    const NoteAppearance a = appearance(14);
    QTextDocument document;
    DocumentBridge::setDocumentText(document, Inkbay::NoteTextForms::display(AttributedString(QStringLiteral("8. h\n9. i\n"), body()), a).text);
    Inkbay::DocumentText live(document);
    live.replaceCharacters(Range{live.length(), 0}, QStringLiteral("9. j"), body(14));
    const auto moved = Inkbay::NoteListPresentation::renumberNumberedList(live, 13, Range{13, 0}, a);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(document.toPlainText(), QStringLiteral("8. h\n9. i\n10. j"));
    EXPECT_EQ(*moved, (Range{14, 0}));
    EXPECT_EQ(live.paragraphStyleAt(12)->headIndent, live.paragraphStyleAt(0)->headIndent);
}

}  // namespace EditorTest
