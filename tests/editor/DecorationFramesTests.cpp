// What the editor draws besides the text, read from a laid-out document without a view, and what a
// press or a move of the pointer means over it.
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/CodeBlockButtons.h"
#include "Inkbay/Editor/Core/DecorationFrames.h"
#include "Inkbay/Editor/Core/DecorationPointer.h"
#include "Inkbay/Editor/Core/DocumentBlocks.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "TableRows.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace EditorTest {
namespace {

using Action = DecorationPointer::Action;
using Cursor = DecorationPointer::Cursor;

// A stored note shown as the editor shows it, laid out 420 wide with the editor's 12 inset.
struct Page {
    QTextDocument document;
    // Built once the document has its text and layout, hence a pointer filled in later. It is
    // declared after the document it reads, so it is destroyed before it.
    std::unique_ptr<DocumentText> text;
    // Holds plain pointers to the document and the text above, so it is good only as long as this
    // object lives.
    DecorationFrames::Page page;

    explicit Page(const AttributedString &stored)
    {
        const NoteAppearance a = appearance(15);
        RichText::DocumentBridge::setDocumentText(document, NoteTextForms::display(stored, a).text);
        // The document's own margin would add to the inset, so it is cleared and the frame's
        // margins alone make up the 12 on each side.
        document.setDocumentMargin(0);
        // The frame format is a copy, so the changed margins take effect only when it is set back.
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setLeftMargin(12);
        frame.setRightMargin(12);
        document.rootFrame()->setFrameFormat(frame);
        // The width includes both margins, which leaves 420 - 24 = 396 for the text.
        document.setTextWidth(420);
        text = std::make_unique<DocumentText>(document);
        page = {&document, text.get(), a, 420, 12};
    }
    // Reaches 50 above the document and 50 below it, so frames that stick out past the first or
    // last line are met too.
    QRectF everything() const { return QRectF(0, -50, 420, document.size().height() + 100); }
    // Searches the shown text, not the stored one, and turns the index into a document position.
    // The text asked for must be there, since a failed search is not caught here.
    int position(const QString &of) const { return text->documentPosition(text->string().indexOf(of)); }
    // The card of the code block holding `of`, with its buttons.
    DecorationFrames::CodeCard card(const QString &of, qsizetype length, int lineCount, bool collapsed)
    {
        // The block is put together by hand, without an index, so the caller says how long it is
        // and how many lines it has. The fixed id is what the expected actions are compared with.
        // The result is dereferenced at once, so the range must be one that gives a card.
        CodeFoldIndex::Block block;
        block.range = Range{text->string().indexOf(of), length};
        block.id = QStringLiteral("block");
        return *DecorationFrames::readCodeCard(page, block, lineCount, collapsed);
    }
};

}  // namespace

