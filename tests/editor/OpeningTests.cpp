#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorCoordinator.h"
#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"
#include "WaitFor.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextDocument>

namespace EditorTest {

namespace {


QByteArray png(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Attributes photo(const QString &fileName, const QByteArray &bytes)
{
    Attributes a = body();
    a.attachment = Attachment{fileName, bytes, {}};
    return a;
}

const QString photoCharacter = QString(QChar(AttachmentCharacter));

// A long note of every kind of block, with photos: named ones, one too wide for the text, and one that
// arrives without a name.
AttributedString longNote(bool unnamedPhoto)
{
    Attributes heading = withFont(Font::system(19, Font::Bold));
    Attributes link = body();
    AttributedString s;
    for (int section = 0; section < 12; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Words of a paragraph.\n• a bullet\n\t☐ an open task\n☑ a done task\n1. first\n3. second\n"), body());
        if (section % 3 == 0)
            s.append(QStringLiteral("let a = 1\nlet b = 2\n"), storedCode());
        s.append(QStringLiteral("A quoted thought\n"), storedQuote());
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body());
        s.append(photoCharacter, photo(LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), png(20 + section, 10, Qt::red)));
        s.append(QStringLiteral("\n"), body());
    }
    s.append(photoCharacter, photo(LegacyImageMigration::imageFilePrefix + QStringLiteral("wide.png"), png(1600, 40, Qt::blue)));
    s.append(QStringLiteral(" beside text\n"), body());
    if (unnamedPhoto) {
        s.append(photoCharacter, photo(QStringLiteral("pasted.png"), png(30, 30, Qt::green)));
        s.append(QStringLiteral("\n"), body());
    }
    s.append(QStringLiteral("The end"), body());
    return s;
}

// Photo ids that are made up while opening differ from run to run: numbered in order of appearance.
struct IdNames {
    QMap<QString, QString> names;
    QString operator()(const QString &id)
    {
        if (!names.contains(id))
            names.insert(id, QStringLiteral("id%1").arg(names.size()));
        return names.value(id);
    }
};

AttributedString withNumberedIds(AttributedString text, IdNames &ids)
{
    AttributedStringText t(text);
    t.modifyAttributes(Range{0, text.length()}, [&](Attributes &a) {
        if (!a.attachment)
            return;
        if (const auto id = EditorImages::imageID(*a.attachment); id && !id->isEmpty())
            a.attachment->fileName.replace(*id, ids(*id));
    });
    return text;
}

QMap<QString, QByteArray> withNumberedIds(const QMap<QString, QByteArray> &originals, IdNames &ids)
{
    QMap<QString, QByteArray> result;
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        result.insert(ids(it.key()), it.value());
    return result;
}

}  // namespace

