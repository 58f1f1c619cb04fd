/*
 * Checks the adaptor that presents a live QTextDocument as attributed text, mostly by comparing
 * what it reports with a fresh reading of the same document through DocumentBridge. Each test
 * fills a document, attaches the adaptor and then changes the text through cursors, through the
 * adaptor or through both. The adaptor may hand over the text it was filled from, so later reads
 * can be measured by how much they fetch. Kept copies and CR LF position maps are checked against
 * ones built from scratch, and the form and list rules are run on the document itself.
 */
#include "GoldenNote.h"
#include "MutableTextContract.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QTextDocument>

namespace EditorTest {

// The live-document implementation: a QTextDocument filled through the bridge.
struct DocumentTextFactory {
    // Member order matters: the adaptor is built on the document, so the document has to be
    // constructed first and destroyed last.
    struct Holder {
        QTextDocument document;
        Inkbay::DocumentText adaptor{document};
    };
    // A QTextDocument can be neither copied nor moved, so the pair lives on the heap and only the
    // pointer travels. The reference from text() is good as long as this object owns the holder.
    struct HolderPtr {
        std::unique_ptr<Holder> holder;
        MutableAttributedText &text() { return holder->adaptor; }
    };
    // The document is filled after the adaptor is attached and without adoptFilledText, so the
    // contract tests start with an adaptor that was built on an empty document and has to notice
    // the fill by itself.
    HolderPtr make(const AttributedString &s)
    {
        auto h = std::make_unique<Holder>();
        DocumentBridge::setDocumentText(h->document, s);
        return HolderPtr{std::move(h)};
    }
};

using DocumentImplementations = ::testing::Types<DocumentTextFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(DocumentText, MutableTextContract, DocumentImplementations);

// The value follows every kind of change, the adaptor's own and the document's, also when it is read
// in the middle of an edit block; it is read again only where the document changed.
TEST(DocumentText, TheValueFollowsEveryChangeOfTheDocument)
{
    QTextDocument document;
    (void)document.documentLayout();  // a laid-out document reports its changes, as the editor's does
    DocumentBridge::setDocumentText(document, goldenNote());
    Inkbay::DocumentText live(document);
    live.adoptFilledText(goldenNote());  // as the editor does after opening
    EXPECT_EQ(live.value(), DocumentBridge::attributedString(document));
    // characterCount() includes the final paragraph end, so the last valid cursor position is one
    // less. Clamping to it keeps a step usable when earlier steps have shortened the text;
    // QTextCursor refuses a position out of range and would stay where it was. A negative "to"
    // means no selection.
    auto cursorAt = [&](int from, int to = -1) {
        QTextCursor c(&document);
        c.setPosition(std::min(from, document.characterCount() - 1));
        if (to >= 0)
            c.setPosition(std::min(to, document.characterCount() - 1), QTextCursor::KeepAnchor);
        return c;
    };
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps run in order on one document, each starting from what the previous one left: the
    // last one types into the text that the step before it emptied. The lambdas capture by
    // reference, so positions are worked out when a step runs, not when the table is built.
    const Step steps[] = {
        {"typing in a paragraph", [&] { cursorAt(10).insertText(QStringLiteral("abc")); }},
        {"a new paragraph", [&] { cursorAt(30).insertBlock(); }},
        {"a removal across paragraphs", [&] { cursorAt(5, 60).removeSelectedText(); }},
        {"a paragraph format", [&] {
             QTextBlockFormat f;
             f.setIndent(2);
             f.setLeftMargin(17);
             cursorAt(40).setBlockFormat(f);
         }},
        {"a character format", [&] {
             QTextCharFormat f;
             f.setFontWeight(QFont::Bold);
             cursorAt(20, 90).mergeCharFormat(f);
         }},
        {"an edit block of several changes", [&] {
             // Edit blocks belong to the document, so the changes made through the other cursors
             // join the block opened here. The adaptor has to cope with an insertion near the
             // start, a removal near the end and a restyle between them, all arriving as one edit.
             QTextCursor c = cursorAt(3);
             c.beginEditBlock();
             c.insertText(QStringLiteral("first"));
             // Computed after the insertion above, so both ends already count the five new
             // characters. The selection takes 15 characters and stops short of the end.
             QTextCursor d = cursorAt(document.characterCount() - 20, document.characterCount() - 5);
             d.removeSelectedText();
             QTextCharFormat f;
             f.setFontItalic(true);
             cursorAt(50, 55).mergeCharFormat(f);
             c.endEditBlock();
         }},
        {"the adaptor's own writes", [&] {
             // Range is a start and a length: characters 12 to 15 give way to nine new ones, one
             // of them a paragraph end, so all later text moves by five and the paragraph count
             // changes.
             live.replaceCharacters(Range{12, 4}, QStringLiteral("own\nlines"), bold);
             live.setDisplayAttribute(Range{0, 30}, QStringLiteral("InkbayTestKey"), 7);
         }},
        {"the adaptor's batch with reads and a direct change inside", [&] {
             live.beginEditing();
             live.replaceCharacters(Range{2, 0}, QStringLiteral("x"), bold);
             // A read while the batch is open must include the insertion just made, and the writes
             // that follow must still be noticed afterwards. A value held until endEditing would
             // fail here.
             EXPECT_EQ(live.value(), DocumentBridge::attributedString(document)) << "read inside the batch";
             live.setAttributes(Range{70, 10}, bold);
             EXPECT_EQ(live.value(), DocumentBridge::attributedString(document)) << "read inside the batch";
             // Goes past the adaptor while its batch is still open, so the adaptor has to learn of
             // this change from the document and not from its own bookkeeping.
             cursorAt(100).insertText(QStringLiteral("direct"));
             live.removeAttribute(AttributeKey::Font, Range{4, 3});
             live.endEditing();
         }},
        {"at the very end", [&] {
             QTextCursor c(&document);
             c.movePosition(QTextCursor::End);
             c.insertText(QStringLiteral("tail\nmore"));
         }},
        {"a whole new text", [&] { DocumentBridge::setDocumentText(document, text({{QStringLiteral("short\nnote"), body()}})); }},
        {"everything removed", [&] { cursorAt(0, document.characterCount() - 1).removeSelectedText(); }},
        {"typing into the empty text", [&] { cursorAt(0).insertText(QStringLiteral("again")); }},
    };
    // A kept copy follows too, brought up to date after every second step (so that it also takes
    // two changes at once).
    AttributedString kept;
    // The copy starts empty, so this first call has to bring in the whole text; later calls start
    // from a copy that is one or two steps behind.
    live.updateKeptCopy(kept);
    EXPECT_EQ(kept, live.value());
    int count = 0;
    for (const Step &step : steps) {
        (void)live.value();
        // The value has just been read, so the adaptor holds a current one that this change makes
        // stale. Without that read, a missed change could hide behind a value built for the first
        // time afterwards.
        step.change();
        EXPECT_EQ(live.value(), DocumentBridge::attributedString(document)) << step.name;
        EXPECT_EQ(live.length(), live.value().length()) << step.name;
        // Even steps update the copy after two changes. The second condition makes sure the last
        // step is checked too if the table ever has an odd number of rows.
        if (++count % 2 == 0 || count == int(std::size(steps))) {
            live.updateKeptCopy(kept);
            EXPECT_EQ(kept, DocumentBridge::attributedString(document)) << step.name << ": " << firstDifference(kept, live.value());
        }
    }
}

// After an edit only the replaced part is searched for CR LF ends: what comes out is what a search of
// the whole new text finds, wherever the edit makes or breaks a pair.
// A change inside one paragraph that takes no paragraph end away (a key, a deletion, a restyle of a
// word) is read back alone; any other reads its paragraphs. Either way the value is the document's,
// in a text with CR LF ends and frame characters too.
TEST(DocumentText, AChangeInsideAParagraphReadsOnlyWhatChanged)
{
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    const AttributedString stored = text({{QStringLiteral("First paragraph of words\r\nSecond one, "), body()}, {QStringLiteral("partly bold"), bold},
                                          {QStringLiteral(" and on\nThird with \uFDD0 a frame mark\nlast line"), body()}});
    struct Case {
        const char *name;
        std::function<void(QTextDocument &, DocumentText &)> change;
        qsizetype read;  // characters read back, or -1 for the paragraphs around
    };
    const auto at = [](QTextDocument &d, int from, int to = -1) {
        QTextCursor c(&d);
        c.setPosition(from);
        if (to >= 0)
            c.setPosition(to, QTextCursor::KeepAnchor);
        return c;
    };
    const Case cases[] = {
        {"a key in the middle", [&](QTextDocument &d, DocumentText &) { at(d, 5).insertText(QStringLiteral("x")); }, 1},
        {"a key at a paragraph's start", [&](QTextDocument &d, DocumentText &) { at(d, 25).insertText(QStringLiteral("x")); }, 1},
        {"a key at a paragraph's end", [&](QTextDocument &d, DocumentText &) { at(d, 24).insertText(QStringLiteral("x")); }, 1},
        {"a key inside the bold run", [&](QTextDocument &d, DocumentText &) { at(d, 40).insertText(QStringLiteral("x")); }, 1},
        {"a key at the very end", [&](QTextDocument &d, DocumentText &) { at(d, d.characterCount() - 1).insertText(QStringLiteral("yz")); }, 2},
        {"a key beside the frame mark", [&](QTextDocument &d, DocumentText &) { at(d, 68).insertText(QStringLiteral("x")); }, 1},
        {"a word deleted", [&](QTextDocument &d, DocumentText &) { at(d, 6, 16).removeSelectedText(); }, 0},
        {"the frame mark deleted", [&](QTextDocument &d, DocumentText &) { at(d, 67, 68).removeSelectedText(); }, 0},
        {"a word made italic", [&](QTextDocument &d, DocumentText &) {
             QTextCharFormat f;
             f.setFontItalic(true);
             at(d, 30, 36).mergeCharFormat(f);
         }, 6},
        {"keys in two formats, read between them", [&](QTextDocument &d, DocumentText &t) {
             // Each key is read back before the next one is typed, so the three reads of one
             // character add up to 3. The "y" brings its own bold format and the "z" takes over
             // the format of the character before it, so neighbouring characters come from
             // different runs.
             at(d, 5).insertText(QStringLiteral("x"));
             (void)t.value();
             at(d, 6).insertText(QStringLiteral("y"), DocumentBridge::charFormat(bold));
             (void)t.value();
             at(d, 7).insertText(QStringLiteral("z"));
         }, 3},
        {"the adaptor's own typing", [&](QTextDocument &, DocumentText &t) { t.replaceCharacters(Range{3, 0}, QStringLiteral("own"), bold); }, 3},
        {"a paragraph end deleted", [&](QTextDocument &d, DocumentText &) { at(d, 24, 25).removeSelectedText(); }, -1},
        {"a new paragraph", [&](QTextDocument &d, DocumentText &) { at(d, 10).insertText(QStringLiteral("a\nb")); }, -1},
        {"a paragraph's format", [&](QTextDocument &d, DocumentText &) {
             QTextBlockFormat f;
             f.setLeftMargin(17);
             at(d, 30).setBlockFormat(f);
         }, -1},
    };
    // Unlike the step table above, each row gets a fresh document and adaptor, so the positions in
    // the table all refer to the stored text and the rows don't depend on each other.
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        (void)document.documentLayout();
        DocumentBridge::setDocumentText(document, stored);
        Inkbay::DocumentText live(document);
        // The expected counts rest on this: with the filled text adopted, one typed character
        // costs a read of 1. Otherwise the first value() after the change would have to fetch the
        // rest of the text as well.
        live.adoptFilledText(stored);
        // Pins the positions the table uses. The first paragraph has 24 characters and its CR LF
        // is one document position, so "Second" starts at 25, the bold run at 37 and "Third" at
        // 56. Eleven characters later comes the frame mark, at 67 here but at 68 in the value, and
        // the document holds it as a replacement character.
        ASSERT_EQ(document.characterAt(67), QChar(QChar::ReplacementCharacter));
        // Taken after the setup, so that characters read while filling don't count towards the
        // case.
        const qsizetype before = live.charactersRead();
        c.change(document, live);
        // This read does the fetching, so it has to come before the counts are compared.
        EXPECT_EQ(live.value(), DocumentBridge::attributedString(document)) << firstDifference(live.value(), DocumentBridge::attributedString(document));
        if (c.read >= 0)
            EXPECT_EQ(live.charactersRead() - before, c.read);
        else
            EXPECT_GT(live.charactersRead() - before, 0);
    });
}