TEST(DecorationFrames, OneReadingFindsEveryKindWhereTheLayoutPutsIt)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/page");
    Page p(text({{QStringLiteral("☐ open item\n☑ done item\n• bullet\n"), body()},
                 {QStringLiteral("quoted words\n"), storedQuote()},
                 {QStringLiteral("─\n"), body()},
                 {*link.link, link},
                 {QStringLiteral("\nend"), body()}}));
    const DecorationFrames frames = DecorationFrames::read(p.page, p.everything());
    // The counts are asserted before elements are read by index; with too few, the test stops here
    // and does not read past the end of a list.
    ASSERT_EQ(frames.checklistBoxes.size(), 2);
    // In the shown text the box character has given way to U+FFFC, the object replacement
    // character, so the search uses that and not the stored sign.
    EXPECT_EQ(frames.checklistBoxes[0].marker, p.position(QStringLiteral("\uFFFC open")));
    // Asking for one marker's box or hit area has to agree with the full reading, as drawing and
    // pressing would otherwise disagree.
    EXPECT_EQ(frames.checklistBoxes[0].box, DecorationFrames::checklistBoxAt(p.page, frames.checklistBoxes[0].marker));
    EXPECT_EQ(frames.checklistBoxes[0].hit, DecorationFrames::checklistHitAt(p.page, frames.checklistBoxes[0].marker));
    EXPECT_TRUE(frames.checklistBoxes[0].hit.contains(frames.checklistBoxes[0].box));
    EXPECT_LT(frames.checklistBoxes[0].box.bottom(), frames.checklistBoxes[1].box.top());
    EXPECT_EQ(frames.bullets.size(), 1);
    ASSERT_EQ(frames.quoteBars.size(), 1);
    EXPECT_TRUE(frames.quoteBars[0].surface.contains(frames.quoteBars[0].frame));
    // 420 - 12 = 408, the right edge of the text area.
    EXPECT_EQ(frames.quoteBars[0].surface.right(), 420 - 12) << "the tint reaches the text's right edge";
    EXPECT_EQ(frames.dividers.size(), 1);
    ASSERT_EQ(frames.chips.size(), 1);
    EXPECT_EQ(frames.chips[0].destination, QUrl(*link.link));
    // Top to bottom, as the note reads.
    EXPECT_LT(frames.checklistBoxes[1].box.bottom(), frames.bullets[0].frame.top());
    EXPECT_LT(frames.bullets[0].frame.bottom(), frames.quoteBars[0].frame.top());
    EXPECT_LT(frames.quoteBars[0].frame.bottom(), frames.dividers[0].bounds.top());
    // This compares with the bottom of the chip and not its top, so it also holds for a chip frame
    // that reaches up level with the divider.
    EXPECT_LT(frames.dividers[0].bounds.bottom(), frames.chips[0].frame.bottom());

    // Reading a part gives what meets the part, as filtering the whole does.
    const QRectF top(0, 0, 420, frames.bullets[0].frame.bottom());
    const DecorationFrames part = DecorationFrames::read(p.page, top);
    EXPECT_EQ(part.checklistBoxes, frames.checklistBoxesMeeting(top));
    EXPECT_EQ(part.bullets.size(), frames.bulletsMeeting(top).size());
    EXPECT_TRUE(part.chips.isEmpty());
    // A rectangle two units shorter at the top and at the bottom lies inside what was read, so the
    // frames can be used again while the width and inset are the same.
    EXPECT_TRUE(part.serves(top.adjusted(0, 2, 0, -2), 420, 12));
    EXPECT_FALSE(part.serves(p.everything(), 420, 12)) << "a larger rectangle is read again";
    EXPECT_FALSE(part.serves(top, 400, 12)) << "another width is read again";
    EXPECT_FALSE(part.serves(top, 420, 20)) << "another inset is read again";
}

namespace {
// Every list of two readings, field by field (the code cards are the caller's).
void expectSameFrames(const DecorationFrames &a, const DecorationFrames &b)
{
    EXPECT_EQ(a.checklistBoxes, b.checklistBoxes);
    // The sizes are asserted because the loops index both lists together. A failed assertion
    // leaves this helper only, not the test that called it.
    ASSERT_EQ(a.bullets.size(), b.bullets.size());
    for (qsizetype i = 0; i < a.bullets.size(); ++i) {
        EXPECT_EQ(a.bullets[i].frame, b.bullets[i].frame) << "bullet " << i;
        EXPECT_EQ(a.bullets[i].depth, b.bullets[i].depth) << "bullet " << i;
    }
    ASSERT_EQ(a.quoteBars.size(), b.quoteBars.size());
    for (qsizetype i = 0; i < a.quoteBars.size(); ++i) {
        EXPECT_EQ(a.quoteBars[i].location, b.quoteBars[i].location) << "quote " << i;
        EXPECT_EQ(a.quoteBars[i].length, b.quoteBars[i].length) << "quote " << i;
        EXPECT_EQ(a.quoteBars[i].frame, b.quoteBars[i].frame) << "quote " << i;
        EXPECT_EQ(a.quoteBars[i].surface, b.quoteBars[i].surface) << "quote " << i;
    }
    ASSERT_EQ(a.dividers.size(), b.dividers.size());
    for (qsizetype i = 0; i < a.dividers.size(); ++i)
        EXPECT_EQ(a.dividers[i].bounds, b.dividers[i].bounds) << "divider " << i;
    ASSERT_EQ(a.chips.size(), b.chips.size());
    for (qsizetype i = 0; i < a.chips.size(); ++i) {
        EXPECT_EQ(a.chips[i].location, b.chips[i].location) << "chip " << i;
        EXPECT_EQ(a.chips[i].length, b.chips[i].length) << "chip " << i;
        EXPECT_EQ(a.chips[i].destination, b.chips[i].destination) << "chip " << i;
        EXPECT_EQ(a.chips[i].frame, b.chips[i].frame) << "chip " << i;
        EXPECT_EQ(a.chips[i].iconFrame, b.chips[i].iconFrame) << "chip " << i;
    }
}
}  // namespace