// Opening builds the document once, with photos prepared and fitted on the way in. It must hold what
// the step-by-step way holds: the display form put into a document, then every photo given its id and
// fitted size by edits of that document.
TEST(RichEditorOpening, BuildsTheDocumentTheStepByStepWayWould)
{
    struct Case {
        const char *name;
        QByteArray richText;
        QString text;
        NoteAppearance appearance;
    } cases[] = {
        {"golden note", writeRtfd(goldenNote()), goldenNote().string(), appearance(15)},
        {"golden note, large serif", writeRtfd(goldenNote()), goldenNote().string(), appearance(22, NoteFontStyle::serif)},
        {"long note with named photos", writeRtfd(longNote(false)), longNote(false).string(), appearance(15)},
        {"long note with a photo without a name", writeRtfd(longNote(true)), longNote(true).string(), appearance(17, NoteFontStyle::system, true)},
        {"plain text only", QByteArray(), QStringLiteral("Just words\n• and a list"), appearance(15)},
        {"empty", QByteArray(), QString(), appearance(15)},
        {"unreadable", QByteArray("{\\rtf1 not really"), QStringLiteral("kept"), appearance(15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scheduler = std::make_shared<FakeScheduler>();
        int handOvers = 0;
        const RichEditor::Note note{QUuid::createUuid(), c.richText, c.text, {}};
        RichEditor editor(note, c.appearance, scheduler, [&](const AttributedString &, const QMap<QString, QByteArray> &) { ++handOvers; });
        const double width = editor.textView()->viewport()->width();

        // The step-by-step way.
        const OpenedNote opened = NoteOpening::open(c.richText, c.text, c.appearance);
        QTextDocument document;
        DocumentBridge::setDocumentText(document, opened.display);
        DocumentText stepwise(document);
        stepwise.adoptFilledText(opened.display);
        QMap<QString, QByteArray> originals;
        bool prepared = false;
        if (!opened.readOnly) {
            prepared = EditorImages::prepare(stepwise, originals);
            EditorImages::fit(stepwise, EditorImages::availableWidth(width, editor.textView()->horizontalInset()));
        }

        IdNames shownIds;
        IdNames expectedIds;
        const AttributedString shown = DocumentBridge::attributedString(*editor.textView()->document());
        const AttributedString expected = DocumentBridge::attributedString(document);
        EXPECT_EQ(withNumberedIds(shown, shownIds), withNumberedIds(expected, expectedIds));
        EXPECT_EQ(editor.text().value(), shown);  // what the editing rules read is what the document holds
        EXPECT_EQ(withNumberedIds(editor.imageOriginals(), shownIds), withNumberedIds(originals, expectedIds));
        EXPECT_EQ(editor.isReadOnly(), opened.readOnly);

        // Nothing of the opening is an undo step; a photo given a name is saved, nothing else is.
        EXPECT_FALSE(editor.undo());
        scheduler->advance(1000);
        EXPECT_EQ(handOvers > 0, prepared || (opened.writeBack && !opened.readOnly));
    }
}

}  // namespace EditorTest

namespace EditorTest {

// A note of 200,000 runs (formatting that changes every word) is stored and read back whole, opens
// editable, and takes typing that reaches the store.
TEST(RichEditorOpening, ANoteOf200000RunsOpensEditable)
{
    AttributedString note;
    Attributes plain = body();
    Attributes bold = plain;
    bold.font = Font::system(15, Font::Bold);
    for (int i = 0; i < 200000; ++i)
        note.append(QStringLiteral("w%1 ").arg(i % 10), i % 2 ? bold : plain);
    ASSERT_EQ(note.runs().size(), 200000);
    const QByteArray stored = writeRtfd(note);
    const AttributedString read = readRtfd(stored);
    EXPECT_EQ(read.string(), note.string());
    EXPECT_EQ(read.runs().size(), 200000);

    auto scheduler = std::make_shared<FakeScheduler>();
    QList<AttributedString> handed;
    RichEditor editor(RichEditor::Note{QUuid::createUuid(), stored, note.string(), {}}, appearance(15), scheduler,
                      [&](const AttributedString &text, const QMap<QString, QByteArray> &) { handed.append(text); });
    // A note this long is read on a worker and then filled in, a turn at a time.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        scheduler->advance(1);
        return !editor.isLoading();
    }, faultDeadlineMs));
    EXPECT_FALSE(editor.isReadOnly()) << editor.notice().toStdString();
    ASSERT_EQ(editor.text().length(), note.length());
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(editor.text().documentPosition(note.length()));
    editor.textView()->setTextCursor(cursor);
    QTest::keyClicks(editor.textView(), QStringLiteral("end"));
    scheduler->advance(1000);
    ASSERT_FALSE(handed.isEmpty());
    EXPECT_EQ(handed.last().length(), note.length() + 3);
    EXPECT_TRUE(handed.last().string().endsWith(QLatin1String("w9 end")));
    EXPECT_GE(handed.last().runs().size(), 200000);
}

}  // namespace EditorTest