// An edit batch is one edit of the document when it writes, and none when it writes nothing (a
// restyle that finds every run as it should be): the document then tells no one of a change.
TEST(DocumentText, ABatchThatWritesNothingIsNoEdit)
{
    QTextDocument document;
    (void)document.documentLayout();
    DocumentBridge::setDocumentText(document, goldenNote());
    Inkbay::DocumentText live(document);
    live.adoptFilledText(goldenNote());
    int reports = 0;
    // Connected after the fill, so that the fill isn't counted. Qt sends contentsChanged when the
    // outermost edit block ends, which makes the number of signals the number of separate edits.
    QObject::connect(&document, &QTextDocument::contentsChanged, [&] { ++reports; });
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    struct Case {
        const char *name;
        std::function<void()> batch;
        int reports;
    };
    const Case cases[] = {
        {"nothing at all", [] {}, 0},
        {"every run given what it has", [&] { live.modifyAttributes(Range{0, live.length()}, [](Attributes &) {}); }, 0},
        {"nested, writing nothing", [&] {
             // Ends with the lambda, while the caller's batch is still open. Closing an inner
             // batch must not report an edit of its own.
             RichText::EditBatch inner(live);
             live.modifyAttributes(Range{3, 40}, [](Attributes &) {});
         }, 0},
        {"one run made bold", [&] { live.setAttributes(Range{2, 5}, bold); }, 1},
        {"a restyle, then typing, nested", [&] {
             // This restyle changes nothing, but the writes after it do. The batch must still
             // become an edit at the first real write, and both writes must fall into that same
             // edit, hence one report.
             live.modifyAttributes(Range{0, 30}, [](Attributes &) {});
             RichText::EditBatch inner(live);
             live.replaceCharacters(Range{4, 0}, AttributedString(QStringLiteral("typed"), body()));
             live.setAttributes(Range{40, 3}, bold);
         }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reports = 0;
        {
            // The inner scope closes the batch before the reports are compared; inside it the
            // document would not have finished the edit yet.
            RichText::EditBatch batch(live);
            c.batch();
        }
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(live.value(), DocumentBridge::attributedString(document));
    }
}

// Updates a list of CR LF pairs for one replacement and compares it with a list built from the new
// text. The cases put the edit's borders where a pair can form or break, including a CR or LF just
// outside the replaced part.
TEST(LineEndPairs, AReplacementGivesThePairsOfTheNewText)
{
    struct Case {
        const char *name;
        QString before;
        // Half-open range in the old text; equal values mean a plain insertion.
        qsizetype from, oldEnd;
        QString piece;
    };
    const Case cases[] = {
        {"typing between pairs", QStringLiteral("ab\r\ncd\r\nef"), 5, 5, QStringLiteral("xyz")},
        {"a pair typed", QStringLiteral("ab\r\ncd"), 1, 1, QStringLiteral("\r\n")},
        {"a pair removed", QStringLiteral("ab\r\ncd\r\nef"), 2, 4, QString()},
        {"a CR before the piece meets its LF", QStringLiteral("ab\rcd"), 3, 4, QStringLiteral("\n")},
        {"a LF after the piece meets its CR", QStringLiteral("ab\ncd"), 1, 2, QStringLiteral("x\r")},
        {"a pair broken by a character inside it", QStringLiteral("ab\r\ncd"), 3, 3, QStringLiteral("q")},
        {"at the start", QStringLiteral("\r\nab\r\n"), 0, 1, QString()},
        {"at the end", QStringLiteral("ab\r\ncd\r"), 7, 7, QStringLiteral("\n")},
        {"everything", QStringLiteral("a\r\nb"), 0, 4, QStringLiteral("\r\n\r\n")},
        {"into nothing", QString(), 0, 0, QStringLiteral("x\r\ny")},
        {"pairs after a longer piece", QStringLiteral("a\r\nb\r\nc\r\n"), 0, 1, QStringLiteral("long piece")},
    };
    for (const Case &c : cases) {
        QString after = c.before;
        after.replace(c.from, c.oldEnd - c.from, c.piece);
        Inkbay::RichText::LineEndPairs pairs(c.before);
        // The first two positions count in the old text, the third in the new one. In the first
        // case 5, 5 and 8 are passed: the pair at 2 stays and the one at 6 moves to 9. In the last
        // case a ten-character piece replaces one character, so the pairs at 1, 4 and 7 move to
        // 10, 13 and 16.
        pairs.replace(c.from, c.oldEnd, c.from + c.piece.size(), after);
        EXPECT_EQ(pairs, Inkbay::RichText::LineEndPairs(after)) << c.name;
    }
}

// A note with CR LF paragraph ends: through typing, new and joined paragraphs and restyling, the
// positions of the value and of the document keep matching, for the read snapshot and the kept copy.
TEST(DocumentText, PositionsFollowCarriageReturnLineFeedEndsThroughEdits)
{
    QTextDocument document;
    (void)document.documentLayout();
    // Mixes CR LF with plain LF ends, so the offset between the two kinds of position grows at
    // some paragraphs and not at others: "two" starts at 4 in the document and at 5 in the value.
    const AttributedString note = text({{QStringLiteral("one\r\ntwo\r\nthree\nfour\r\nfive"), body()}});
    DocumentBridge::setDocumentText(document, note);
    Inkbay::DocumentText live(document);
    live.adoptFilledText(note);
    AttributedString kept;
    live.updateKeptCopy(kept);
    const auto cursorAt = [&](int from, int to = -1) {
        QTextCursor c(&document);
        c.setPosition(std::min(from, document.characterCount() - 1));
        if (to >= 0)
            c.setPosition(std::min(to, document.characterCount() - 1), QTextCursor::KeepAnchor);
        return c;
    };
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The positions build on the earlier steps. When the removal runs, the text starts "onxe",
    // "tyy", "wo", "three", and taking positions 3 to 11 leaves "onxthree". The pair after "four"
    // survives.
    const Step steps[] = {
        {"typing in the first paragraph", [&] { cursorAt(2).insertText(QStringLiteral("x")); }},
        {"typing after a CR LF end", [&] { cursorAt(6).insertText(QStringLiteral("yy")); }},
        {"a new paragraph", [&] { cursorAt(8).insertBlock(); }},
        {"a removal across CR LF ends", [&] { cursorAt(3, 12).removeSelectedText(); }},
        {"a character format", [&] {
             QTextCharFormat f;
             f.setFontWeight(QFont::Bold);
             cursorAt(0, 10).mergeCharFormat(f);
         }},
        {"the adaptor's own lines", [&] { live.replaceCharacters(Range{1, 0}, QStringLiteral("a\r\nb"), body()); }},
        {"typing at the end", [&] { cursorAt(document.characterCount() - 1).insertText(QStringLiteral("end")); }},
    };
    for (const Step &step : steps) {
        step.change();
        const AttributedString now = DocumentBridge::attributedString(document);
        // Stops the test on a mismatch, since comparing positions in two different texts would
        // tell nothing more.
        ASSERT_EQ(live.value(), now) << step.name;
        const Inkbay::RichText::LineEndPairs fresh(now.string());
        for (int p = 0; p < document.characterCount(); ++p)
            EXPECT_EQ(live.textPosition(p), fresh.textPosition(p)) << step.name << ", document position " << p;
        // Includes the position after the last character, where a caret can stand.
        for (qsizetype t = 0; t <= now.length(); ++t)
            EXPECT_EQ(live.documentPosition(t), fresh.documentPosition(t)) << step.name << ", text position " << t;
        // The copy still has the text from before this step while the adaptor has moved on, so the
        // pairs returned must describe the copy as it is and not the current document.
        EXPECT_EQ(live.keptCopyPairs(kept), Inkbay::RichText::LineEndPairs(kept.string())) << step.name << ", before the copy is brought up";
        live.updateKeptCopy(kept);
        EXPECT_EQ(kept, now) << step.name;
        EXPECT_EQ(live.keptCopyPairs(kept), fresh) << step.name;
    }
    // Guards the test itself: if the edits had removed every CR LF, both kinds of position would
    // be equal and the comparisons above would prove little.
    EXPECT_GT(Inkbay::RichText::LineEndPairs(live.value().string()).count(), 0) << "the note still ends paragraphs with CR LF";
}

// Every form rule gives the document the result it gives the value, once paragraph styles are read
// per paragraph.
TEST(DocumentText, FormRulesGiveTheSameResultAsOnTheValue)
{
    for (const auto &[name, a] : goldenAppearances()) {
        const AttributedString stored = goldenNote();
        AttributedString value = stored;
        AttributedStringText valueText(value);
        // Works through the wrapper on "value" itself, which gives the expected result for the
        // document below.
        Inkbay::NoteTextForms::display(valueText, a);

        QTextDocument document;
        DocumentBridge::setDocumentText(document, stored);
        Inkbay::DocumentText live(document);
        Inkbay::NoteTextForms::display(live, a);
        EXPECT_EQ(live.string(), value.string()) << name;
        // Paragraph style: compare at every paragraph's first character.
        qsizetype at = 0;
        // Steps from one paragraph's start to the next. A document keeps one format per paragraph,
        // so the first character stands for all of it.
        while (at < value.length()) {
            const Range p = value.paragraphRange(Range{at, 0});
            EXPECT_EQ(live.paragraphStyleAt(p.location), value.attributesAt(p.location).paragraphStyle) << name << " at " << p.location;
            at = p.end();
        }
        // Turns the displayed document back into the stored form, so the round trip is covered as
        // well. The results are compared as written RTFD, so a difference counts when it would
        // reach storage.
        const AttributedString fromLive = Inkbay::NoteTextForms::canonical(live.value(), a);
        EXPECT_EQ(writeRtfd(fromLive), writeRtfd(stored)) << name << "\n" << firstDifference(storedPrecision(fromLive), storedPrecision(stored));
    }
}

TEST(DocumentText, ListRefreshAndRenumberingOnTheDocument)
{
    const NoteAppearance a = appearance(14);
    QTextDocument document;
    DocumentBridge::setDocumentText(document, Inkbay::NoteTextForms::display(AttributedString(QStringLiteral("8. h\n9. i\n"), body()), a).text);
    Inkbay::DocumentText live(document);
    // Adds a third item with the number 9 already used by the second, so the renumbering has
    // something to correct.
    live.replaceCharacters(Range{live.length(), 0}, QStringLiteral("9. j"), body(14));
    // The third item starts at 10, so 13 is just before the "j". Turning "9." into "10." adds a
    // character ahead of the caret, which must come back as 14.
    const auto moved = Inkbay::NoteListPresentation::renumberNumberedList(live, 13, Range{13, 0}, a);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(document.toPlainText(), QStringLiteral("8. h\n9. i\n10. j"));
    EXPECT_EQ(*moved, (Range{14, 0}));
    // The wider number must not leave the list uneven: the item numbered 10 and the one numbered 8
    // have to share one indent.
    EXPECT_EQ(live.paragraphStyleAt(12)->headIndent, live.paragraphStyleAt(0)->headIndent);
}

}  // namespace EditorTest