// A key changes one block: the frames kept are brought up to date by reading that block alone, and
// then hold what a reading anew finds, the positions after the edit moved; an edit that moved other
// blocks (a line more, a paragraph more) or met a block not read leaves them to be read anew.
TEST(DecorationFrames, AnEditInsideOneBlockIsReadInThatBlockAlone)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/page");
    AttributedString note;
    // Each section repeats the same kinds of block. The edit goes into the last place its text is
    // found, so frames above it have to stay and those after it have to move.
    for (int section = 0; section < 3; ++section) {
        note.append(QStringLiteral("Plain words %1\n☐ open item\n☑ done item\n• bullet\n").arg(section), body());
        note.append(QStringLiteral("quoted words\n"), storedQuote());
        note.append(QStringLiteral("─\n"), body());
        note.append(*link.link, link);
        note.append(QStringLiteral("\n"), body());
    }
    note.append(QStringLiteral("end"), body());
    struct Case {
        const char *name;
        QString in;       // the edit is made in the last place this text is found
        int offset;       // from the start of that place
        int removing;     // characters taken away there
        QString typing;   // and typed there
        bool onlyThatBlock;
        bool topHalfRead = false;  // only the top half of the note was read before the edit
    };
    // An edit counts as local while the block keeps its height and the other blocks keep their
    // place. "and more words " is 15 characters, so eight of them add 120 and wrap the item onto
    // another line. For the link, offset 2 steps over the divider and its line feed to the start
    // of the next paragraph.
    const Case cases[] = {
        {"a key in a bullet item", QStringLiteral("bullet"), 3, 0, QStringLiteral("x"), true},
        {"a key in an open checklist item", QStringLiteral("open item"), 2, 0, QStringLiteral("x"), true},
        {"a key in a quote", QStringLiteral("quoted"), 1, 0, QStringLiteral("x"), true},
        {"a backspace in plain words", QStringLiteral("Plain"), 3, 1, QString(), true},
        {"a key before a link", QStringLiteral("─\n"), 2, 0, QStringLiteral("x "), true},
        {"a word replaced in a quote", QStringLiteral("quoted"), 0, 6, QStringLiteral("said"), true},
        {"a line more in a bullet item", QStringLiteral("bullet"), 3, 0, QStringLiteral("and more words ").repeated(8), false},
        {"a new paragraph", QStringLiteral("bullet"), 3, 0, QStringLiteral("\n"), false},
        {"a key below what was read", QStringLiteral("end"), 1, 0, QStringLiteral("x"), false, true},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        // Every case edits its document, so each gets a new page.
        Page p(note);
        // With the top half alone read, the edit at the end of the note falls in a block the
        // frames know nothing about.
        const QRectF read = c.topHalfRead ? QRectF(0, 0, 420, p.document.size().height() / 2) : p.everything();
        DecorationFrames frames = DecorationFrames::read(p.page, read);
        ASSERT_FALSE(frames.checklistBoxes.isEmpty());
        const QString string = p.text->string();
        const qsizetype place = string.lastIndexOf(c.in);
        ASSERT_GE(place, 0);
        const int at = p.text->documentPosition(place + c.offset);
        QTextCursor cursor(&p.document);
        cursor.setPosition(at);
        // Selects the characters to take away; with none to remove, the cursor stays a plain
        // insertion point.
        cursor.setPosition(at + c.removing, QTextCursor::KeepAnchor);
        int from = -1, removed = 0, added = 0;
        // Connected after the page is set up, so what is recorded comes from the edit below. The
        // update is given the numbers the document reports and not those of the case.
        QObject::connect(&p.document, &QTextDocument::contentsChange, [&](int f, int r, int a) {
            from = f;
            removed = r;
            added = a;
        });
        // Inserting replaces the selection, so the backspace case deletes its character by typing
        // an empty string.
        cursor.insertText(c.typing);
        // Still -1 if the document reported no change, in which case there would be nothing to
        // update from.
        ASSERT_GE(from, 0);
        // Kept to show that a refused update leaves the frames exactly as they were, not half
        // moved.
        const DecorationFrames before = frames;
        EXPECT_EQ(frames.updateAfterEdit(p.page, from, removed, added), c.onlyThatBlock);
        // An accepted update must equal a new reading of the same rectangle, moved positions
        // included. After a refused one the caller still holds the old frames and has to read
        // again.
        if (c.onlyThatBlock)
            expectSameFrames(frames, DecorationFrames::read(p.page, read));
        else
            expectSameFrames(frames, before);
    });
}

TEST(DecorationPointer, APressMeansWhatItsFrameSays)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/page");
    Page p(text({{QStringLiteral("☐ item to tick\nplain words\n"), body()},
                 {*link.link, link},
                 {QStringLiteral("\n"), body()},
                 {QStringLiteral("c1\nc2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\n"), storedCode()},
                 {QStringLiteral("end"), body()}}));
    DecorationFrames frames = DecorationFrames::read(p.page, p.everything());
    ASSERT_EQ(frames.checklistBoxes.size(), 1);
    ASSERT_EQ(frames.chips.size(), 1);
    // Nine lines of three characters make 27, and "c10" makes 30, so the range stops before the
    // last line feed.
    const auto open = p.card(QStringLiteral("c1\n"), 30, 10, false);
    // Only the card is folded here; the document keeps its ten lines. Placing the controls again
    // on a copy gives the second state without another layout.
    auto folded = open;
    EditorDecorationGeometry::placeCodeControls(folded, true);
    // The table below dereferences these controls, so they must exist first. An open card has a
    // fold button but no "Show more".
    ASSERT_TRUE(open.foldControl && folded.showMoreControl && !open.showMoreControl);
    const QTextBlock plain = p.document.findBlock(p.position(QStringLiteral("plain")));
    // A point 30 to the right of the paragraph's start and halfway down its first line, in
    // document coordinates.
    const QPointF onText = plain.layout()->position() + QPointF(30, plain.layout()->lineAt(0).height() / 2);
    const QRectF box = frames.checklistBoxes[0].box;
    const QRectF hit = frames.checklistBoxes[0].hit;

    struct Case {
        const char *name;
        bool folded;
        QPointF point;
        Action press;
        Cursor cursor;
        bool overCard;
    };
    const QString id = QStringLiteral("block");
    const int marker = frames.checklistBoxes[0].marker;
    // One unit inside the left edge of the hit area still ticks the item, one unit outside does
    // nothing. Code actions carry the block's id and -1 for the marker, as no checklist item is
    // meant. A link chip changes the pointer, but a press on it yields no action here.
    const Case cases[] = {
        {"the box", false, box.center(), {Action::Kind::toggleChecklist, marker, {}}, Cursor::text, false},
        {"the box's margin", false, QPointF(hit.left() + 1, box.center().y()), {Action::Kind::toggleChecklist, marker, {}}, Cursor::text, false},
        {"left of the margin", false, QPointF(hit.left() - 1, box.center().y()), {}, Cursor::text, false},
        {"the item's text", false, QPointF(hit.right() + 4, box.center().y()), {}, Cursor::text, false},
        {"plain text", false, onText, {}, Cursor::text, false},
        {"a link chip", false, frames.chips[0].frame.center(), {}, Cursor::pointingHand, false},
        {"the copy button", false, open.copyControl.center(), {Action::Kind::copyCode, -1, id}, Cursor::arrow, true},
        {"the fold button", false, open.foldControl->center(), {Action::Kind::toggleFold, -1, id}, Cursor::arrow, true},
        {"the card away from its buttons", false, QPointF(open.outline.left() + 20, open.outline.bottom() - 12), {}, Cursor::text, true},
        {"the folded card's fold button", true, folded.foldControl->center(), {Action::Kind::toggleFold, -1, id}, Cursor::arrow, true},
        {"Show more", true, folded.showMoreControl->center(), {Action::Kind::expandCode, -1, id}, Cursor::text, true},
    };
    for (const Case &c : cases) {
        // Reading the page does not supply these cards, so each case puts in the one state it is
        // about.
        frames.codeCards = {c.folded ? folded : open};
        EXPECT_EQ(DecorationPointer::press(frames, c.point), c.press) << c.name;
        // No chip is passed, so over "Show more" the pointer stays the text cursor, although a
        // press there already expands the code.
        const DecorationPointer::Hover hover = DecorationPointer::hover(frames, c.point, std::nullopt);
        EXPECT_EQ(hover.cursor, c.cursor) << c.name;
        EXPECT_EQ(hover.codeBlockID.has_value(), c.overCard) << c.name;
    }
    // The shown "Show more" chip takes the pointer as a button does.
    frames.codeCards = {folded};
    // A 120 by 26 rectangle moved by half its size, 60 and 13, so that it is centred on the
    // control.
    const QRectF chip = QRectF(0, 0, 120, 26).translated(folded.showMoreControl->center() - QPointF(60, 13));
    EXPECT_EQ(DecorationPointer::hover(frames, folded.showMoreControl->center(), chip).cursor, Cursor::arrow);
    // Away from everything the hover is the default one, even while a chip is shown elsewhere.
    EXPECT_EQ(DecorationPointer::hover(frames, QPointF(-40, -40), chip), DecorationPointer::Hover{});
}

TEST(CodeBlockButtons, EachCardOnScreenCarriesItsButtonsAndTheHoveredFoldedCardItsChip)
{
    // The cards are made by hand, without a document: the buttons follow from the outline, the
    // line count and the placed controls. Both outlines are 396 wide, a 420 page less 12 on each
    // side.
    EditorDecorationGeometry::CodeCard shortCard;
    shortCard.id = QStringLiteral("short");
    shortCard.lineCount = 3;
    shortCard.outline = QRectF(12, 10, 396, 80);
    EditorDecorationGeometry::placeCodeControls(shortCard, false);
    EditorDecorationGeometry::CodeCard longCard;
    longCard.id = QStringLiteral("long");
    longCard.lineCount = 12;
    longCard.outline = QRectF(12, 120, 396, 140);
    // Placed as folded, which gives this card its "Show more" control as well as the fold button.
    // The three-line card gets no fold button at all.
    EditorDecorationGeometry::placeCodeControls(longCard, true);
    ASSERT_FALSE(shortCard.foldControl.has_value());
    ASSERT_TRUE(longCard.foldControl && longCard.showMoreControl);
    const QList<EditorDecorationGeometry::CodeCard> cards{shortCard, longCard};
    using Kind = CodeBlockButtons::Button::Kind;

    struct Case {
        const char *name;
        QRectF visible;
        QSet<QString> collapsed;
        QList<std::pair<Kind, QString>> buttons;  // kind and label
    };
    // The label follows the collapsed set and not the way the card was placed: the same long card
    // reads "Expand code" with its id in the set and "Collapse code" without. A view ending at 100
    // stops short of the second card, which starts at 120, and one starting at 500 is below both.
    const Case cases[] = {
        {"both cards, the long one folded", QRectF(0, 0, 420, 400), {QStringLiteral("long")},
         {{Kind::copy, QStringLiteral("Copy code")}, {Kind::copy, QStringLiteral("Copy code")}, {Kind::fold, QStringLiteral("Expand code")}}},
        {"both cards, none folded", QRectF(0, 0, 420, 400), {},
         {{Kind::copy, QStringLiteral("Copy code")}, {Kind::copy, QStringLiteral("Copy code")}, {Kind::fold, QStringLiteral("Collapse code")}}},
        {"only the first card shown", QRectF(0, 0, 420, 100), {}, {{Kind::copy, QStringLiteral("Copy code")}}},
        {"nothing shown", QRectF(0, 500, 420, 100), {}, {}},
    };
    for (const Case &c : cases) {
        QList<std::pair<Kind, QString>> got;
        for (const CodeBlockButtons::Button &b : CodeBlockButtons::buttons(cards, c.visible, c.collapsed))
            got.append({b.kind, b.label});
        EXPECT_EQ(got, c.buttons) << c.name;
    }
    const auto folded = CodeBlockButtons::buttons(cards, QRectF(0, 0, 420, 400), {QStringLiteral("long")});
    // Buttons come card by card with copy before fold, so the last one is the long card's fold
    // button.
    EXPECT_EQ(folded.last().symbol, QStringLiteral("chevron.down"));
    EXPECT_EQ(folded.last().frame, *longCard.foldControl);

    // The chip belongs to the card under the pointer, so without a hovered card there is none.
    EXPECT_EQ(CodeBlockButtons::chip(cards, std::nullopt), std::nullopt);
    EXPECT_EQ(CodeBlockButtons::chip(cards, QStringLiteral("short")), std::nullopt) << "an open card shows no chip";
    // This call is given no collapsed set; what it knows about folding comes from the card itself.
    const auto chip = CodeBlockButtons::chip(cards, QStringLiteral("long"));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->lineCount, 12);
    EXPECT_EQ(chip->centre, longCard.showMoreControl->center());
}

// The blocks a repaint reads are found by halving, not by walking down from a hit test: the first
// found must be the first a walk from the top finds, whatever row is asked for, between paragraphs,
// beside the text, over folded lines or past the end.
TEST(DocumentBlocks, TheFirstBlockReachingARowIsTheOneAWalkFinds)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setTextWidth(300);
    QTextCursor cursor(&document);
    for (int i = 0; i < 60; ++i) {
        QTextBlockFormat format;
        // Gaps between paragraphs of every size, and paragraphs of one and of several lines.
        format.setTopMargin(i % 3 * 7);
        format.setBottomMargin(i % 4 * 5);
        // A new document already has one empty block. Using it for the first paragraph keeps block
        // numbers equal to i, which the list of hidden numbers relies on.
        if (i > 0)
            cursor.insertBlock(format);
        else
            cursor.setBlockFormat(format);
        cursor.insertText(i % 5 == 0 ? QStringLiteral("a paragraph long enough to wrap over more than one line of the page ").repeated(3)
                                     : QStringLiteral("line %1").arg(i));
    }
    // Folded lines: a run of hidden blocks in the middle and one at the very end.
    for (int number : {20, 21, 22, 23, 59}) {
        QTextBlock block = document.findBlockByNumber(number);
        block.setVisible(false);
        // Hiding a block does not lay the document out again by itself; marking its characters
        // dirty does.
        document.markContentsDirty(block.position(), block.length());
    }
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const double height = document.size().height();
    // The plain answer to compare with: the first visible block whose bottom is at or below the
    // row. A row in a gap therefore gives the block under it, and a row below everything gives -1.
    auto walk = [&](double y) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            if (block.isVisible() && layout->blockBoundingRect(block).bottom() >= y)
                return block.blockNumber();
        return -1;
    };
    int checked = 0;
    // Starts above the page and runs past its end, so both outer cases are tried. Steps of 0.75
    // have exact binary values, so no rounding error builds up over the loop.
    for (double y = -20; y < height + 40; y += 0.75, ++checked) {
        const QTextBlock found = DocumentBlocks::firstReaching(document, y);
        ASSERT_EQ(found.isValid() ? found.blockNumber() : -1, walk(y)) << "at " << y;
    }
    // 400 steps cover 300 units, so this guards against a page so short that the loop proves
    // little.
    EXPECT_GT(checked, 400);

    // The rows of a rectangle: every shown block that meets it, in order.
    const QRectF rows(-100, height / 3, 50, height / 4);
    QList<int> met;
    DocumentBlocks::forEachMeeting(document, rows, [&](const QTextBlock &block) { met.append(block.blockNumber()); });
    QList<int> expected;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        // Both edges count as met, so a block that just touches the rectangle is included.
        if (block.isVisible() && bounds.bottom() >= rows.top() && bounds.top() <= rows.bottom())
            expected.append(block.blockNumber());
    }
    // Two empty lists would be equal too, so the comparison needs at least one block to mean
    // something.
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(met, expected);
}

// A long note set all at once is laid out a part at a time: finding where a row falls lays out nothing
// further down than the layout has come.
TEST(DocumentBlocks, FindingARowLaysNothingOut)
{
    QTextDocument document;
    document.setTextWidth(300);
    document.setPlainText(QStringLiteral("a line of the note\n").repeated(5000));
    const QTextBlock last = document.lastBlock();
    // A block that has been laid out has at least one line, even an empty one, so zero lines means
    // the layout has not come this far. The rest of the test depends on that.
    ASSERT_EQ(last.layout()->lineCount(), 0) << "the end is not laid out yet";
    // A row far below anything the layout could have reached so far.
    const QTextBlock found = DocumentBlocks::firstReaching(document, 1e9);
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.layout()->lineCount(), 0) << "the first part not laid out stands for everything below";
    ASSERT_TRUE(found.previous().isValid());
    // The block before has lines and the found one has none, so the search stopped exactly at the
    // edge of the layout.
    EXPECT_GT(found.previous().layout()->lineCount(), 0);
    // Still no lines at the end, so the search itself did not push the layout on.
    EXPECT_EQ(last.layout()->lineCount(), 0);
}

}  // namespace EditorTest
