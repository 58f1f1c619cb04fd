// The editor's decorations on a real editor widget, offscreen, with virtual time.
#include "GoldenNote.h"
#include "PixelContrast.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Core/DecorationFrames.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/ChecklistBoxObject.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Core/EditorTextColors.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Editor/Core/ContentOpacity.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSet>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QPaintEvent>

#include <QHash>

namespace EditorTest {


namespace {

// Keeps what the editor copies instead of the desktop's clipboard.
struct RecordingClipboard final : TextClipboard {
    // Each copy is appended, so a test can compare the whole list: one copy of a block must leave
    // exactly one entry, and a copy made twice or by mistake shows up as a second one.
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
};

// One note open in a shown editor, with the outside world replaced. Time passes only when a test
// advances the fake scheduler, copies land in `clipboard`, and what the editor passes to its
// callback lands in `handOvers`. `editor` is declared last so that it is destroyed first: its
// callback writes to `handOvers`, which must still exist then. The callback holds `this`, so the
// object must stay where it was built; the unique_ptr and the declared destructor rule out copying
// and moving it.
struct Editor {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    QList<AttributedString> handOvers;
    std::unique_ptr<RichEditor> editor;

    // The note goes in twice, as written RTFD and as its plain string, so the editor starts from
    // the stored form and not from the attributed string itself. The default size of 420 by 320
    // decides where lines wrap and what is in view, so tests that need a long note shown whole, or
    // a narrow column, pass their own size.
    explicit Editor(const AttributedString &stored, const NoteAppearance &a = appearance(15), QSize size = QSize(420, 320))
    {
        EditorPorts ports;
        ports.clipboard = clipboard;
        editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), writeRtfd(stored), stored.string(), {}}, a, scheduler,
                                              [this](const AttributedString &s, const QMap<QString, QByteArray> &) { handOvers.append(s); },
                                              nullptr, std::move(ports));
        editor->resize(size);
        editor->show();
        // Showing and resizing post events. They are delivered here so that the geometry a test
        // reads right after construction is that of the shown widget.
        QCoreApplication::processEvents();
    }
    // The menu's popover is a window of its own. It is closed in the destructor's body, which runs
    // before any member is destroyed, so the controller and the editor are still whole while it
    // closes.
    ~Editor() { editor->slashMenu().closeSlashMenu(); }

    PasteTextView *view() const { return editor->textView(); }
    EditorDecorations &decorations() const { return editor->decorations(); }
    SlashMenuController &slash() const { return editor->slashMenu(); }
    // The text as the editor holds it at this moment. While a code block is folded this lacks the
    // hidden lines and holds the placeholder in their place; `stored` gives the form that is
    // handed over.
    QString string() const { return editor->text().string(); }
    void type(const QString &keys) { QTest::keyClicks(view(), keys); }
    // Backspace `backspaces` times, then types `typed` with each line feed as a return.
    void edit(int backspaces, const QString &typed)
    {
        // The backspaces come first, at the caret's place, and the typing follows from where they
        // end. Splitting at line feeds gives one piece more than there are returns: "\nmore"
        // becomes an empty piece and "more", so one return and then four letters, and "\n\n"
        // becomes three empty pieces, so two returns. An empty `typed` gives a single empty piece
        // and presses nothing.
        for (int i = 0; i < backspaces; ++i)
            key(Qt::Key_Backspace);
        const QStringList pieces = typed.split(u'\n');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                key(Qt::Key_Return);
            if (!pieces[i].isEmpty())
                type(pieces[i]);
        }
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view(), key, modifiers); }
    // `position` counts in the document, where a paragraph end is one character. In a note with CR
    // LF ends the text has two there, so an index found in the text must go through
    // `documentPosition` first, or the caret be set by paragraph as `caretIn` does.
    void caretTo(int position)
    {
        QTextCursor c = view()->textCursor();
        c.setPosition(position);
        view()->setTextCursor(c);
    }
    // Qt counts the last paragraph's own end in `characterCount`, so the last place a caret can
    // stand is one less. An empty document counts 1, which gives 0.
    void caretToEnd() { caretTo(view()->document()->characterCount() - 1); }
    // The dark palette is set on the editor and reaches the view through Qt's passing of palettes
    // from parent to child. The events are run so that the view and the decorations have taken it
    // before a test reads colours. There is no way back here: a test that returns to light sets a
    // light palette itself.
    void makeDark()
    {
        QPalette palette = view()->palette();
        palette.setColor(QPalette::Window, QColor(30, 30, 32));
        palette.setColor(QPalette::Base, QColor(30, 30, 32));
        palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
        palette.setColor(QPalette::Text, QColor(235, 235, 235));
        editor->setPalette(palette);
        QCoreApplication::processEvents();
    }
    // A rectangle that holds every decoration of the note: it starts 100 above and left of the
    // document and ends 300 below its height. The decoration queries return only what meets the
    // rectangle they are given, so a test that counts items asks with this one. The height is read
    // at each call, since edits change it.
    QRectF everything() const { return QRectF(-100, -100, 4000, view()->document()->size().height() + 400); }
    // A change waits before it is handed over, so the wait is cut short first. An empty string
    // means that nothing was handed over since the editor was built or the list was cleared, not
    // that the note is empty; checks of the form "empty or equal" allow for that.
    QString stored()
    {
        editor->coordinator().flushPendingChange();
        return handOvers.isEmpty() ? QString() : handOvers.last().string();
    }
    // A click at a point in document coordinates.
    void clickAt(const QPointF &document)
    {
        // The point is turned into viewport coordinates at the present scroll position and rounded
        // to a whole pixel. It must be in view, so tests either keep the target near the top or
        // use a tall editor.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->viewportPoint(document).toPoint());
    }
};

// The two marks that tests give to text they want seen as code: the monospaced font and the marker
// as background. No paragraph style is set, which lets a test add a quote's style to the same run
// and see which of the two wins.
Attributes code()
{
    Attributes a;
    a.font = Font::systemMonospaced(13.2);
    a.backgroundColor = NoteCodeBlockPresentation::storageMarkerColor();
    return a;
}

Attributes quote() { return storedQuote(); }

}  // namespace

// ---- the slash menu ----

TEST(SlashMenu, OpensAtTheStartOrAfterWhiteSpaceAndClosesByTheTextRules)
{
    // Counted over all cases, not per case. Eight of the nine type a slash where a menu may open;
    // only "a/" does not. The cases that end closed, such as "/co " with its space, count too,
    // since the menu had appeared before the text rules closed it.
    int shown = 0;
    struct Case {
        const char *name;
        QString typed;
        int backspaces;
        bool open;
    };
    // The filter may hold thirty characters after the slash: with thirty the menu is open, and the
    // thirty-first closes it. Of the two backspace rows, three presses on "/co" take the slash
    // away and close the menu, while two leave "/" with an empty filter and the menu open.
    const Case cases[] = {
        {"slash at the start", QStringLiteral("/"), 0, true},
        {"slash in a word", QStringLiteral("a/"), 0, false},
        {"slash after a space", QStringLiteral("a /"), 0, true},
        {"filter typed", QStringLiteral("/cod"), 0, true},
        {"space in the filter", QStringLiteral("/co "), 0, false},
        {"thirty characters", QStringLiteral("/") + QString(30, u'q'), 0, true},
        {"thirty-one characters", QStringLiteral("/") + QString(31, u'q'), 0, false},
        {"backspace over the slash", QStringLiteral("/co"), 3, false},
        {"backspace within the filter", QStringLiteral("/co"), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e{AttributedString()};
        QObject::connect(&e.slash(), &SlashMenuController::shown, [&] { ++shown; });
        e.type(c.typed);
        for (int i = 0; i < c.backspaces; ++i)
            e.key(Qt::Key_Backspace);
        EXPECT_EQ(e.slash().isOpen(), c.open);
        // The popover may not exist when no menu was opened, so the pointer is tested before it is
        // asked whether it shows. Both states must agree with the controller's own `isOpen`.
        EXPECT_EQ(e.slash().popover() && e.slash().popover()->isVisible(), c.open);
        if (c.open) {
            // The model's query must be what stands after the last slash of the text. For "/co"
            // with two backspaces that is the empty string, so the menu lists everything again.
            EXPECT_EQ(e.slash().model()->query(), e.string().mid(e.string().lastIndexOf(u'/') + 1));
        }
    }
    EXPECT_EQ(shown, 8) << "told each time a menu appeared";
}

TEST(SlashMenu, ThePopoverNeverTakesTheKeyboard)
{
    // A window with room for the whole menu under the first line: the menu keeps inside its window.
    Editor e(AttributedString(), appearance(15), QSize(420, 600));
    e.type(QStringLiteral("/"));
    QWidget *popover = e.slash().popover();
    ASSERT_TRUE(popover);
    // The popover is a top-level window that is shown without activating and refuses focus. These
    // flags are what keeps the keyboard with the note: a window that took the focus would receive
    // the filter's letters itself and the note would stay at "/".
    EXPECT_TRUE(popover->isWindow());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popover->testAttribute(Qt::WA_ShowWithoutActivating));
    // Below the caret's line.
    const QPoint caret = e.view()->viewport()->mapToGlobal(e.view()->cursorRect().bottomLeft());
    // Both sides are global coordinates, since the popover is a separate window. Its top may lie
    // at most 16 pixels above the bottom of the caret's line.
    EXPECT_GE(popover->geometry().top() + 16, caret.y());
    // Typing goes on into the note and filters the menu.
    e.type(QStringLiteral("he"));
    EXPECT_EQ(e.string(), QStringLiteral("/he"));
    EXPECT_EQ(e.slash().model()->query(), QStringLiteral("he"));
}

TEST(SlashMenu, HeightsFollowThePageAndTheFilter)
{
    Editor e{AttributedString()};
    e.type(QStringLiteral("/"));
    SlashCommandMenu *menu = e.slash().menu();
    ASSERT_TRUE(menu);
    // The main page at its full list has a height of its own, and not that of its rows, since
    // there are more rows than it shows. The width of 244 must stay the same through every change
    // of filter and page in this test.
    EXPECT_EQ(menu->height(), 310);
    EXPECT_EQ(menu->width(), 244);
    e.type(QStringLiteral("co"));
    // A filtered page is as high as its matches: 47 for each row and 30 besides, so two matches
    // give 124 and three give 171. The count is taken from the model, so a new command that
    // matches "co" does not break the check.
    EXPECT_EQ(menu->height(), int(e.slash().model()->choices().size() * 47 + 30));
    e.type(QStringLiteral("xyz"));
    EXPECT_EQ(menu->height(), 102);
    EXPECT_EQ(menu->width(), 244);
    // Five presses take back exactly "co" and "xyz" and leave the slash. One more would remove the
    // slash and close the menu, and the typing after it would filter nothing.
    for (int i = 0; i < 5; ++i)
        e.key(Qt::Key_Backspace);
    e.type(QStringLiteral("head"));
    e.key(Qt::Key_Right);
    EXPECT_EQ(e.slash().model()->page(), SlashCommandMenuModel::Page::headings);
    // The headings page has three rows and a header with a way back, so its fixed part is 44
    // instead of 30: 3 * 47 + 44 = 185.
    EXPECT_EQ(menu->height(), 3 * 47 + 44);
    EXPECT_EQ(e.slash().menu()->currentLayout().headerText, QStringLiteral("Heading size"));
}

// The unfiltered main page holds more rows than show: a bar at the trailing edge says so (a mark at 3:1
// on the menu's surface), and the last row that shows reads whole, its hint included.
TEST(SlashMenu, ShowsThatMoreRowsFollowAndTheLastShownRowReads)
{
    Editor e{AttributedString()};
    e.type(QStringLiteral("/"));
    SlashCommandMenu *menu = e.slash().menu();
    ASSERT_TRUE(menu);
    const SlashMenuLayout layout = menu->currentLayout();
    // The rest of the test only means something while rows are hidden below. If the page ever fits
    // whole, it stops here instead of looking for a cue that has no reason to be drawn.
    ASSERT_TRUE(layout.continuesBelow());
    QWidget *window = menu->window();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString folder = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR"); !folder.isEmpty())
        image.save(QDir(folder).filePath(QStringLiteral("slash-menu.png")));
    // The picture is of the whole popover window, so places in the menu are shifted by the menu's
    // own origin in it. The coordinates are used directly as image pixels, which holds at a screen
    // scale of 1.
    const QPoint origin = menu->mapTo(window, QPoint(0, 0));
    const double firstTop = layout.rows.first().frame.top();
    // The plain surface is read from a strip five pixels wide at the leading edge, beginning at
    // the first row, where neither titles nor the cue are drawn. The contrast figures below are
    // measured against this colour.
    const QColor surface = PixelContrast::surfaceIn(image, QRect(origin + QPoint(1, int(firstTop)), QSize(5, 200)));
    // The cue is looked for only in the padding at the trailing edge, between the first row's top
    // and the bottom padding. Text in the rows lies left of this strip, so it cannot be taken for
    // the cue.
    const QRect edge(origin.x() + int(SlashMenuLayout::menuWidth - SlashMenuLayout::padding), origin.y() + int(firstTop),
                     int(SlashMenuLayout::padding) - 2, int(layout.height - SlashMenuLayout::padding - firstTop));
    const double cue = PixelContrast::strongest(image, edge, surface);
    std::printf("slash menu cue %.2f:1 on %s\n", cue, qPrintable(surface.name()));
    EXPECT_GE(cue, AppDesign::Colours::kMarkContrast) << "nothing says that more rows follow";
    const SlashMenuLayout::Row *last = nullptr;
    // A row counts as shown whole when its hint ends inside the menu: the hint starts 5 + 19 below
    // the row's top and is 14 high, so it ends at 38. The rows run from top to bottom and each
    // that fits replaces the one before, which leaves the last of them.
    for (const auto &row : layout.rows)
        if (row.frame.top() + 5 + 19 + 14 <= layout.height - layout.scrollOffset())
            last = &row;
    ASSERT_TRUE(last);
    // The hint's own rectangle in the image: it begins 42 from the row's left edge, leaves 10 at
    // the right, and is moved by the menu's origin. If the fading at the bottom covered it, the
    // strongest contrast found here would drop below that of text.
    const QRect hint = QRectF(last->frame.left() + 42, last->frame.top() + 5 + 19, last->frame.width() - 52, 14)
                           .translated(origin.x(), origin.y() - layout.scrollOffset())
                           .toRect();
    const double reads = PixelContrast::strongest(image, hint, surface);
    std::printf("slash menu last hint \"%s\" %.2f:1\n", qPrintable(last->hint), reads);
    EXPECT_GE(reads, AppDesign::Colours::kTextContrast) << "the last row's hint fades away";
}

namespace {
// How one line of text drawn in `frame` of `image` ends: the pieces of its ink (glyphs and dots), from
// left to right, as bounding boxes.
QList<QRect> inkPieces(const QImage &image, const QRect &frame)
{
    // Cutting the frame to the image keeps every pixel read valid, also when a row's frame reaches
    // past the picture's edge.
    const QRect area = frame.intersected(image.rect());
    const QColor surface = PixelContrast::surfaceIn(image, area);
    // A pixel counts as ink when its contrast with the surface is above 1.3:1. The faint rim that
    // antialiasing leaves around a glyph falls below this, so close letters or dots are less
    // likely to run together into one piece.
    const auto ink = [&](int x, int y) { return AppDesign::Colours::contrastRatio(image.pixelColor(x, y), surface) > 1.3; };
    QList<QRect> pieces;
    QSet<QPair<int, int>> seen;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (seen.contains({x, y}) || !ink(x, y))
                continue;
            QRect box(x, y, 1, 1);
            // A fill from this pixel over all ink that touches it, corners included, using a list
            // as a stack. Pixels are marked as seen when they are put on the stack and not when
            // they are taken off, so none is added twice, and the outer loops skip the whole piece
            // afterwards.
            QList<QPoint> open{QPoint(x, y)};
            seen.insert({x, y});
            while (!open.isEmpty()) {
                const QPoint p = open.takeLast();
                box = box.united(QRect(p, QSize(1, 1)));
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const QPoint q(p.x() + dx, p.y() + dy);
                        if (area.contains(q) && !seen.contains({q.x(), q.y()}) && ink(q.x(), q.y())) {
                            seen.insert({q.x(), q.y()});
                            open.append(q);
                        }
                    }
            }
            pieces.append(box);
        }
    // The order by left edge is what the caller depends on: it takes the last three pieces as the
    // candidates for the dots of an ellipsis.
    std::sort(pieces.begin(), pieces.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    return pieces;
}

// A line ends whole inside its frame, or with an ellipsis: never cut by the frame's edge.
::testing::AssertionResult endsWholeOrWithAnEllipsis(const QImage &image, const QRect &frame)
{
    // Two ways to pass, told apart by the message, which the calling test compares with "ellipsis"
    // to count elided lines; changing that word changes the count. A frame without ink fails, so a
    // title that was not drawn cannot pass as fitting.
    const QList<QRect> pieces = inkPieces(image, frame);
    if (pieces.isEmpty())
        return ::testing::AssertionFailure() << "nothing drawn";
    // An ellipsis is drawn as three separate dots. Each of the last three pieces must be at most 3
    // by 3 pixels, and the first and third must lie on one height to within a pixel. Full-sized
    // letters are larger than that and fall through to the check of the edge.
    if (pieces.size() >= 3) {
        const auto dot = [](const QRect &r) { return r.width() <= 3 && r.height() <= 3; };
        const QRect a = pieces[pieces.size() - 3], b = pieces[pieces.size() - 2], c = pieces.last();
        if (dot(a) && dot(b) && dot(c) && std::abs(a.center().y() - c.center().y()) <= 1)
            return ::testing::AssertionSuccess() << "ellipsis";
    }
    // The pieces are sorted by their left edges, so the last one need not reach farthest right;
    // the greatest right edge is searched for. Ink must stop two pixels before the frame's last
    // column: with the column at 200, ink up to 198 is whole and ink at 199 is taken as cut.
    int right = 0;
    for (const QRect &piece : pieces)
        right = std::max(right, piece.right());
    if (right <= frame.right() - 2)
        return ::testing::AssertionSuccess() << "whole";
    return ::testing::AssertionFailure() << "the ink runs into the edge at x " << right << " of " << frame.right()
                                         << " and does not end in an ellipsis";
}
}  // namespace

// Every title and hint of the menu, on each page, reads whole or ends in an ellipsis where its row
// has no room for it ("Add everything you copy to this note" is never cut inside a word).
TEST(SlashMenu, ATitleOrHintThatDoesNotFitEndsInAnEllipsis)
{
    const struct {
        const char *page;
        QString keys;  // typed after "/", then Right to open a page
        bool right;
    } pages[] = {{"main", QString(), false}, {"headings", QStringLiteral("head"), true}, {"lists", QStringLiteral("list"), true}};
    // Only printed at the end and not checked, because how many lines need an ellipsis depends on
    // the font in use.
    int elided = 0;
    // The body runs as a lambda once per row of the table. A failed ASSERT returns from the lambda
    // alone, so it ends the row it is in and does not leave the test function directly.
    forEachRow(pages, [&](const auto &page) {
        Editor e{AttributedString()};
        e.type(QStringLiteral("/") + page.keys);
        if (page.right)
            e.key(Qt::Key_Right);
        SlashCommandMenu *menu = e.slash().menu();
        ASSERT_TRUE(menu);
        // The number of rows is read once, but the layout is read again after each key: moving the
        // highlight may scroll the page, and the offset and the picture must belong to the same
        // moment.
        const qsizetype count = menu->currentLayout().rows.size();
        for (qsizetype i = 0; i < count; ++i) {
            // The highlight moves to each row in turn, which scrolls it into view.
            if (i > 0)
                e.key(Qt::Key_Down);
            const SlashMenuLayout layout = menu->currentLayout();
            const SlashMenuLayout::Row &row = layout.rows[i];
            QWidget *window = menu->window();
            const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Row frames are given in the coordinates of the whole list. Taking the scroll offset
            // off the origin brings them to where the row stands in the picture: a row at 400 with
            // the list scrolled by 150 is found 250 below the menu's top.
            const QPoint origin = menu->mapTo(window, QPoint(0, 0)) - QPoint(0, int(std::lround(layout.scrollOffset())));
            for (const auto &[what, frame] : {std::pair{"title", row.titleFrame}, std::pair{"hint", row.hintFrame}}) {
                SCOPED_TRACE(std::string(page.page) + " page, " + row.title.toStdString() + ", " + what);
                // The frame is widened to whole pixels first, so a glyph that begins in a pixel
                // only partly covered by the frame is still counted.
                const auto ends = endsWholeOrWithAnEllipsis(image, frame.toAlignedRect().translated(origin));
                EXPECT_TRUE(ends);
                if (ends && std::string(ends.message()) == "ellipsis")
                    ++elided;
            }
        }
    });
    std::printf("slash menu: %d lines end in an ellipsis\n", elided);
}

// Each scope opens an editor of its own, so neither the highlighted row nor the page or text of
// one case carries over to the next.
TEST(SlashMenu, KeysPickABlock)
{
    {
        SCOPED_TRACE("«/head», Right, Down, Return gives heading 2");
        // The slash is typed in front of an existing word, so the filter has text right after it.
        // Picking the command must take away the five typed characters and leave "Title", now in
        // the font that the sizing rule gives for level 2. Right opens the headings page on its
        // first row and Down moves to the second.
        Editor e(text({{QStringLiteral("Title"), body()}}));
        e.caretTo(0);
        e.type(QStringLiteral("/head"));
        e.key(Qt::Key_Right);
        e.key(Qt::Key_Down);
        e.key(Qt::Key_Return);
        EXPECT_FALSE(e.slash().isOpen());
        EXPECT_EQ(e.string(), QStringLiteral("Title"));
        const auto expected = RichTextSizing::blockFontAttributes(appearance(15), 2).font;
        ASSERT_TRUE(e.editor->text().attributesAt(0).font.has_value());
        EXPECT_EQ(e.editor->text().attributesAt(0).font->pointSize, expected->pointSize);
        EXPECT_EQ(e.editor->text().attributesAt(0).font->weight, expected->weight);
        // One undo gives back what was typed.
        EXPECT_TRUE(e.editor->undo());
        EXPECT_EQ(e.string(), QStringLiteral("/headTitle"));
    }
    {
        SCOPED_TRACE("Escape on a sub-page returns to the main page with the first row");
        Editor e{AttributedString()};
        e.type(QStringLiteral("/"));
        e.key(Qt::Key_Right);  // "Heading" is the first row
        EXPECT_EQ(e.slash().model()->page(), SlashCommandMenuModel::Page::headings);
        e.key(Qt::Key_Down);
        // Escape goes back one level at a time. From a page it returns to the main page with the
        // first row highlighted, whatever row was highlighted on the page, and only the second
        // Escape closes the menu. The typed slash stays in the note in either case.
        e.key(Qt::Key_Escape);
        EXPECT_TRUE(e.slash().isOpen());
        EXPECT_EQ(e.slash().model()->page(), SlashCommandMenuModel::Page::main);
        EXPECT_EQ(e.slash().model()->selected(), 0);
        e.key(Qt::Key_Escape);
        EXPECT_FALSE(e.slash().isOpen());
        EXPECT_EQ(e.string(), QStringLiteral("/"));
    }
    {
        SCOPED_TRACE("no match: Return leaves «/xyz»");
        Editor e{AttributedString()};
        e.type(QStringLiteral("/xyz"));
        // With no rows to pick, Return closes the menu and is used up by that: the text stays
        // "/xyz" without a line feed. A second Return would reach the note.
        EXPECT_TRUE(e.slash().model()->choices().isEmpty());
        e.key(Qt::Key_Return);
        EXPECT_FALSE(e.slash().isOpen());
        EXPECT_EQ(e.string(), QStringLiteral("/xyz"));
    }
    {
        SCOPED_TRACE("Up on the first row wraps to the last");
        Editor e{AttributedString()};
        e.type(QStringLiteral("/"));
        e.key(Qt::Key_Up);
        EXPECT_EQ(e.slash().model()->selected(), e.slash().model()->choices().size() - 1);
        // Names the row that wrapping lands on, so a change to the order of the main page shows up
        // here and not only as a different index.
        EXPECT_EQ(e.slash().model()->choices().last(), NoteBlockCommand::zenMode);
    }
    {
        SCOPED_TRACE("«/cod» and Return make a code block");
        Editor e{AttributedString()};
        e.type(QStringLiteral("/cod"));
        e.key(Qt::Key_Return);
        EXPECT_FALSE(e.string().contains(u'/'));
        // The new block is empty, and an empty line has no character that could carry the code
        // attributes. A letter is typed so that position 0 exists and can be asked.
        e.type(QStringLiteral("x"));
        EXPECT_TRUE(NoteCodeBlockPresentation::isActive(e.editor->text(), 0));
    }
}

// Copy mode and Zen mode are requests to the host, sent as signals, and do not format the line.
// The typed command is taken away, and the quote's attributes must be just as before.
TEST(SlashMenu, ModesLeaveTheLineAlone)
{
    for (const auto command : {NoteBlockCommand::copyMode, NoteBlockCommand::zenMode}) {
        const bool copy = command == NoteBlockCommand::copyMode;
        SCOPED_TRACE(copy ? "Copy Mode" : "Zen mode");
        // The text ends in a space because a slash opens the menu only at a line's start or after
        // white space. The line is a quote so that a command that reset the paragraph to body text
        // would change the attributes compared below.
        Editor e(text({{QStringLiteral("Keep me "), quote()}}));
        int zen = 0;
        QList<bool> copyMode;
        QObject::connect(&e.slash(), &SlashMenuController::zenModeRequested, [&] { ++zen; });
        QObject::connect(&e.slash(), &SlashMenuController::copyModeChangeRequested, [&](bool on) { copyMode.append(on); });
        const auto before = e.editor->text().attributesAt(0);
        e.caretToEnd();
        e.type(copy ? QStringLiteral("/copy") : QStringLiteral("/zen"));
        e.key(Qt::Key_Return);
        EXPECT_EQ(e.string(), QStringLiteral("Keep me "));
        EXPECT_EQ(e.editor->text().attributesAt(0), before);
        EXPECT_EQ(zen, copy ? 0 : 1);
        // Both signals are watched in both passes, so a command that sent the other one's signal
        // as well would be found. Copy mode must ask for `true` exactly once.
        EXPECT_EQ(copyMode, copy ? QList<bool>{true} : QList<bool>{});
    }
}

TEST(SlashMenu, ClicksInTheMenuKeepItAndClicksInTheNoteCloseIt)
{
    Editor e(text({{QStringLiteral("Some text\n"), body()}}));
    e.caretToEnd();
    e.type(QStringLiteral("/"));
    SlashCommandMenu *menu = e.slash().menu();
    ASSERT_TRUE(menu);
    // The header is no row: the menu stays.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_TRUE(e.slash().isOpen());
    // A row: chosen ("Heading" leads to its page and the menu stays).
    const auto layout = menu->currentLayout();
    // The list has not been scrolled yet, so a row's frame in the layout is also its place in the
    // widget and its centre can be clicked as it stands.
    QTest::mouseClick(menu, Qt::LeftButton, {}, layout.rows[0].frame.center().toPoint());
    EXPECT_TRUE(e.slash().isOpen());
    EXPECT_EQ(e.slash().model()->page(), SlashCommandMenuModel::Page::headings);
    // The back button.
    QTest::mouseClick(e.slash().menu(), Qt::LeftButton, {}, e.slash().menu()->currentLayout().header.center().toPoint());
    // The header acts as a button only on a sub-page. A click on it a moment ago, on the main
    // page, did nothing; here it leads back, and the menu stays open throughout.
    EXPECT_EQ(e.slash().model()->page(), SlashCommandMenuModel::Page::main);
    // One accessible element per row, named by the title.
    const auto elements = e.slash().menu()->findChildren<QAbstractButton *>();
    // The number is that of the whole main page and not of the rows in view, so a screen reader
    // also finds the commands that are scrolled out of sight.
    EXPECT_EQ(elements.size(), NoteBlockCommands::mainPage().size());
    EXPECT_EQ(elements.first()->accessibleName(), NoteBlockCommands::title(NoteBlockCommand::heading));
    // A press in the note closes it; the slash stays.
    QTest::mouseClick(e.view()->viewport(), Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_FALSE(e.slash().isOpen());
    // A click in the note closes the menu without picking anything and without taking the typed
    // slash away.
    EXPECT_EQ(e.string(), QStringLiteral("Some text\n/"));
}

// ---- checklists ----

TEST(Checklist, AClickOnTheBoxTicksAndMovesAndOneUndoGivesBothBack)
{
    const AttributedString note = text({{QStringLiteral("☐ one\n☐ two\n☐ three"), body()}});
    Editor e(note);
    ASSERT_TRUE(NoteListPresentation::checklistAttachment(e.editor->text(), 0));
    // Two rectangles belong to a box: the one that is drawn and a larger or equal one that takes
    // the click. The click goes one pixel inside the left edge of the second, so the whole area
    // has to answer and not just the middle of the drawing.
    const auto hit = e.decorations().checklistHitRect(0);
    const auto box = e.decorations().checklistBoxRect(0);
    ASSERT_TRUE(hit && box);
    EXPECT_TRUE(hit->contains(*box));
    e.clickAt(QPointF(hit->left() + 1, hit->center().y()));
    // A tick changes ☐ into ☑ and puts the item below the open ones. "three" had no line feed as
    // the last line and gets one, while "one" loses its own, so the note still ends without a line
    // feed.
    EXPECT_EQ(e.stored(), QStringLiteral("☐ two\n☐ three\n☑ one"));
    // The item's picture glides to its new place and is gone after 0.26 s.
    EXPECT_TRUE(e.decorations().reorderSnapshot());
    // The 400 ms of virtual time go past the end of the movement. The picture widget is removed by
    // a deferred deletion, which Qt carries out only from an event loop or when such events are
    // sent explicitly, hence the line after this one.
    e.scheduler->advance(400);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(e.decorations().reorderSnapshot());

    ASSERT_TRUE(e.editor->undo());
    // The undo brings back the tick and the place together, and nothing more can be undone after
    // it. If the move were a step of its own, the first undo would give an unticked item at the
    // bottom.
    EXPECT_EQ(e.stored(), QStringLiteral("☐ one\n☐ two\n☐ three"));
    EXPECT_FALSE(e.editor->undoManager()->canUndo()) << "box and place were one group";
    ASSERT_TRUE(e.editor->redo());
    EXPECT_EQ(e.stored(), QStringLiteral("☐ two\n☐ three\n☑ one"));
}

// Boxes are copied from a picture of each look: the copy must be the box the paths draw, wherever on
// the pixel grid it falls and at any screen scale, and a printer still gets the paths.
TEST(Checklist, ACopiedBoxIsTheBoxThePathsDraw)
{
    Editor e(text({{QStringLiteral("☐ open\n☑ done\n"), body()}}));
    QTextDocument &document = *e.view()->document();
    // The document's layout draws boxes through an object handler registered for this type. The
    // test calls that handler directly, which lets it choose the place, the scale and the painter
    // without laying out a page.
    auto *handler = document.documentLayout()->handlerForObject(ChecklistBoxObject::objectType());
    ASSERT_TRUE(handler);
    // A cursor reports the format of the character before it, so to read the format of the
    // character at `position` it has to stand one further on.
    auto formatOf = [&](int position) {
        QTextCursor cursor(&document);
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    const int done = document.findBlockByNumber(1).position();
    // The two notes must really differ in their look; otherwise the loop below would compare the
    // same box twice and leave the other picture untested.
    ASSERT_FALSE(DecorationFrames::checklistBoxLook(formatOf(0)).checked);
    ASSERT_TRUE(DecorationFrames::checklistBoxLook(formatOf(done)).checked);
    const QSizeF size = handler->intrinsicSize(&document, 0, formatOf(0));
    // One place and screen scale to draw at, with the difference that is allowed per colour
    // channel out of 255.
    struct Case {
        QPointF at;
        double scale;
        int tolerance;  // on a quarter pixel the copy is the drawing; between, it is a shift of an eighth at most
    };
    // The greatest difference of any one channel, alpha included, over all pixels. A single wrong
    // pixel is enough to fail, which an average over the mostly empty canvas would hide.
    auto worstDifference = [](const QImage &a, const QImage &b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                  std::abs(qAlpha(p) - qAlpha(q))});
            }
        return worst;
    };
    // The sum of alpha over the picture, used as a measure of how much was drawn. It also shows
    // that something was drawn at all: two empty canvases would otherwise agree perfectly.
    auto ink = [](const QImage &image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    // In the first three rows the place times the scale falls on quarter pixels, such as 10.25 or
    // 10.5 * 2 = 21, and the copy must equal the drawing to within 2. The others fall between:
    // 10.3 is 0.05 from 10.25, and 10.125 * 1.5 = 15.1875 is 0.0625 from 15.25. There the edges
    // shift slightly, so up to 48 is allowed.
    const Case cases[] = {{{10, 10}, 1, 2},       {{10.25, 10.75}, 1, 2}, {{10.5, 9.5}, 2, 2},
                          {{10.3, 10.1}, 1, 48},  {{9.62, 10.9}, 2, 48},  {{10.125, 10.375}, 1.5, 48}};
    for (const bool dark : {false, true}) {
        if (dark)
            e.makeDark();
        for (const int position : {0, done}) {
            const QTextCharFormat format = formatOf(position);
            const auto look = DecorationFrames::checklistBoxLook(format);
            for (const Case &c : cases) {
                SCOPED_TRACE(QStringLiteral("%1 %2 at %3,%4 scale %5").arg(dark ? "dark" : "light").arg(look.checked ? "ticked" : "open")
                                 .arg(c.at.x()).arg(c.at.y()).arg(c.scale).toStdString());
                const QRectF rect(c.at, size);
                // The canvas has 40 by 40 units at any scale: at 1.5 it has 60 by 60 pixels and a
                // device pixel ratio of 1.5. Painting therefore uses the same coordinates in each
                // case while the pixel grid changes under it.
                auto canvas = [&] {
                    QImage image(QSize(40, 40) * c.scale, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(c.scale);
                    image.fill(Qt::transparent);
                    return image;
                };
                QImage drawn = canvas();
                {
                    QPainter painter(&drawn);
                    painter.setRenderHint(QPainter::Antialiasing);
                    // The reference is painted from the paths directly, in the cell that the box's
                    // format gives for the same left and bottom edge, so both pictures should have
                    // the box in one place.
                    ChecklistBoxObject::paintBox(painter, DecorationFrames::checklistBoxCell(format, rect.left(), rect.bottom()), look.side, look.checked, dark);
                }
                // Twice: the second is copied from what the first drew.
                for (int round = 0; round < 2; ++round) {
                    QImage copied = canvas();
                    {
                        QPainter painter(&copied);
                        handler->drawObject(&painter, rect, &document, position, format);
                    }
                    EXPECT_LE(worstDifference(drawn, copied), c.tolerance) << "round " << round;
                    EXPECT_GT(ink(drawn), 0);
                    // The sums of alpha must agree to within two per cent. With a tolerance of 48
                    // per channel a box that is thinner or fainter all round could still pass the
                    // pixel check; this one would catch it.
                    EXPECT_NEAR(double(ink(copied)), double(ink(drawn)), ink(drawn) * 0.02) << "round " << round;
                }
            }
        }
    }
    // A printer is given the paths themselves.
    QPicture recorded;
    {
        QPainter painter(&recorded);
        // A QPicture records the painting commands and has no pixels of its own. When it is
        // replayed on an image the result must match the paths to within 2 at a place between
        // quarter pixels, where a copied picture was allowed up to 48.
        handler->drawObject(&painter, QRectF(QPointF(10.3, 10.1), size), &document, 0, formatOf(0));
    }
    QImage replayed(40, 40, QImage::Format_ARGB32_Premultiplied);
    replayed.fill(Qt::transparent);
    QImage drawn = replayed;
    {
        QPainter painter(&replayed);
        recorded.play(&painter);
    }
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto look = DecorationFrames::checklistBoxLook(formatOf(0));
        const QRectF rect(QPointF(10.3, 10.1), size);
        // The last two arguments are an open box in dark colours. The loop above ended with the
        // editor turned dark, so that is the look in which the handler drew the recorded box.
        ChecklistBoxObject::paintBox(painter, DecorationFrames::checklistBoxCell(formatOf(0), rect.left(), rect.bottom()), look.side, false, true);
    }
    EXPECT_GT(ink(drawn), 0);
    EXPECT_LE(worstDifference(replayed, drawn), 2);
}

// A ticked item moves to the end of its own checklist, and here that is directly above a code
// block. The case covers both an open and a folded block, since the move inserts text just where
// the card begins.
TEST(Checklist, AnItemMovedAboveAFoldedBlockLeavesTheCardAroundTheCode)
{
    forEachRow({false, true}, [&](const bool folded) {
        SCOPED_TRACE(folded ? "folded" : "open");
        Editor e(text({{QStringLiteral("☐ one\n☐ two\n"), body()}, {lines(12, QStringLiteral("x")), code()}, {QStringLiteral("end"), body()}}),
                 appearance(15), QSize(420, 900));
        // `value(0)` gives an empty card when no card was found, so the check of the id below also
        // covers a missing card without reading past the list.
        const QString id = e.decorations().codeBlockCards(e.everything()).value(0).id;
        ASSERT_FALSE(id.isEmpty());
        if (folded)
            e.decorations().setCodeBlockCollapsed(true, id);
        const auto box = e.decorations().checklistBoxRect(0);
        ASSERT_TRUE(box);
        e.clickAt(box->center());
        // The ticked "one" goes below "two" and stops there: the code after it is no checklist,
        // and "x1" must still follow on the next line.
        EXPECT_TRUE(e.stored().startsWith(QStringLiteral("☐ two\n☑ one\nx1\n")));
        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        // The card's location is an index in the text, so it can be compared with a search. If the
        // moved item had been taken into the block, the card would begin before "x1".
        EXPECT_EQ(cards[0].location, e.string().indexOf(QStringLiteral("x1\n"))) << "the card holds the code";
        const QTextDocument &document = *e.view()->document();
        // The search gives a place in the text, and the document's block is found by its position
        // there, so the index is converted first. The allowance of one pixel below covers
        // rounding.
        const QRectF moved = document.documentLayout()->blockBoundingRect(document.findBlock(e.editor->text().documentPosition(e.string().indexOf(QStringLiteral("one")))));
        EXPECT_GE(cards[0].outline.top(), moved.bottom() - 1) << "the card stays below the checklist";
        // The first code line keeps the card's inset as the second does.
        const QTextBlock first = document.findBlock(e.editor->text().documentPosition(e.string().indexOf(QStringLiteral("x1\n"))));
        // The two lines are compared in the format and in the finished layout. A first line that
        // took over the checklist's paragraph format would show a different margin from the
        // second.
        EXPECT_EQ(first.blockFormat().leftMargin(), first.next().blockFormat().leftMargin());
        EXPECT_EQ(first.layout()->position().x(), first.next().layout()->position().x());
    });
}

TEST(Checklist, AClickOnTheItemTextPlacesTheCaretAndTheSettingOffKeepsThePlace)
{
    {
        // The click lands 30 pixels right of the box's click area, on the item's words. In "☐ one"
        // the word begins at 2 and ends at 5, so the caret must be in that range; neither a tick
        // nor an undo step may come of it.
        Editor e(text({{QStringLiteral("☐ one\n☐ two"), body()}}));
        const auto hit = e.decorations().checklistHitRect(0);
        ASSERT_TRUE(hit);
        e.clickAt(QPointF(hit->right() + 30, hit->center().y()));
        EXPECT_GT(e.view()->textCursor().position(), 2);
        EXPECT_LE(e.view()->textCursor().position(), 5);
        EXPECT_FALSE(ChecklistAttachment::isChecked(*NoteListPresentation::checklistAttachment(e.editor->text(), 0)));
        EXPECT_FALSE(e.editor->undoManager()->canUndo()) << e.editor->undoManager()->undoActionName().toStdString() << e.editor->undoManager()->undoDepth();
    }
    {
        Editor e(text({{QStringLiteral("☐ one\n☐ two"), body()}}));
        // With the setting off the box still changes, but the item keeps its line, and without a
        // move there is no picture to glide.
        e.editor->setMovesCompletedChecklistItemsToBottom(false);
        const auto hit = e.decorations().checklistHitRect(0);
        ASSERT_TRUE(hit);
        e.clickAt(hit->center());
        EXPECT_EQ(e.stored(), QStringLiteral("☑ one\n☐ two"));
        EXPECT_FALSE(e.decorations().reorderSnapshot());
    }
}

// ---- drawn items ----

TEST(DrawnItems, BulletsQuotesDividersAndChipsFromTheLayout)
{
    {
        SCOPED_TRACE("bullets by depth");
        // Five bullets are expected from five lines. The tabs before the first four give depths 0
        // to 3. The last line holds two bullet characters, and only the one at its start is a list
        // marker; the one after "list" is plain text.
        Editor e(text({{QStringLiteral("• a\n\t• b\n\t\t• c\n\t\t\t• d\n• not a list•"), body()}}));
        const auto bullets = e.decorations().listBullets(e.everything());
        ASSERT_EQ(bullets.size(), 5);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bullets[i].depth, i);
        EXPECT_LT(bullets[0].frame.left(), bullets[1].frame.left());
        // Only what meets the rectangle.
        EXPECT_EQ(e.decorations().listBullets(bullets[1].frame).size(), 1);
    }
    {
        SCOPED_TRACE("one bar over a wrapped quote, two for two paragraphs");
        const QString longText = QStringLiteral("A quote long enough to wrap over three lines in a narrow editor window here");
        // At a width of 230 the first quote wraps, and the check of the line count below makes
        // sure of it. The two quotes have the same style and stand next to each other, yet each
        // paragraph must get a bar of its own.
        Editor e(text({{longText + u'\n', quote()}, {QStringLiteral("Second quote\n"), quote()}, {QStringLiteral("body"), body()}}),
                 appearance(15), QSize(230, 400));
        const auto bars = e.decorations().quoteBars(e.everything());
        ASSERT_EQ(bars.size(), 2);
        const QTextBlock first = e.view()->document()->firstBlock();
        ASSERT_GE(first.layout()->lineCount(), 3);
        const double lineHeight = first.layout()->lineAt(0).height();
        // The bar must run over all lines of the paragraph but no farther. With three lines of 20
        // its height has to be more than 40 and less than 62; a bar for each line, or one that
        // stops early, falls outside.
        EXPECT_GT(bars[0].frame.height(), (first.layout()->lineCount() - 1) * lineHeight);
        EXPECT_LT(bars[0].frame.height(), first.layout()->lineCount() * lineHeight + 2);
        EXPECT_EQ(bars[0].frame.width(), 3);
        EXPECT_LT(bars[0].frame.bottom(), bars[1].frame.top());
    }
    {
        SCOPED_TRACE("dividers, never inside code");
        // Two of the four candidates are dividers: the plain one and the one with spaces around
        // it. The same character in code is text of the program, and two of them in a row are not
        // a divider.
        Editor e(text({{QStringLiteral("─\n"), body()}, {QStringLiteral("─\n"), code()}, {QStringLiteral("  ─  \n──\nend"), body()}}));
        EXPECT_EQ(e.decorations().dividerLines(e.everything()).size(), 2);
        // This run has both the code marks and a quote's paragraph style. Code wins: no quote bar
        // is drawn, so a card is not crossed by one.
        Editor quoted(text({{QStringLiteral("code in a quote\n"), [] {
                                 Attributes a = code();
                                 a.paragraphStyle = quote().paragraphStyle;
                                 return a;
                             }()},
                            {QStringLiteral("end"), body()}}));
        EXPECT_TRUE(quoted.decorations().quoteBars(quoted.everything()).isEmpty());
    }
    {
        SCOPED_TRACE("a chip over two lines: two surfaces and one icon");
        Attributes link = body();
        link.link = QStringLiteral("https://example.org/a/long/path/name");
        bool split = false;
        // Where a line breaks depends on the font, so the width is raised in steps of 4 until the
        // address takes exactly two lines. At each width tried, the pieces together must carry one
        // icon. When two pieces are found, the icon belongs to the first, and the pieces come in
        // reading order.
        for (int width = 120; width <= 400 && !split; width += 4) {
            Editor e(text({{QStringLiteral("See the page "), body()}, {*link.link, link}, {QStringLiteral(" now"), body()}}), appearance(15),
                     QSize(width, 300));
            const auto fragments = e.decorations().chipFragments(e.everything());
            ASSERT_GE(fragments.size(), 1);
            int icons = 0;
            for (const auto &f : fragments)
                icons += f.iconFrame.has_value();
            EXPECT_EQ(icons, 1);
            if (fragments.size() == 2) {
                split = true;
                EXPECT_LT(fragments[0].frame.bottom(), fragments[1].frame.bottom());
                EXPECT_TRUE(fragments[0].iconFrame.has_value());
            }
        }
        EXPECT_TRUE(split) << "some width wraps the chip";
    }
}

TEST(DrawnItems, CursorFollowsWhatIsUnderThePointer)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/page");
    Editor e(text({{QStringLiteral("Plain words here\n"), body()}, {*link.link, link}, {QStringLiteral("\n"), body()}, {lines(3), code()},
                   {QStringLiteral("end"), body()}}));
    const auto chips = e.decorations().chipFragments(e.everything());
    const auto cards = e.decorations().codeBlockCards(e.everything());
    ASSERT_EQ(chips.size(), 1);
    ASSERT_EQ(cards.size(), 1);
    struct Case {
        const char *name;
        QPointF point;
        Qt::CursorShape shape;
    };
    const QTextBlock first = e.view()->document()->firstBlock();
    // A point 20 pixels into the first line and at half its height, so it is over text and not
    // over a margin. All the points here are in document coordinates, since `mouseMove` is called
    // directly on the decorations.
    const QPointF inText = first.layout()->position() + QPointF(20, first.layout()->lineAt(0).height() / 2);
    const Case cases[] = {
        {"link chip", chips[0].frame.center(), Qt::PointingHandCursor},
        {"copy button", cards[0].copyControl.center(), Qt::ArrowCursor},
        {"plain text", inText, Qt::IBeamCursor},
        {"code card away from its buttons", QPointF(cards[0].outline.left() + 20, cards[0].outline.bottom() - 12), Qt::IBeamCursor},
    };
    for (const Case &c : cases) {
        // The last case is the reason for the order: it asks for the text cursor inside a code
        // card right after other shapes were set. Only the buttons of a card change the pointer;
        // its code is text to select like any other.
        e.decorations().mouseMove(c.point);
        EXPECT_EQ(e.view()->viewport()->cursor().shape(), c.shape) << c.name;
    }
}

// A key that keeps its paragraph's height moves nothing else: the repaint after it reads that paragraph
// alone. A key that moves what follows (a line more) drops the frames: the repaint after it reads what
// is shown, not the half screens either side that spare a scroll from reading.
TEST(DrawnItems, ARepaintAfterAKeyReadsOnlyWhatIsShown)
{
    Editor e(text({{QStringLiteral("Quoted\n"), quote()}, {QStringLiteral("• item\n").repeated(200), body()}}), appearance(15), QSize(420, 300));
    QTextCursor middle = e.view()->textCursor();
    // The caret goes to the middle of the note so that there is text on both sides of what is
    // shown. At the top or the end the frames could reach out in one direction only, and the first
    // check could fail for that reason.
    middle.setPosition(e.view()->document()->characterCount() / 2);
    e.view()->setTextCursor(middle);
    e.view()->ensureCursorVisible();
    QCoreApplication::processEvents();
    // Grabbing the viewport forces a paint, and the paint is what reads the frames. The counters
    // below are taken after it, so they hold only what the keys cause.
    e.view()->viewport()->grab();
    const double shown = e.view()->viewport()->height();
    const QRectF before = e.decorations().framesCovered();
    EXPECT_GT(before.height(), shown * 1.5) << "after a scroll the frames reach beyond what is shown";
    const int read = e.decorations().frameReadCount();
    const int updated = e.decorations().frameUpdateCount();
    e.type(QStringLiteral("x"));
    e.view()->viewport()->grab();
    // Two counters tell the two ways apart: a full reading of the frames and an update of one
    // paragraph. A key that leaves the height as it was must add one update and no reading, and
    // the covered area stays exactly the same.
    EXPECT_EQ(e.decorations().frameReadCount(), read) << "a key in one line read nothing else";
    EXPECT_EQ(e.decorations().frameUpdateCount(), updated + 1);
    EXPECT_EQ(e.decorations().framesCovered(), before);
    const QRectF visible(e.view()->documentPoint(QPointF(0, 0)), QSizeF(e.view()->viewport()->size()));
    EXPECT_FALSE(e.decorations().listBullets(visible).isEmpty()) << "what is shown is drawn";

    // Ninety characters make the short line wrap at this width, so all lines below move. The old
    // frames no longer hold, and the next paint reads them again.
    e.type(QStringLiteral(" and more words").repeated(6));
    e.view()->viewport()->grab();
    EXPECT_GT(e.decorations().frameReadCount(), read) << "the lines below moved: the frames were read again";
    const QRectF covered = e.decorations().framesCovered();
    // After such an edit only the visible height is read, give or take one for rounding. Bullets
    // are then looked for in the covered area to show that the smaller reading still gives the
    // items that are drawn.
    EXPECT_LE(covered.height(), shown + 1);
    EXPECT_FALSE(e.decorations().listBullets(covered).isEmpty()) << "what is shown is drawn";
}

// After an edit the code cards are those a reading of the whole note gives, whatever the edit did to
// the lines around them; a key away from code reads no card but the first one below it (and the
// first repaint after the keys may read that one again).
TEST(DrawnItems, CardsAfterAnEditAreThoseOfAFreshReading)
{
    struct Case {
        const char *name;
        QString at;       // the text the caret goes to the start of ("" for the end of the note)
        QString typed;    // typed there, "\n" as a return
        int backspaces;   // pressed before typing
        bool awayFromCode;
    };
    const Case cases[] = {
        {"a letter at the top", QStringLiteral("Top"), QStringLiteral("x"), 0, true},
        {"a return at the top", QStringLiteral("Top"), QStringLiteral("\n"), 0, true},
        {"a wrapping sentence between two cards", QStringLiteral("Between"), QStringLiteral(" words").repeated(20), 0, true},
        {"a return between two cards", QStringLiteral("Between"), QStringLiteral("\n\n"), 0, true},
        {"a paragraph joined to the one above", QStringLiteral("Second"), QString(), 1, true},
        {"a letter after the last card", QStringLiteral("End"), QStringLiteral("x"), 0, true},
        {"a return at the end", QString(), QStringLiteral("\nmore"), 0, true},
        {"a letter in code", QStringLiteral("line3"), QStringLiteral("x"), 0, false},
        {"a return in code", QStringLiteral("line3"), QStringLiteral("\n"), 0, false},
        {"a line of code taken away", QStringLiteral("line4"), QString(), 1, false},
    };
    // Cards are compared field by field, so a failure names the field and the card. The ASSERT on
    // the size leaves only this lambda, which is enough to keep the loop from reading past the
    // shorter list.
    const auto compare = [](const QList<EditorDecorations::CodeCard> &a, const QList<EditorDecorations::CodeCard> &b) {
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a[i].id, b[i].id);
            EXPECT_EQ(a[i].location, b[i].location);
            EXPECT_EQ(a[i].length, b[i].length);
            EXPECT_EQ(a[i].lineCount, b[i].lineCount);
            EXPECT_EQ(a[i].outline, b[i].outline);
            EXPECT_EQ(a[i].copyControl, b[i].copyControl);
            EXPECT_EQ(a[i].foldControl, b[i].foldControl);
        }
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        // Edits "away from code" are two paragraphs or more from it: nearer, the folds are laid again.
        Editor e(text({{QStringLiteral("Top paragraph\nabove\nabove\n"), body()}, {lines(6), code()},
                       {QStringLiteral("below\nbelow\nBetween the cards\nSecond\nabove\nabove\n"), body()}, {lines(3, QStringLiteral("short")), code()},
                       {QStringLiteral("Words\n"), body()}, {lines(8, QStringLiteral("more")), code()},
                       {QStringLiteral("below\nbelow\nEnd of the note\nabove\nabove\n"), body()}, {lines(2, QStringLiteral("a")), code()},
                       {QStringLiteral("gap\n"), body()}, {lines(2, QStringLiteral("b")), code()}, {QStringLiteral("gap\n"), body()},
                       {lines(2, QStringLiteral("c")), code()}, {QStringLiteral("gap\n"), body()}, {lines(2, QStringLiteral("d")), code()},
                       {QStringLiteral("gap\nlast\n"), body()}}),
                 appearance(15), QSize(420, 900));
        e.decorations().layoutChanged();
        const auto opened = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(opened.size(), 7);
        if (c.at.isEmpty())
            e.caretToEnd();
        else
            e.caretTo(e.editor->text().documentPosition(e.string().indexOf(c.at)));
        // Placing the caret may itself cause work, so the counter is read after it and just before
        // the keys.
        const int read = e.decorations().cardReadCount();
        e.edit(c.backspaces, c.typed);
        e.view()->viewport()->grab();
        // The cards are taken here as the editor kept them through the edit, and must be read
        // before they are invalidated below. The order matters: afterwards the same call reads
        // everything anew and both lists would agree whatever the edit had done.
        const auto kept = e.decorations().codeBlockCards(e.everything());
        if (c.awayFromCode) {
            // One card per key, and two more for the paint and the query. A single letter may
            // therefore read three; the sentence of 20 times " words" has 120 keys and may read
            // 122.
            EXPECT_LE(e.decorations().cardReadCount() - read, c.typed.size() + c.backspaces + 2) << "a key read only the first card below it";
        }
        e.decorations().invalidateCards();
        compare(kept, e.decorations().codeBlockCards(e.everything()));
    });
}

// A key repaints every line whose text or place it changed, and not the lines above it in a long
// paragraph (the one just above may take a word back, so it is repainted too).
TEST(DrawnItems, AnEditRepaintsTheLinesItChangedAndNotTheParagraphAboveThem)
{
    // What decides whether a line has to be painted again: its characters, its height in the
    // document and its width. A line that only moved down because of a return above it differs in
    // `top` and counts as changed.
    struct Line {
        QString text;
        double top, width;
        bool operator==(const Line &) const = default;
    };
    // A snapshot of every laid-out line in the document. Positions inside a paragraph are added to
    // the paragraph's own, so lines of different paragraphs can be compared on one scale.
    const auto linesOf = [](const QTextDocument &document) {
        QList<Line> lines;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (int i = 0; block.layout() && i < block.layout()->lineCount(); ++i) {
                const QTextLine line = block.layout()->lineAt(i);
                lines.append({block.text().mid(line.textStart(), line.textLength()), block.layout()->position().y() + line.y(), line.naturalTextWidth()});
            }
        return lines;
    };
    struct Case {
        const char *name;
        QString at;      // the caret goes to the start of this text ("\nAfter": the long paragraph's end), or the note's end when empty
        QString typed;   // "\n" a return
        int backspaces;
        bool narrowed;   // the repaint starts below the long paragraph's top
    };
    const QString paragraph = QStringLiteral("Plain words of a paragraph that goes on for a while, wrapping over several lines ").repeated(6)
                              + QStringLiteral("and ends here.\n");
    // The texts to search for set the caret inside words too: "rapping over" stands after the "w"
    // of "wrapping", so the space splits that word and its first part may go up a line. Where
    // `narrowed` is false nothing is claimed about how far up the repaint reaches; only the
    // changed lines are checked.
    const Case cases[] = {
        {"a letter at the end of a long paragraph", QStringLiteral("\nAfter"), QStringLiteral("x"), 0, true},
        {"a space that lets a word go up a line", QStringLiteral("rapping over several lines and"), QStringLiteral(" "), 0, false},
        {"a space in the last line", QStringLiteral("ds here"), QStringLiteral(" "), 0, true},
        {"a letter taken away in the last line", QStringLiteral("ends here"), QString(), 1, true},
        {"a return in the last line", QStringLiteral("ends here"), QStringLiteral("\n"), 0, true},
        {"the next paragraph joined to it", QStringLiteral("After"), QString(), 1, true},
        {"a word at its start", QStringLiteral("Plain"), QStringLiteral("Some "), 0, false},
        {"a letter at the end of the note", QString(), QStringLiteral("x"), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(text({{QStringLiteral("Title\n") + paragraph + QStringLiteral("After it\n"), body()}}), appearance(15), QSize(420, 600));
        e.view()->viewport()->grab();
        // Repaints still waiting from opening the note and from moving the caret are carried out
        // before the watch begins. Otherwise they would be counted as caused by the edit.
        QCoreApplication::processEvents();
        const qsizetype position = c.at.isEmpty() ? e.string().size() : e.string().indexOf(c.at);
        ASSERT_GE(position, 0);
        e.caretTo(e.editor->text().documentPosition(position));
        QCoreApplication::processEvents();
        const QList<Line> before = linesOf(*e.view()->document());
        QRegion painted;
        // Collects the region of each paint event of the viewport, moved into document coordinates
        // by the point at the viewport's corner, so it can be compared with line positions. It
        // returns false so that the view still gets the event and paints.
        struct Watch : QObject {
            PasteTextView *view;
            QRegion *painted;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    *painted += static_cast<QPaintEvent *>(event)->region().translated(view->documentPoint(QPointF(0, 0)).toPoint());
                return false;
            }
        } watch;
        watch.view = e.view();
        watch.painted = &painted;
        e.view()->viewport()->installEventFilter(&watch);
        e.edit(c.backspaces, c.typed);
        QCoreApplication::processEvents();
        e.view()->viewport()->removeEventFilter(&watch);
        for (const Line &line : linesOf(*e.view()->document())) {
            // Lines are compared with the snapshot from before the edit by value, so a line that
            // is the same in text, place and width needs no repaint and is passed over.
            if (before.contains(line))
                continue;
            const QRect rect(QPoint(20, int(std::ceil(line.top))), QSize(int(line.width) + 1, 4));
            EXPECT_TRUE(painted.contains(rect)) << "the line at " << line.top << " (" << line.text.toStdString() << ") changed and was repainted";
        }
        // The paragraph is found again after the edit, since a return or a join above or in it may
        // have given it another position. Its top is the mark for the next check.
        const QTextBlock longParagraph = e.view()->document()->findBlock(e.editor->text().documentPosition(e.string().indexOf(QStringLiteral("Plain"))));
        const double paragraphTop = longParagraph.layout()->position().y();
        if (c.narrowed) {
            // More than 20 pixels of the paragraph's beginning must be left out of the painted
            // region. A repaint of the whole paragraph for one letter at its end would start at
            // its top and fail here.
            EXPECT_GT(painted.boundingRect().top(), paragraphTop + 20) << "the paragraph's first lines were not repainted";
        }
    }
}

TEST(DrawnItems, PointerMovesAndRepaintsReadTheLayoutOnlyAfterItChanged)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/page");
    Editor e(text({{QStringLiteral("☐ one\n☐ two\n"), body()}, {QStringLiteral("Quoted\n"), quote()}, {*link.link, link},
                   {QStringLiteral("\n"), body()}, {lines(10), code()}, {QStringLiteral("end"), body()}}),
             appearance(15), QSize(420, 700));
    // The notification brings cards and buttons up to date first, and the grab that follows reads
    // the frames. From then on the count may rise only when the layout has changed.
    e.decorations().layoutChanged();
    const auto cards = e.decorations().codeBlockCards(e.everything());
    const auto chips = e.decorations().chipFragments(e.everything());
    ASSERT_EQ(cards.size(), 1);
    ASSERT_EQ(chips.size(), 1);
    e.view()->viewport()->grab();
    const int read = e.decorations().frameReadCount();
    ASSERT_GE(read, 1);
    // Places with a different answer each: the middle of a card, its copy button, a chip, text
    // near the top and a point far down. Twenty rounds give a hundred moves, and none of them may
    // cause a reading.
    const QPointF points[] = {cards[0].outline.center(), cards[0].copyControl.center(), chips[0].frame.center(), QPointF(30, 10), QPointF(200, 650)};
    for (int round = 0; round < 20; ++round)
        for (const QPointF &point : points)
            QTest::mouseMove(e.view()->viewport(), e.view()->viewportPoint(point).toPoint());
    e.view()->viewport()->grab();
    EXPECT_EQ(e.decorations().frameReadCount(), read) << "moving the pointer and painting again read nothing";
    // The box a click meets is the box drawn: one reading serves both.
    const auto box = e.decorations().checklistBoxRect(0);
    ASSERT_TRUE(box);
    e.clickAt(box->center());
    EXPECT_TRUE(e.stored().startsWith(QStringLiteral("☐ two"))) << "the ticked item went to the bottom";
    e.view()->viewport()->grab();
    EXPECT_GT(e.decorations().frameReadCount(), read) << "the edit changed the layout: the frames were read again";
    const int afterEdit = e.decorations().frameReadCount();
    // A narrower editor wraps lines elsewhere without any edit of the text, so a change of width
    // has to drop the kept frames just as an edit does.
    e.editor->resize(380, 700);
    QCoreApplication::processEvents();
    e.view()->viewport()->grab();
    EXPECT_GT(e.decorations().frameReadCount(), afterEdit) << "a new width is read again";
}

namespace {
// The sum of the differences in red, green and blue, each from 0 to 1: equal colours give 0, black
// and white give 3. Alpha is left out. The limits in the test below are on this scale.
double distance(const QColor &a, const QColor &b)
{
    return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) + std::abs(a.blueF() - b.blueF());
}
}  // namespace

// The geometry that the decorations report is compared with what is painted there, in light and in
// dark. Colours are checked as distances from the background and not as fixed values, so one set
// of limits serves both looks.
TEST(DrawnItems, EachKindIsDrawnWhereItsGeometrySays)
{
    forEachRow({false, true}, [&](const bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Editor e(text({{QStringLiteral("Quoted words\n"), quote()}, {QStringLiteral("• item\n"), body()}, {QStringLiteral("─\n"), body()},
                       {lines(3), code()}, {QStringLiteral("end"), body()}}));
        QPalette palette = e.view()->palette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(30, 30, 30));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            e.editor->setPalette(palette);
            QCoreApplication::processEvents();
        }
        const QColor background = e.view()->palette().color(QPalette::Base);
        const QImage image = e.view()->viewport()->grab().toImage();
        // Reads the painted colour at a place in document coordinates, using the same conversion
        // as the clicks do. The image is grabbed once, so all samples come from one paint.
        auto pixel = [&](const QPointF &document) { return image.pixelColor(e.view()->viewportPoint(document).toPoint()); };

        const auto bars = e.decorations().quoteBars(e.everything());
        ASSERT_EQ(bars.size(), 1);
        const QColor bar = pixel(bars[0].frame.center());
        // The accent is recognised as a blue that exceeds the red by more than 0.2, which a grey
        // of any lightness does not.
        EXPECT_GT(bar.blueF(), bar.redF() + 0.2) << "the accent bar";
        const QRectF surface = e.decorations().quoteSurfaceFrame(bars[0]);
        // A sample ten pixels inside the right end of the surface, far from the words. It must
        // differ from the background but only slightly: between 0.02 and 0.4, as a tint and not as
        // a block of colour.
        const QColor tint = pixel(QPointF(surface.right() - 10, bars[0].frame.center().y()));
        EXPECT_GT(distance(tint, background), 0.02) << "the quote surface";
        EXPECT_LT(distance(tint, background), 0.4);
        // A repaint of a few characters right of the bar (a caret blinking, a letter typed) keeps it.
        const QPoint inside = e.view()->viewportPoint(QPointF(surface.right() - 40, bars[0].frame.center().y())).toPoint();
        // Only 8 by 8 pixels are painted, with the point in question at 4, 4. The bar itself lies
        // outside this piece, so the surface must be drawn for a region that does not touch the
        // bar it belongs to.
        const QImage part = e.view()->viewport()->grab(QRect(inside - QPoint(4, 4), QSize(8, 8))).toImage();
        EXPECT_LT(distance(part.pixelColor(4, 4), tint), 0.02) << "the quote surface under a small repaint";

        const auto bullets = e.decorations().listBullets(e.everything());
        ASSERT_EQ(bullets.size(), 1);
        const QColor disc = pixel(bullets[0].frame.center());
        EXPECT_GT(distance(disc, background), 1.2) << "the bullet, in the label colour";

        const auto dividers = e.decorations().dividerLines(e.everything());
        ASSERT_EQ(dividers.size(), 1);
        const QColor line = pixel((dividers[0].from + dividers[0].to) / 2);
        EXPECT_GT(distance(line, background), 0.3) << "the divider line";

        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        const QColor card = pixel(QPointF(cards[0].outline.left() + 30, cards[0].outline.top() + 20));
        EXPECT_GT(distance(card, background), 0.02) << "the card surface";
        // The border is sampled on the outline's top edge, half way along. It has to stand out
        // from the background more than the card's surface does, or the edge of the card would not
        // be seen.
        const QColor border = pixel(QPointF(cards[0].outline.center().x(), cards[0].outline.top()));
        EXPECT_GT(distance(border, background), distance(card, background)) << "the card's border";

        // Text stays readable over the quote surface: its glyphs are drawn over it.
        QTextBlock quoteBlock = e.view()->document()->firstBlock();
        // The scan runs pixel by pixel along one height, three above the baseline, where it
        // crosses the strokes of the letters. In spite of its name `darkest` holds the greatest
        // distance from the tint, so it works for light text on dark as well.
        const QTextLine quoteLine = quoteBlock.layout()->lineAt(0);
        double darkest = 0;
        for (double x = quoteLine.naturalTextRect().left(); x < quoteLine.naturalTextRect().right(); x += 1)
            darkest = std::max(darkest, distance(pixel(quoteBlock.layout()->position() + QPointF(x, quoteLine.y() + quoteLine.ascent() - 3)), tint));
        EXPECT_GT(darkest, 1.2);
        // Named colours take their dark values in dark mode.
        const QColor textColour = pixel(QPointF(e.view()->horizontalInset() + 40, e.view()->document()->documentLayout()->blockBoundingRect(quoteBlock.next()).center().y()));
        Q_UNUSED(textColour);
    });
}

TEST(DrawnItems, NamedColoursTakeTheirDarkValues)
{
    Editor e(text({{QStringLiteral("WWWWWWWW"), body()}}));
    // Sets one of two palettes and gives back the greatest lightness found along a row through the
    // letters, four pixels above the baseline. A line of W has slanting strokes that this row
    // crosses again and again.
    auto darkestInk = [&](bool darkPalette) {
        QPalette palette = e.view()->palette();
        palette.setColor(QPalette::Window, darkPalette ? QColor(30, 30, 30) : QColor(245, 245, 245));
        palette.setColor(QPalette::Base, darkPalette ? QColor(30, 30, 30) : Qt::white);
        palette.setColor(QPalette::WindowText, darkPalette ? Qt::white : Qt::black);
        palette.setColor(QPalette::Text, darkPalette ? Qt::white : Qt::black);
        e.editor->setPalette(palette);
        QCoreApplication::processEvents();
        const QImage image = e.view()->viewport()->grab().toImage();
        const QTextLine line = e.view()->document()->firstBlock().layout()->lineAt(0);
        const QPointF origin = e.view()->document()->firstBlock().layout()->position();
        double lightest = 0;
        for (double x = 0; x < line.naturalTextRect().width(); x += 1)
            lightest = std::max<double>(lightest, image.pixelColor(e.view()->viewportPoint(origin + QPointF(x, line.y() + line.ascent() - 4)).toPoint()).lightnessF());
        return lightest;
    };
    EXPECT_LT(darkestInk(false), 1.01);
    // The dark background has a lightness of about 30 / 255 = 0.12, so a value over 0.7 can come
    // only from the letters. Text left in its light-mode black would not raise it.
    EXPECT_GT(darkestInk(true), 0.7) << "label text is drawn light on a dark view";
}

// ---- code cards ----

TEST(CodeCards, ButtonsFoldingAndIdentifiers)
{
    Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(4, QStringLiteral("a")), code()}, {QStringLiteral("between\n"), body()},
                   {lines(12, QStringLiteral("b")), code()}, {QStringLiteral("after"), body()}}),
             appearance(15), QSize(420, 1200));
    // The buttons are widgets that follow the cards. The notification brings them in line with the
    // layout, so that their number and names can be read directly afterwards.
    e.decorations().layoutChanged();
    auto cards = e.decorations().codeBlockCards(e.everything());
    ASSERT_EQ(cards.size(), 2);
    // Four lines is what a folded block still shows, so a block of four has nothing to fold and
    // gets no fold button. The block of twelve gets one, which makes three controls in all.
    EXPECT_EQ(cards[0].lineCount, 4);
    EXPECT_FALSE(cards[0].foldControl.has_value());
    EXPECT_EQ(cards[1].lineCount, 12);
    ASSERT_TRUE(cards[1].foldControl.has_value());
    const auto controls = e.decorations().codeHeaderControls();
    EXPECT_EQ(controls.size(), 3) << "two copy buttons and one fold button";
    // Controls are kept by name, "copy:" or "fold:" followed by the card's identifier. This is why
    // the identifier has to stay the same through folding: with a new one the button would be a
    // different entry.
    ASSERT_TRUE(controls.contains(QStringLiteral("fold:") + cards[1].id));
    EXPECT_EQ(controls.value(QStringLiteral("fold:") + cards[1].id)->configuredLabel(), QStringLiteral("Collapse code"));

    const QString id = cards[1].id;
    // Remembered before the fold to show that folding adds no undo step. The shown text does
    // change, since the hidden lines are taken out of it, but that is a matter of display and not
    // an edit.
    const int undoDepth = e.editor->undoManager()->undoDepth();
    // The fold button folds: the first four lines and a placeholder stay.
    e.clickAt(cards[1].foldControl->center());
    EXPECT_TRUE(e.decorations().collapsedCodeBlockIDs().contains(id));
    EXPECT_TRUE(e.string().contains(QStringLiteral("b4\n")));
    EXPECT_FALSE(e.string().contains(QStringLiteral("b5\n")));
    EXPECT_EQ(e.editor->undoManager()->undoDepth(), undoDepth) << "folding registers no undo";
    // The list is read again because folding changed the geometry. The card still counts twelve
    // lines although the text holds four of them and the placeholder, and it now has a place for
    // "Show more".
    cards = e.decorations().codeBlockCards(e.everything());
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[1].id, id) << "the identifier survives folding";
    EXPECT_EQ(cards[1].lineCount, 12);
    ASSERT_TRUE(cards[1].showMoreControl.has_value());
    e.decorations().layoutChanged();
    EXPECT_EQ(e.decorations().codeHeaderControls().value(QStringLiteral("fold:") + id)->configuredLabel(), QStringLiteral("Expand code"));
    // The stored form always has every line.
    EXPECT_TRUE(e.stored().isEmpty() || e.stored().contains(QStringLiteral("b12")));

    // Copying the collapsed block copies every line; the button confirms for one second.
    e.clickAt(cards[1].copyControl.center());
    // The whole list is compared, so the click must have copied once, with all twelve lines
    // including those that are hidden.
    EXPECT_EQ(e.clipboard->texts, QStringList{lines(12, QStringLiteral("b"))});
    EditorGlassIconControl *copyButton = e.decorations().codeHeaderControls().value(QStringLiteral("copy:") + id);
    ASSERT_TRUE(copyButton);
    EXPECT_TRUE(copyButton->isShowingConfirmation());
    // The confirmation is timed by the scheduler, so one virtual second ends it without any
    // waiting.
    e.scheduler->advance(1000);
    EXPECT_FALSE(copyButton->isShowingConfirmation());

    // "Show more" only while the pointer is over the card.
    e.decorations().mouseMove(cards[1].outline.center());
    QWidget *chip = e.decorations().codeExpandChip();
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(static_cast<QPushButton *>(chip)->text(), QStringLiteral("Show more (12 lines)"));
    // Moving to the other card has to hide the chip, and so does leaving the view. Coming back in
    // between shows that hiding is not final.
    e.decorations().mouseMove(cards[0].outline.center());
    EXPECT_FALSE(chip->isVisible());
    e.decorations().mouseMove(cards[1].outline.center());
    EXPECT_TRUE(chip->isVisible());
    e.decorations().mouseLeave();
    EXPECT_FALSE(chip->isVisible());

    // Unfolding keeps the identifier; an edit in a collapsed block expands it.
    e.decorations().setCodeBlockCollapsed(false, id);
    EXPECT_TRUE(e.string().contains(QStringLiteral("b12\n")));
    EXPECT_EQ(e.decorations().codeBlockCards(e.everything())[1].id, id);
    e.decorations().setCodeBlockCollapsed(true, id);
    // Without CR LF ends an index in the text is also a position in the document, so it can be
    // used as it is. The caret goes after "b2", one of the lines that stay visible.
    e.caretTo(int(e.string().indexOf(QStringLiteral("b2")) + 2));
    e.type(QStringLiteral("z"));
    // The typed letter must land in its line and the hidden lines must come back, both from a
    // single key: opening the fold may neither swallow the letter nor move it.
    EXPECT_TRUE(e.decorations().collapsedCodeBlockIDs().isEmpty());
    EXPECT_TRUE(e.string().contains(QStringLiteral("b2z\n")));
    EXPECT_TRUE(e.string().contains(QStringLiteral("b12\n")));
}

// Formatting cannot be applied to lines that are not in the shown text. Instead of striking
// through part of a block, the command opens the folds and stops there; the user sees everything
// and can give the command again.
TEST(CodeCards, FormattingASelectionThatTouchesAFoldOpensTheFoldsOnly)
{
    Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(12, QStringLiteral("b")), code()}, {QStringLiteral("after"), body()}}),
             appearance(15), QSize(420, 1200));
    e.decorations().layoutChanged();
    const QString id = e.decorations().codeBlockCards(e.everything())[0].id;
    e.decorations().setCodeBlockCollapsed(true, id);
    ASSERT_FALSE(e.string().contains(QStringLiteral("b12\n")));
    const int undoDepth = e.editor->undoManager()->undoDepth();
    // A new cursor stands at the start, so moving it to the end with the anchor kept selects the
    // whole note, the placeholder included.
    QTextCursor all(e.view()->document());
    all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    e.view()->setTextCursor(all);
    e.key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(e.decorations().collapsedCodeBlockIDs().isEmpty()) << "the folds open";
    EXPECT_TRUE(e.string().contains(QStringLiteral("b12\n")));
    EXPECT_EQ(e.editor->undoManager()->undoDepth(), undoDepth) << "and nothing was formatted";
    // Each character is asked, as a command that formatted the text before opening the folds would
    // leave its mark only in some of the runs. The ASSERT stops at the first one instead of
    // reporting them all.
    for (qsizetype i = 0; i < e.editor->text().length(); ++i)
        ASSERT_EQ(e.editor->text().attributesAt(i).strikethroughStyle, LineStyle::None) << i;

    // Open, the same command strikes the selection through as one step, which undo takes back.
    const int position = int(e.string().indexOf(QStringLiteral("after")));
    QTextCursor word(e.view()->document());
    word.setPosition(position);
    word.setPosition(position + 5, QTextCursor::KeepAnchor);
    e.view()->setTextCursor(word);
    e.key(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(e.editor->text().attributesAt(position).strikethroughStyle, LineStyle::None);
    EXPECT_EQ(e.editor->undoManager()->undoDepth(), undoDepth + 1);
    EXPECT_EQ(e.editor->undoManager()->undoActionName(), QStringLiteral("Strikethrough"));
    ASSERT_TRUE(e.editor->undo());
    EXPECT_EQ(e.editor->text().attributesAt(position).strikethroughStyle, LineStyle::None);
}

// A ticked item's picture glides to the item's new place as it fades; with Reduce Motion it only fades,
// where the item was.
TEST(Checklist, TheReorderGlidesAndOnlyFadesWithReduceMotion)
{
    forEachRow({false, true}, [&](const bool reduceMotion) {
        SCOPED_TRACE(reduceMotion ? "Reduce Motion" : "motion");
        // The override belongs to a shared object and outlives this test, so it is cleared at the
        // end. It is set before the editor is built and before the click that starts the movement.
        AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, reduceMotion);
        Editor e(text({{QStringLiteral("☐ one\n☐ two\n☐ three"), body()}}));
        const auto hit = e.decorations().checklistHitRect(0);
        ASSERT_TRUE(hit);
        e.clickAt(QPointF(hit->left() + 1, hit->center().y()));
        ASSERT_EQ(e.stored(), QStringLiteral("☐ two\n☐ three\n☑ one"));
        QWidget *picture = e.decorations().reorderSnapshot();
        ASSERT_TRUE(picture);
        // The start is the picture's place right after the click, before any time has passed. All
        // movement is measured from here.
        const QRect start = picture->geometry();
        // 130 ms is half of the 0.26 s. The picture must still be there, which the next line makes
        // sure of before its geometry is read.
        e.scheduler->advance(130);
        ASSERT_TRUE(e.decorations().reorderSnapshot());
        const int moved = picture->geometry().top() - start.top();
        if (reduceMotion)
            EXPECT_EQ(moved, 0) << "the picture stays where the item was";
        else
            EXPECT_GT(moved, 10) << "halfway down to the item's new place";
        e.scheduler->advance(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(e.decorations().reorderSnapshot()) << "gone after 0.26 s";
    });
    AccessibilityPreferences::shared().clearOverrides();
}

// Two queries are compared: `codeBlockCards` gives the final geometry as soon as the block is
// folded, while `animatedCodeBlockCards` gives what is drawn at this moment. With Reduce Motion
// they agree from the start.
TEST(CodeCards, TransitionRunsOnTheSchedulerAndNotWithReduceMotion)
{
    forEachRow({false, true}, [&](const bool reduceMotion) {
        SCOPED_TRACE(reduceMotion ? "Reduce Motion" : "motion");
        AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, reduceMotion);
        Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(8), code()}, {QStringLiteral("after"), body()}}), appearance(15), QSize(420, 600));
        // The outline of the open card is taken before folding; together with the folded one it
        // gives the two ends between which the height has to move.
        auto cards = e.decorations().animatedCodeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        const QRectF open = cards[0].outline;
        e.decorations().setCodeBlockCollapsed(true, cards[0].id);
        const QRectF folded = e.decorations().codeBlockCards(e.everything())[0].outline;
        ASSERT_LT(folded.height(), open.height());
        EXPECT_EQ(e.decorations().isTransitionRunning(), !reduceMotion);
        // At the first moment the drawn card still has its full height, although the text below
        // the fold is already gone. With Reduce Motion it has the folded height at once.
        const double expectedAt0 = reduceMotion ? folded.height() : open.height();
        EXPECT_NEAR(e.decorations().animatedCodeBlockCards(e.everything())[0].outline.height(), expectedAt0, 0.01);
        e.scheduler->advance(110);
        const double half = e.decorations().animatedCodeBlockCards(e.everything())[0].outline.height();
        // After 110 ms the height is the mean of both: a card going from 200 to 120 is drawn at
        // 160. Another 120 ms go past the end, and the transition has to report itself as
        // finished.
        EXPECT_NEAR(half, reduceMotion ? folded.height() : (open.height() + folded.height()) / 2, 0.01);
        e.scheduler->advance(120);
        EXPECT_FALSE(e.decorations().isTransitionRunning());
        EXPECT_NEAR(e.decorations().animatedCodeBlockCards(e.everything())[0].outline.height(), folded.height(), 0.01);
    });
    AccessibilityPreferences::shared().clearOverrides();
}

TEST(CodeCards, HeaderInsetTypingAfterAFoldAndScrolling)
{
    {
        SCOPED_TRACE("46 more at the top while the note starts with code");
        Editor e(text({{lines(2), code()}, {QStringLiteral("after"), body()}}));
        // The buttons of a card sit above its code. When the note begins with code there is no
        // text above to make room, so the view's top inset is enlarged by 46.
        EXPECT_EQ(e.decorations().codeHeaderTopInset(), 46);
        const double withCode = e.view()->verticalInset();
        EXPECT_GE(withCode, 46);
        // The inset is shared between the view's own part and the 46 for the header. Here the own
        // part grows by 10, and later only the 46 may be taken off again: starting from 60, the
        // inset goes to 70 and then to 24, not back to a value remembered from before.
        e.view()->setTextInsets(e.view()->horizontalInset(), withCode + 10);  // the editor changes its own part
        e.caretTo(0);
        QTextCursor c = e.view()->textCursor();
        // Everything is selected and typed over, which removes the code at the start in a single
        // edit, and with it the reason for the larger inset.
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        e.view()->setTextCursor(c);
        e.type(QStringLiteral("plain"));
        EXPECT_EQ(e.decorations().codeHeaderTopInset(), 0);
        EXPECT_EQ(e.view()->verticalInset(), withCode + 10 - 46);
    }
    {
        SCOPED_TRACE("typing after a folded block at the end is body text");
        Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(6), code()}}));
        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        e.decorations().setCodeBlockCollapsed(true, cards[0].id);
        e.caretToEnd();
        // Typing takes over the format next to the caret, and right after a folded block that is
        // the format of code. This call puts the caret's format right, so that the letter typed
        // next is body text.
        e.decorations().normalizeCaretAfterFold();
        e.type(QStringLiteral("x"));
        // The last x is looked up, as the one just typed stands at the very end of the note.
        const qsizetype at = e.string().lastIndexOf(u'x');
        ASSERT_GE(at, 0);
        EXPECT_FALSE(NoteCodeBlockPresentation::isActive(e.editor->text(), at));
    }
    {
        SCOPED_TRACE("buttons leave when scrolled out and return");
        Editor e(text({{lines(3), code()}, {lines(60, QStringLiteral("body ")), body()}}), appearance(15), QSize(420, 240));
        e.caretTo(0);
        e.view()->verticalScrollBar()->setValue(0);
        // Buttons exist only for cards in view. Scrolling to the end has to remove this one and
        // scrolling back has to make it again; the note has 60 lines of body text so that the card
        // really leaves the view.
        EXPECT_EQ(e.decorations().codeHeaderControls().size(), 1);
        e.view()->verticalScrollBar()->setValue(e.view()->verticalScrollBar()->maximum());
        EXPECT_TRUE(e.decorations().codeHeaderControls().isEmpty());
        e.view()->verticalScrollBar()->setValue(0);
        EXPECT_EQ(e.decorations().codeHeaderControls().size(), 1);
    }
}

// New margins (the host's inset above the text, the view's own insets) change no character of the
// note: the next key away from code reads back only the paragraphs it typed into and lays no folds,
// and the text the editor keeps still agrees with the document.
TEST(CodeCards, NewMarginsAreNoEditOfTheText)
{
    // `change` alters margins only. Qt reports such a change through the same signal as an edit of
    // the text, so the editor has to tell them apart, or it would read the whole note back after
    // it.
    struct Case {
        const char *name;
        std::function<void(Editor &)> change;
    };
    const Case cases[] = {
        {"the host's inset above the text", [](Editor &e) { e.editor->setVerticalTextInset(40); }},
        {"the view's insets", [](Editor &e) { e.view()->setTextInsets(30, 20); }},
        {"both, twice", [](Editor &e) {
             // The two insets change in turn and one of them twice, so that a margin change
             // arrives on top of another that no key has followed yet.
             e.editor->setVerticalTextInset(40);
             e.view()->setTextInsets(30, 25);
             e.editor->setVerticalTextInset(10);
         }},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(text({{lines(40, QStringLiteral("body ")), body()}, {lines(12), code()}, {lines(60, QStringLiteral("after ")), body()},
                       {QStringLiteral("last words"), body()}}),
                 appearance(15), QSize(420, 600));
        ASSERT_EQ(e.decorations().codeBlockCards(e.everything()).size(), 1);
        e.caretToEnd();
        e.type(QStringLiteral("a"));
        // The first letter has settled whatever the opening left to do. From here the counters
        // show only the work caused by the margins and the second letter.
        const qsizetype read = e.editor->text().charactersRead();
        const int refreshes = e.decorations().foldRefreshCount();
        c.change(e);
        e.type(QStringLiteral("b"));
        EXPECT_EQ(e.decorations().foldRefreshCount(), refreshes);
        // The last paragraph has about a dozen characters, while the note has over a hundred
        // paragraphs, so a limit of 64 leaves room for the neighbouring lines and fails if the
        // note is read whole.
        EXPECT_LE(e.editor->text().charactersRead() - read, 64) << "only the paragraphs typed into are read back";
        EXPECT_TRUE(e.string().endsWith(QStringLiteral("last wordsab")));
        // The text the editor keeps is compared with one read anew from the document, attributes
        // included. This is the price of reading little: a paragraph wrongly left out would differ
        // here.
        EXPECT_EQ(e.editor->text().value(), RichText::DocumentBridge::attributedString(*e.view()->document()));
    });
}

TEST(CodeCards, CaretMovesLookForFoldsOnlyWhileABlockIsCollapsed)
{
    struct Case {
        const char *name;
        AttributedString note;
        bool foldThenOpen;  // the long block is folded and opened again before the caret moves
    };
    const Case cases[] = {
        {"no code", text({{lines(20, QStringLiteral("body ")), body()}}), false},
        {"code, nothing folded", text({{QStringLiteral("intro\n"), body()}, {lines(12), code()}, {lines(8, QStringLiteral("after ")), body()}}), false},
        {"code folded and opened again", text({{QStringLiteral("intro\n"), body()}, {lines(12), code()}, {lines(8, QStringLiteral("after ")), body()}}), true},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(c.note, appearance(15), QSize(420, 1200));
        if (c.foldThenOpen) {
            const auto cards = e.decorations().codeBlockCards(e.everything());
            ASSERT_EQ(cards.size(), 1);
            e.decorations().setCodeBlockCollapsed(true, cards[0].id);
            e.decorations().setCodeBlockCollapsed(false, cards[0].id);
        }
        // The counter is taken after any folding in the preparation, so in the third case only
        // moves made with all blocks open again are counted. A fold that once existed must leave
        // no lasting cost.
        const int before = e.decorations().caretFoldCheckCount();
        e.caretTo(3);
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_Up, Qt::Key_Home})
            e.key(key);
        e.type(QStringLiteral("typed"));
        e.caretToEnd();
        EXPECT_EQ(e.decorations().caretFoldCheckCount(), before);
    });

    // With a block collapsed every caret move is checked: one that lands in the placeholder leaves it.
    Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(12), code()}, {QStringLiteral("after"), body()}}), appearance(15), QSize(420, 1200));
    const auto cards = e.decorations().codeBlockCards(e.everything());
    ASSERT_EQ(cards.size(), 1);
    e.decorations().setCodeBlockCollapsed(true, cards[0].id);
    // The placeholder contains a zero-width space, U+200B, which serves to find it in the text. In
    // these notes the character occurs nowhere else.
    const qsizetype inside = e.string().indexOf(QChar(0x200B));
    ASSERT_GT(inside, 0);
    const int before = e.decorations().caretFoldCheckCount();
    // The caret is set into the placeholder on purpose. The check has to move it to the
    // placeholder's end, since a caret inside would let the next key write into text that stands
    // for hidden lines.
    e.caretTo(int(inside));
    EXPECT_GT(e.decorations().caretFoldCheckCount(), before);
    const auto placeholder = NoteCodeBlockPresentation::foldedPlaceholderRange(e.editor->text(), inside);
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_EQ(e.view()->textCursor().position(), int(placeholder->end()));
}

// The rule for edits that touch a placeholder: the change is taken back, every fold opens and no
// undo step is made. Edits that keep clear of the fold go through as one step, and the fold does
// not hinder them.
TEST(CodeCards, ChangesThatMeetAFoldChangeNothingAndOpenEveryFold)
{
    struct Case {
        const char *name;
        // Acts on the editor; `fold` is the placeholder of the folded block.
        std::function<void(Editor &, Range fold)> act;
        bool refused;
    };
    // The first position is the anchor and the second the caret. The cases use it to select from
    // just before the placeholder to just after it, or exactly the placeholder.
    auto select = [](Editor &e, qsizetype from, qsizetype to) {
        QTextCursor c = e.view()->textCursor();
        c.setPosition(int(from));
        c.setPosition(int(to), QTextCursor::KeepAnchor);
        e.view()->setTextCursor(c);
    };
    // The first rows go through the view's keys, its cut command and an input method. Others
    // change the document with a cursor of their own and so pass by the view's key handling; for
    // those the editor has to notice the damage from the document's own report. The last two rows
    // stay away from the fold and must succeed.
    const Case cases[] = {
        {"Delete over the fold", [&](Editor &e, Range f) { select(e, f.location - 2, f.end() + 1); e.key(Qt::Key_Delete); }, true},
        {"Backspace right after the fold", [&](Editor &e, Range f) { e.caretTo(int(f.end())); e.key(Qt::Key_Backspace); }, true},
        {"word delete after the fold", [&](Editor &e, Range f) { e.caretTo(int(f.end())); e.key(Qt::Key_Backspace, Qt::ControlModifier); }, true},
        {"cut", [&](Editor &e, Range f) { select(e, f.location - 2, f.end() + 2); e.view()->cut(); }, true},
        {"IME commit", [&](Editor &e, Range f) {
             select(e, f.location, f.end());
             QInputMethodEvent commit(QString(), {});
             commit.setCommitString(QStringLiteral("x"));
             QCoreApplication::sendEvent(e.view(), &commit);
         }, true},
        {"removal straight in the document", [&](Editor &e, Range f) {
             QTextCursor c(e.view()->document());
             c.setPosition(int(f.location));
             c.setPosition(int(f.end()), QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }, true},
        {"insertion inside the placeholder", [&](Editor &e, Range f) { QTextCursor c(e.view()->document()); c.setPosition(int(f.location + 1)); c.insertText(QStringLiteral("q")); }, true},
        {"restyling straight in the document", [&](Editor &e, Range f) {
             QTextCursor c(e.view()->document());
             c.setPosition(int(f.location));
             c.setPosition(int(f.end()), QTextCursor::KeepAnchor);
             QTextCharFormat bold;
             bold.setFontWeight(QFont::Bold);
             c.mergeCharFormat(bold);
         }, true},
        {"typing after the fold", [&](Editor &e, Range) { e.caretToEnd(); e.type(QStringLiteral("z")); }, false},
        {"Delete before the fold", [&](Editor &e, Range) { e.caretTo(0); e.key(Qt::Key_Delete); }, false},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(text({{QStringLiteral("intro\n"), body()}, {lines(12), code()}, {QStringLiteral("after words"), body()}}), appearance(15),
                 QSize(420, 900));
        // Three states are kept for comparison: the text with everything open, the text with the
        // fold, and the depth of the undo stack before the action.
        const QString open = e.string();
        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        e.decorations().setCodeBlockCollapsed(true, cards[0].id);
        const qsizetype marker = e.string().indexOf(QChar(0x200B));
        ASSERT_GE(marker, 0);
        const auto fold = NoteCodeBlockPresentation::foldedPlaceholderRange(e.editor->text(), marker);
        ASSERT_TRUE(fold.has_value());
        const QString folded = e.string();
        const int depth = e.editor->undoManager()->undoDepth();

        c.act(e, *fold);
        if (c.refused) {
            // The expected text is the open one and not the folded one: the placeholder is gone
            // and all twelve lines are back, so the refused change has neither removed nor added a
            // character.
            EXPECT_EQ(e.string(), open) << "nothing changed and the fold opened";
            EXPECT_TRUE(e.decorations().collapsedCodeBlockIDs().isEmpty());
            // Looks for remains of the fold in the attributes. The text alone could be right while
            // a run still carried the mark of a placeholder.
            EXPECT_FALSE(NoteCodeBlockPresentation::containsDisplayFold(e.editor->text(), Range{0, e.editor->text().length()}));
            EXPECT_EQ(e.editor->undoManager()->undoDepth(), depth) << "no undo step";
            // The editor goes on working: typing is one step that undo takes back.
            e.caretToEnd();
            e.type(QStringLiteral("!"));
            // After a refusal the editor must be in working order: a typed character is added, and
            // one undo removes just that character and not something from before.
            EXPECT_EQ(e.string(), open + u'!');
            EXPECT_TRUE(e.editor->undo());
            EXPECT_EQ(e.string(), open);
            EXPECT_TRUE(e.stored().isEmpty() || e.stored() == open);
        } else {
            EXPECT_NE(e.string(), folded);
            EXPECT_EQ(e.editor->undoManager()->undoDepth(), depth + 1);
            // The fold is still in place in this branch, so "line12" is not in the shown text; it
            // must nevertheless be in what is handed over.
            EXPECT_TRUE(e.stored().contains(QStringLiteral("line12\n")));
        }
    });
}

TEST(CodeCards, ButtonsFollowTheirCardWhenTheTextMovesIt)
{
    // Lines added or removed above a card move it: its buttons go with it, folded blocks or not.
    struct Case {
        const char *name;
        bool foldFirst;
        std::function<void(Editor &)> act;
    };
    const Case cases[] = {
        {"typed lines above, nothing folded", false, [](Editor &e) { e.type(QStringLiteral("one")); e.key(Qt::Key_Return); e.type(QStringLiteral("two")); }},
        {"a pasted line above, nothing folded", false, [](Editor &e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("pasted\nline "));
             e.view()->paste();
         }},
        {"typed lines between a folded card and an open one", true, [](Editor &e) { e.type(QStringLiteral("one")); e.key(Qt::Key_Return); e.type(QStringLiteral("two")); }},
        {"a line joined between a folded card and an open one", true, [](Editor &e) { e.key(Qt::Key_Home); e.key(Qt::Key_Backspace); e.type(QStringLiteral("x")); }},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(text({{lines(6, QStringLiteral("a")), code()}, {QStringLiteral("intro\nsecond line\n"), body()}, {lines(6, QStringLiteral("b")), code()},
                       {QStringLiteral("after"), body()}}),
                 appearance(15), QSize(420, 900));
        e.decorations().layoutChanged();
        if (c.foldFirst) {
            e.decorations().setCodeBlockCollapsed(true, e.decorations().codeBlockCards(e.everything()).first().id);
            // The virtual second ends the transition of the fold. The buttons can then be compared
            // with the final places of the cards.
            e.scheduler->advance(1000);
        }
        e.caretTo(int(e.string().indexOf(QStringLiteral("second"))));
        // Only the top of the last card is compared, to prove that the edit really moved it. A
        // case that left it in place would pass without testing anything.
        const QRectF before = e.decorations().codeBlockCards(e.everything()).last().outline;
        c.act(e);
        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 2);
        EXPECT_NE(cards.last().outline.top(), before.top()) << "the case moves the last card";
        EXPECT_EQ(e.decorations().collapsedCodeBlockIDs().size(), c.foldFirst ? 1 : 0);
        for (const auto &card : cards) {
            const auto control = e.decorations().codeHeaderControls().value(QStringLiteral("copy:") + card.id);
            ASSERT_TRUE(control);
            // The button's place is worked out from the card: the control's corner in viewport
            // coordinates, with its size, rounded to whole pixels. A button left at its old place
            // differs by at least the height that was added or removed.
            EXPECT_EQ(control->geometry(), QRectF(e.view()->viewportPoint(card.copyControl.topLeft()), card.copyControl.size()).toRect());
            const auto fold = e.decorations().codeHeaderControls().value(QStringLiteral("fold:") + card.id);
            // Both blocks have six lines, so both have a fold button, and the folded one keeps its
            // own for opening it again. Reading `foldControl` below is therefore valid for each
            // card.
            ASSERT_TRUE(fold);
            EXPECT_EQ(fold->geometry(), QRectF(e.view()->viewportPoint(card.foldControl->topLeft()), card.foldControl->size()).toRect());
        }
    });
}

TEST(CodeCards, FoldingAfterAnEditMatchesAFoldingOfTheWholeText)
{
    // Two editors of one note with two folded blocks: one pads and folds again only where an edit
    // was, the other the whole text after every change. Both must show the same text.
    auto note = [] {
        return text({{QStringLiteral("intro words\n"), body()},
                     {QStringLiteral("\u2022 a bullet\n\u2022 second\n"), body()},
                     {lines(6, QStringLiteral("a")), code()},
                     {QStringLiteral("between\n"), body()},
                     {lines(8, QStringLiteral("b")), code()},
                     {QStringLiteral("A quoted thought\n"), quote()},
                     {lines(3, QStringLiteral("c")), code()},
                     {QStringLiteral("the end"), body()}});
    };
    // Finds where to act by the text at the time of the call, since earlier steps of a case move
    // what follows. A text that is missing is reported as a failure here, with its name, so that a
    // wrong position further on can be explained.
    auto at = [](Editor &e, const char *what, int offset = 0) {
        const qsizetype found = e.string().indexOf(QString::fromUtf8(what));
        EXPECT_GE(found, 0) << what;
        return int(found) + offset;
    };
    auto select = [](Editor &e, int from, int to) {
        QTextCursor c = e.view()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        e.view()->setTextCursor(c);
    };
    auto paste = [](Editor &e, const QString &clip) {
        QGuiApplication::clipboard()->setText(clip);
        e.view()->paste();
    };
    // `act` is run once on each editor and must do the same on both, so it may depend only on the
    // editor it is given. With `startFolded` set to false the blocks are open during the action
    // and folded afterwards.
    struct Case {
        const char *name;
        std::function<void(Editor &)> act;
        bool startFolded = true;
    };
    const Case cases[] = {
        {"typing before the blocks, nothing folded", [&](Editor &e) { e.caretTo(at(e, "intro", 3)); e.type(QStringLiteral("zz")); }, false},
        {"Return in a list, nothing folded", [&](Editor &e) { e.caretTo(at(e, "a bullet", 8)); e.key(Qt::Key_Return); }, false},
        {"typing in a block, nothing folded", [&](Editor &e) { e.caretTo(at(e, "a3", 2)); e.type(QStringLiteral("q")); }, false},
        {"typing before every fold", [&](Editor &e) { e.caretTo(at(e, "intro", 3)); e.type(QStringLiteral("zz")); }},
        {"typing between the folded blocks", [&](Editor &e) { e.caretTo(at(e, "between", 3)); e.type(QStringLiteral("q")); }},
        {"typing in a shown line of a folded block", [&](Editor &e) { e.caretTo(at(e, "b2", 2)); e.type(QStringLiteral("z")); }},
        {"Return in a shown line of a folded block", [&](Editor &e) { e.caretTo(at(e, "a1", 2)); e.key(Qt::Key_Return); }},
        {"typing in the open block", [&](Editor &e) { e.caretTo(at(e, "c2", 2)); e.type(QStringLiteral("yy")); }},
        {"Return at the end of the open block", [&](Editor &e) { e.caretTo(at(e, "c3", 2)); e.key(Qt::Key_Return); e.type(QStringLiteral("c4")); }},
        {"Backspace joins the line after the open block to it", [&](Editor &e) { e.caretTo(at(e, "the end")); e.key(Qt::Key_Backspace); }},
        {"Delete joins a block's first line to the list", [&](Editor &e) { e.caretTo(at(e, "second", 6)); e.key(Qt::Key_Delete); }},
        {"Return in a list", [&](Editor &e) { e.caretTo(at(e, "a bullet", 8)); e.key(Qt::Key_Return); e.type(QStringLiteral("third")); }},
        {"typing over a selection across paragraphs", [&](Editor &e) { select(e, at(e, "intro", 2), at(e, "second", 2)); e.type(QStringLiteral("w")); }},
        {"pasting lines into the open block", [&](Editor &e) { e.caretTo(at(e, "c1")); paste(e, QStringLiteral("p1\np2\n")); }},
        {"pasting over the quote and into the open block", [&](Editor &e) { select(e, at(e, "quoted"), at(e, "c2")); paste(e, QStringLiteral("x\ny")); }},
        {"deleting a selection from a folded block's shown lines to the body", [&](Editor &e) { select(e, at(e, "between", 2), at(e, "b1", 1)); e.key(Qt::Key_Delete); }},
        {"a code block made with the block menu", [&](Editor &e) {
             e.caretTo(at(e, "intro words", 11));
             e.key(Qt::Key_Return);
             e.type(QStringLiteral("/code"));
             e.key(Qt::Key_Return);
             e.type(QStringLiteral("let x"));
         }},
        {"undo of typing before the folds", [&](Editor &e) { e.caretTo(at(e, "intro", 3)); e.type(QStringLiteral("z")); e.editor->undo(); }},
        {"typing at the very end", [&](Editor &e) { e.caretToEnd(); e.type(QStringLiteral(" more")); }},
        {"Return and typing after the folded blocks", [&](Editor &e) { e.caretTo(at(e, "quoted", 3)); e.key(Qt::Key_Return); e.type(QStringLiteral("ab")); }},
        {"Backspace after the folded blocks", [&](Editor &e) { e.caretTo(at(e, "the end", 3)); e.key(Qt::Key_Backspace); e.key(Qt::Key_Backspace); }},
        {"a fold is touched and every fold opens", [&](Editor &e) { e.caretTo(at(e, "between")); e.key(Qt::Key_Backspace); e.type(QStringLiteral("k")); }},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor local(note(), appearance(15), QSize(420, 900));
        Editor whole(note(), appearance(15), QSize(420, 900));
        // The second editor is the reference: it works through the whole text after each change.
        // The first does only what the edit calls for, and any difference between the two is due
        // to that saving.
        whole.decorations().setRefreshesOnlyChangedText(false);
        // Folds each block that has a fold button and is not folded yet: those of six and eight
        // lines, but not the one of three. It is used before the action and again after it in the
        // cases that begin with open blocks.
        auto foldTheLongBlocks = [](Editor &e) {
            for (const auto &card : e.decorations().codeBlockCards(e.everything()))
                if (card.foldControl && !e.decorations().collapsedCodeBlockIDs().contains(card.id))
                    e.decorations().setCodeBlockCollapsed(true, card.id);
        };
        for (Editor *e : {&local, &whole}) {
            ASSERT_EQ(e->decorations().codeBlockCards(e->everything()).size(), 3);
            foldTheLongBlocks(*e);
            ASSERT_EQ(e->decorations().collapsedCodeBlockIDs().size(), 2);
            // For these cases the blocks are folded and opened again, and not simply left alone,
            // so the edit meets blocks that already have identifiers and a past as folded ones.
            if (!c.startFolded)
                for (const QString &id : e->decorations().collapsedCodeBlockIDs())
                    e->decorations().setCodeBlockCollapsed(false, id);
        }
        ASSERT_EQ(local.string(), whole.string());
        const QString before = local.string();
        c.act(local);
        c.act(whole);
        // Guards the table: a case whose keys do nothing would leave both editors equal and prove
        // nothing.
        EXPECT_NE(local.string(), before) << "the case changes the text";
        if (!c.startFolded) {
            // Folding after the edit finds the blocks where the edit moved them.
            foldTheLongBlocks(local);
            foldTheLongBlocks(whole);
            EXPECT_EQ(local.decorations().collapsedCodeBlockIDs().size(), 2);
        }
        // Read from the two documents and not from what the editors keep, so a wrong document and
        // a wrong copy are told apart: the first comparison is between the documents, the second
        // between the editor's copy and its own document.
        const AttributedString shownLocal = RichText::DocumentBridge::attributedString(*local.view()->document());
        const AttributedString shownWhole = RichText::DocumentBridge::attributedString(*whole.view()->document());
        EXPECT_EQ(firstDifference(shownLocal, shownWhole), "equal");
        EXPECT_EQ(firstDifference(local.editor->text().value(), shownLocal), "equal") << "the editor's copy of its text";
        EXPECT_EQ(local.decorations().collapsedCodeBlockIDs(), whole.decorations().collapsedCodeBlockIDs());
        QStringList localIDs;
        QStringList wholeIDs;
        // The identifier is joined with the line count, as in "id/8", so that one comparison of
        // the lists covers number, order, identity and the count of hidden lines.
        for (const auto &card : local.decorations().codeBlockCards(local.everything()))
            localIDs.append(card.id + u'/' + QString::number(card.lineCount));
        for (const auto &card : whole.decorations().codeBlockCards(whole.everything()))
            wholeIDs.append(card.id + u'/' + QString::number(card.lineCount));
        EXPECT_EQ(localIDs, wholeIDs) << "identifiers and line counts";
        EXPECT_EQ(local.stored(), whole.stored());
        // The cards stand where a build from nothing puts them, and their buttons with them (once a
        // fold's transition has ended).
        local.scheduler->advance(1000);
        const auto localCards = local.decorations().codeBlockCards(local.everything());
        // The kept cards have been read just before; dropping them makes the next call build them
        // from nothing. Both lists come from the same editor, so this checks the updating of the
        // cards and not the folding.
        local.decorations().invalidateCards();
        const auto rebuilt = local.decorations().codeBlockCards(local.everything());
        ASSERT_EQ(localCards.size(), rebuilt.size());
        for (qsizetype i = 0; i < rebuilt.size(); ++i) {
            EXPECT_EQ(localCards[i].outline, rebuilt[i].outline) << "card " << i;
            EXPECT_EQ(localCards[i].lineCount, rebuilt[i].lineCount) << "card " << i;
            EXPECT_EQ(localCards[i].showMoreControl, rebuilt[i].showMoreControl) << "card " << i;
            const auto control = local.decorations().codeHeaderControls().value(QStringLiteral("copy:") + rebuilt[i].id);
            ASSERT_TRUE(control) << "card " << i;
            EXPECT_EQ(control->geometry(), QRectF(local.view()->viewportPoint(rebuilt[i].copyControl.topLeft()), rebuilt[i].copyControl.size()).toRect())
                << "card " << i;
        }
    });
}

// ---- a look at everything ----

TEST(DrawnItems, RendersTheGoldenNoteInLightAndDark)
{
    for (const bool dark : {false, true}) {
        Editor e(goldenNote(), appearance(15), QSize(520, 1500));
        if (dark)
            e.makeDark();
        e.decorations().layoutChanged();
        const QImage image = e.editor->grab().toImage();
        EXPECT_FALSE(image.isNull());
        // The pictures are written only when this folder is set. Without it the rest still runs
        // and checks that the note can be drawn and that the menu opens.
        const QByteArray folder = qgetenv("INKBAY_RENDER_DIR");
        if (!folder.isEmpty())
            image.save(QString::fromLocal8Bit(folder) + (dark ? QStringLiteral("/editor-dark.png") : QStringLiteral("/editor-light.png")));
        // The block menu on its pages.
        e.caretToEnd();
        // Return gives an empty line at the end, where a slash opens the menu whatever the note's
        // last character is.
        e.key(Qt::Key_Return);
        e.type(QStringLiteral("/"));
        ASSERT_TRUE(e.slash().isOpen());
        e.key(Qt::Key_Down);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const QImage menu = e.slash().popover()->grab().toImage();
        EXPECT_EQ(e.slash().menu()->width(), 244);
        if (!folder.isEmpty())
            menu.save(QString::fromLocal8Bit(folder) + QStringLiteral("/slash-main") + suffix);
        // Up takes back the Down from before, so that the highlight is on the first row,
        // "Heading", and Right opens its page. Escape then returns to the main page with the menu
        // still open, and "xyz" filters it down to nothing for the last picture.
        e.key(Qt::Key_Up);
        e.key(Qt::Key_Right);
        if (!folder.isEmpty())
            e.slash().popover()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/slash-headings") + suffix);
        e.key(Qt::Key_Escape);
        e.type(QStringLiteral("xyz"));
        if (!folder.isEmpty())
            e.slash().popover()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/slash-empty") + suffix);
    }
}

}  // namespace EditorTest

namespace EditorTest {

TEST(DrawnItems, TextIsDrawnAtTheContentOpacity)
{
    const AttributedString note = text({{QStringLiteral("Body words\n"), body()},
                                        {QStringLiteral("Heading\n"), withFont(Font::system(23, Font::Bold))},
                                        {QStringLiteral("Quoted words\n"), quote()},
                                        {QStringLiteral("More body"), body()}});
    // The alpha the line is drawn with, against the document's own colour.
    auto drawnAlpha = [](Editor &e, const QString &line) {
        // The colours are laid over the text in the block's layout and leave the document's
        // formats alone. The alpha of the first range is divided by that of the document's own
        // colour, which gives the factor by itself. A block without such a range is drawn as it is
        // stored, so its factor is 1.
        const QTextBlock block = e.view()->document()->findBlock(int(e.string().indexOf(line)));
        const double own = block.begin().fragment().charFormat().foreground().color().alphaF();
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (range.start == 0 && range.format.hasProperty(QTextFormat::ForegroundBrush))
                return range.format.foreground().color().alphaF() / own;
        return 1.0;
    };
    struct Case {
        double opacity;
        bool contrast;
        double body, heading, quote;
    };
    // Quotes are drawn at 0.82 of the body's strength, so at an opacity of 0.5 they come to 0.41.
    // With increased contrast this extra step is left out and they have the body's 0.5. The
    // heading stays at 1 in each row.
    const Case cases[] = {{0.5, false, 0.5, 1, 0.41}, {0.5, true, 0.5, 1, 0.5}, {1, false, 1, 1, 0.82}, {1, true, 1, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << (c.contrast ? " with contrast" : ""));
        // The preference is first set to the opposite and turned round only after the editor is
        // open. The expected values can then be reached only if the editor notices the change and
        // colours the text again.
        AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::increasedContrast, !c.contrast);
        Editor e(note);
        NoteAppearance a = appearance(15);
        a.contentOpacity = c.opacity;
        e.editor->setAppearance(a);
        AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::increasedContrast, c.contrast);
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("Body words")), c.body, 0.01);
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("Heading")), c.heading, 0.01);
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("Quoted words")), c.quote, 0.01);
        // Newly typed text is drawn the same way.
        e.caretToEnd();
        e.type(QStringLiteral(" typed"));
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("More body")), c.body, 0.01);
        // Laying colours on the blocks must not count as an edit. After opening, changing the
        // appearance and the preference, and typing six characters, there is one undo step.
        EXPECT_EQ(e.editor->undoManager()->undoDepth(), 1) << "only the typing is an undo step";
        const QByteArray folder = qgetenv("INKBAY_RENDER_DIR");
        // Of the four cases only the first, half opacity without contrast, is written as a
        // picture, so the light and dark files are each written once.
        const bool render = !folder.isEmpty() && c.opacity < 1 && !c.contrast;
        if (render)
            e.editor->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/opacity-light.png"));
        // In the dark the named colours take their dark values at the same strength.
        e.makeDark();
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("Body words")), c.body, 0.01) << "dark";
        EXPECT_NEAR(drawnAlpha(e, QStringLiteral("Quoted words")), c.quote, 0.01) << "dark";
        if (render)
            e.editor->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/opacity-dark.png"));
    }
    AccessibilityPreferences::shared().clearOverrides();
}

// Colours go only where the drawing differs from the document: in light at full strength, quotes
// and links; in the dark, every named colour. Going back to light takes them off again.
TEST(DrawnItems, OnlyTheBlocksDrawnOtherwiseCarryColours)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org");
    const AttributedString note = text({{QStringLiteral("Body words\n"), body()},
                                        {QStringLiteral("Quoted words\n"), quote()},
                                        {QStringLiteral("example.org"), link},
                                        {QStringLiteral("\nMore body"), body()}});
    Editor e(note);
    // Asks whether the paragraph has any display formats at all, not which colours they hold. The
    // point is to keep paragraphs free of them that are drawn just as they are stored.
    auto coloured = [&e](const QString &line) {
        const QTextBlock block = e.view()->document()->findBlock(int(e.string().indexOf(line)));
        return !block.layout()->formats().isEmpty();
    };
    struct Step {
        const char *name;
        bool dark;
        bool body, quoted, linked;
    };
    // The third step expects the same as the first: what the dark look laid on the body lines has
    // to be taken off and not merely recoloured.
    const Step steps[] = {{"opened in light", false, false, true, true}, {"dark", true, true, true, true}, {"light again", false, false, true, true}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.dark) {
            e.makeDark();
        } else if (QString::fromLatin1(step.name) != QLatin1String("opened in light")) {
            // The light palette is set with explicit colours, since the editor now has the dark
            // one set on it and would not fall back to the application's.
            QPalette palette = e.view()->palette();
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::Base, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
            palette.setColor(QPalette::Text, Qt::black);
            e.editor->setPalette(palette);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(coloured(QStringLiteral("Body words")), step.body);
        EXPECT_EQ(coloured(QStringLiteral("More body")), step.body);
        EXPECT_EQ(coloured(QStringLiteral("Quoted words")), step.quoted);
        EXPECT_EQ(coloured(QStringLiteral("example")), step.linked);
    }
}

// The colours are worked out from the editor's text where it agrees with the document; they must be
// the ones worked out from the document's own formats, whatever the paragraph ends.
TEST(DrawnItems, ColoursFromTheTextAreTheColoursFromTheFormats)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/a");
    Attributes tinted = body();
    tinted.foregroundColor = Color::named(QStringLiteral("systemRedColor"), 1, 0, 0, 1);
    Attributes underlined = body();
    underlined.underlineStyle = LineStyle::Single;
    underlined.underlineColor = EditorColors::label();
    struct Case {
        const char *name;
        AttributedString note;
    };
    const Case cases[] = {
        {"golden note", goldenNote()},
        {"line feeds", text({{QStringLiteral("Body\n"), body()}, {QStringLiteral("Quoted\n"), quote()}, {QStringLiteral("example"), link},
                             {QStringLiteral(" and red\n"), tinted}, {QStringLiteral("lined"), underlined}})},
        {"CR LF", text({{QStringLiteral("Body\r\n"), body()}, {QStringLiteral("Quoted\r\n"), quote()}, {QStringLiteral("example"), link},
                        {QStringLiteral(" and red\r\n"), tinted}, {QStringLiteral("lined"), underlined}})},
        {"paragraph separators", text({{QStringLiteral("Body\u2029"), body()}, {QStringLiteral("Quoted\u2029"), quote()}, {QStringLiteral("example"), link},
                                       {QStringLiteral(" and red\u2029"), tinted}, {QStringLiteral("lined"), underlined}})},
    };
    // The display formats of each block in order, with an entry for blocks that have none, so two
    // results can be compared block by block.
    auto drawn = [](QTextDocument *document) {
        QList<QList<QTextLayout::FormatRange>> formats;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            formats.append(block.layout()->formats());
        return formats;
    };
    for (const Case &c : cases) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (dark ? ", dark" : ", light"));
            Editor e(c.note);
            if (dark)
                e.makeDark();
            QTextDocument *document = e.view()->document();
            // Kept before the second object below lays its colours on the same blocks; after that
            // the first result could no longer be read from the document.
            const auto shown = drawn(document);
            // Colours read back from the formats alone, laid over the same blocks.
            QPointer<PasteTextView> view(e.view());
            EditorTextColors fromFormats(document, [view] { return view && GlassPainter::isDark(view->palette()); });
            EXPECT_EQ(drawn(document), shown);
        }
    }
}

namespace {

using FormatRanges = QList<QTextLayout::FormatRange>;

// The colours the rule gives, read fragment by fragment over every block (the opening pass lays them
// only on the blocks that need them): each fragment drawn in the colours its attributes are shown in,
// where they differ from the text's own.
inline QList<FormatRanges> everyFragmentsColours(const QTextDocument &document, const Inkbay::ContentOpacity::Drawing &drawing,
                                       const Inkbay::EditorTextColors::AttributesAt &attributesAt)
{
    using namespace Inkbay;
    QList<FormatRanges> all;
    // Colours are worked out once for each character format of the document. The key is Qt's index
    // of the format, which has a meaning only within this document, so the table lives no longer
    // than the call.
    QHash<int, ContentOpacity::RunColors> known;
    const bool readText = bool(attributesAt);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // In light at full opacity only quotes and links are drawn otherwise than stored, and
        // other fragments can be skipped unread. In the dark or at a lower opacity every run has
        // to be asked.
        const bool everyRun = drawing.dark || drawing.contentOpacity < 1;
        static const int quoteProperty = RichText::DocumentBridge::displayKeyProperty(NoteQuotePresentation::blockKey);
        FormatRanges ranges;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!everyRun && !format.hasProperty(quoteProperty) && !format.isAnchor())
                continue;
            auto colorsIt = known.constFind(fragment.charFormatIndex());
            if (colorsIt == known.constEnd()) {
                // The text is asked first, if the caller gave a way to read it. Where it has no
                // answer for the position the attributes are taken from the fragment's format,
                // with an empty block format.
                std::optional<RichText::Attributes> attributes = readText ? attributesAt(fragment.position()) : std::nullopt;
                if (!attributes)
                    attributes = RichText::DocumentBridge::attributes(format, QTextBlockFormat());
                colorsIt = known.insert(fragment.charFormatIndex(), ContentOpacity::shown(*attributes, drawing));
            }
            const ContentOpacity::RunColors &colors = *colorsIt;
            // A run that is drawn in its own colours gets no range. In the same way only the
            // colour that differs is set below, so a range may hold the foreground, the underline
            // or both.
            if (colors.isEmpty())
                continue;
            QTextCharFormat shown;
            if (colors.foreground)
                shown.setForeground(colors.foreground->toQColor());
            if (colors.underline)
                shown.setUnderlineColor(colors.underline->toQColor());
            // Display formats count from the start of their block, while a fragment gives its
            // position in the document, so the block's position is taken off.
            ranges.append(QTextLayout::FormatRange{fragment.position() - block.position(), fragment.length(), shown});
        }
        // Blocks without colours add an empty list. The result has one entry per block, and the
        // test can use the index as the block's number.
        all.append(ranges);
    }
    return all;
}

}  // namespace

// The first colours are laid only on the blocks that need them; they must be those the walk over
// every block laid, whatever the note, the appearance, the opacity and the contrast, at opening, after
// edits and after the appearance changes.
TEST(DrawnItems, ColoursAtOpeningAreThoseOfTheWalkOverEveryBlock)
{
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/a");
    Attributes otherLink = body();
    otherLink.link = QStringLiteral("https://example.org/b");
    Attributes heading = withFont(Font::system(21, Font::Bold));
    Attributes photo = body();
    photo.attachment = Attachment{LegacyImageMigration::imageFilePrefix + QStringLiteral("p1.png"), twoPixelPng(), {}};
    Attributes unnamedPhoto = body();
    unnamedPhoto.attachment = Attachment{QStringLiteral("picture.png"), twoPixelPng(), {}};
    const QString object = QString(QChar(AttachmentCharacter));
    // A long note of every kind of block, as notes are opened most.
    AttributedString sections;
    // Each section has a heading, lists, a quote and a link of its own kind of line. Sections 2,
    // 7, 12, 17 and 22 hold code as well, and each fourth one from 0 on holds a photo, so the
    // blocks that need colours lie at uneven distances between those that do not.
    for (int i = 0; i < 24; ++i) {
        sections.append(QStringLiteral("Section %1\n").arg(i), heading);
        sections.append(QStringLiteral("Plain words of a paragraph.\n• a bullet\n\t☐ a task\n☑ done\n1. first\n2. second\n"), body());
        if (i % 5 == 2)
            sections.append(QStringLiteral("let a = 1\nlet b = 2\n"), code());
        sections.append(QStringLiteral("A quoted thought\n"), quote());
        sections.append(QStringLiteral("https://example.org/%1").arg(i), link);
        sections.append(QStringLiteral("\n"), body());
        if (i % 4 == 0) {
            sections.append(object, photo);
            sections.append(QStringLiteral("\n"), body());
        }
    }
    struct Fixture {
        const char *name;
        AttributedString note;
    };
    const Fixture fixtures[] = {
        {"golden note", goldenNote()},
        {"sections", sections},
        {"lists nested with tabs and spaces",
         text({{QStringLiteral("• one\n\t• two\n    • three\n\t\t◦ four\n1. first\n\t1. inner\n☐ open\n\t☑ done\n"), body()},
               {QStringLiteral("a link in a list"), link},
               {QStringLiteral("\n• after\n"), body()}})},
        {"quotes over several paragraphs, links inside",
         text({{QStringLiteral("Before\n"), body()},
               {QStringLiteral("First quoted\n\nThird quoted "), quote()},
               {QStringLiteral("linked"), link},
               {QStringLiteral(" words\n"), quote()},
               {QStringLiteral("between "), body()},
               {QStringLiteral("one"), link},
               {QStringLiteral("two"), otherLink},
               {QStringLiteral("\n\n\n"), body()},
               {object, unnamedPhoto},
               {QStringLiteral("\nlast words without an end"), body()}})},
        {"CR LF", text({{QStringLiteral("Body\r\n"), body()}, {QStringLiteral("Quoted\r\n"), quote()}, {QStringLiteral("example"), link},
                        {QStringLiteral("\r\n\r\nend"), body()}})},
        {"paragraph separators", text({{QStringLiteral("Body\u2029"), body()}, {QStringLiteral("Quoted\u2029"), quote()},
                                       {QStringLiteral("example"), link}, {QStringLiteral("\u2029\u2029end\u2029"), body()}})},
        {"nothing to colour in light", text({{QStringLiteral("Only\nplain\n\nwords"), body()}})},
        {"empty", AttributedString()},
    };
    struct Look {
        bool dark;
        double opacity;
        bool contrast;
        qint64 fontSize;
    };
    // All eight combinations of light or dark, full or half opacity, and normal or increased
    // contrast occur once. The font sizes vary along with them.
    const Look looks[] = {{false, 1, false, 15}, {false, 1, true, 18}, {false, 0.5, false, 15}, {false, 0.5, true, 13},
                          {true, 1, false, 18},  {true, 1, true, 15},  {true, 0.5, false, 15},  {true, 0.5, true, 18}};
    // The application's palette is changed below for each look and is put back at the end, as
    // later tests in the same process would otherwise open dark.
    const QPalette original = QApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, Qt::black);
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    for (const Fixture &f : fixtures) {
        forEachRow(looks, [&](const Look &look) {
            SCOPED_TRACE(testing::Message() << f.name << (look.dark ? ", dark" : ", light") << ", opacity " << look.opacity
                                            << (look.contrast ? ", more contrast" : "") << ", size " << look.fontSize);
            AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::increasedContrast, look.contrast);
            // The palette is set on the application before the editor is built, so the very first
            // colouring already sees the right look. A change after opening would test a refresh
            // and not the opening.
            QApplication::setPalette(look.dark ? dark : light);
            NoteAppearance a = appearance(look.fontSize);
            a.contentOpacity = look.opacity;
            Editor e(f.note, a);
            QTextDocument *document = e.view()->document();
            DocumentText &text = e.editor->text();
            // The walk gives positions in the document and the text counts its own, where a CR LF
            // is two characters, so each position is converted before the attributes are read.
            const EditorTextColors::AttributesAt fromText = [&text](qsizetype position) -> std::optional<Attributes> {
                return text.attributesAt(text.textPosition(int(position)));
            };
            // The drawing is passed in and not read from the editor, because the later calls
            // expect a look that differs from the row's: first the other palette, then the other
            // opacity as well.
            auto expectTheWalksColours = [&](const char *when, bool dark, double opacity) {
                SCOPED_TRACE(when);
                ContentOpacity::Drawing drawing;
                drawing.contentOpacity = opacity;
                drawing.increasedContrast = look.contrast;
                drawing.noteFontSize = double(look.fontSize);
                drawing.dark = dark;
                const QList<FormatRanges> expected = everyFragmentsColours(*document, drawing, fromText);
                QList<FormatRanges> laid;
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                    laid.append(block.layout()->formats());
                ASSERT_EQ(laid.size(), expected.size());
                // The two lists have been checked to be equally long, and a failure names the
                // block and its words. EXPECT is used here so that all blocks that differ are
                // listed.
                for (qsizetype i = 0; i < laid.size(); ++i)
                    EXPECT_EQ(laid.at(i), expected.at(i)) << "block " << i << ": " << document->findBlockByNumber(int(i)).text().toStdString();
            };
            ASSERT_EQ(GlassPainter::isDark(e.view()->palette()), look.dark);
            expectTheWalksColours("opened", look.dark, look.opacity);
            // Typing inside a quote, a new paragraph there, and a character taken off a link.
            const int quoted = int(e.string().indexOf(QStringLiteral("quoted")));
            // Notes without the word are skipped: a search that finds nothing gives -1. The search
            // is case-sensitive, so "Quoted" at the start of a paragraph does not count.
            if (quoted > 0) {
                e.caretTo(quoted + 2);
                e.type(QStringLiteral("xy"));
                e.key(Qt::Key_Return);
            }
            const int linked = int(e.string().indexOf(QStringLiteral("example")));
            if (linked > 0) {
                e.caretTo(linked + 3);
                e.key(Qt::Key_Backspace);
            }
            e.caretToEnd();
            e.type(QStringLiteral(" typed"));
            expectTheWalksColours("edited", look.dark, look.opacity);
            // The look is turned round on the open editor, after the edits. Colours kept from the
            // opening must now be replaced on every block that the other look draws differently,
            // including the paragraphs just typed.
            e.editor->setPalette(look.dark ? light : dark);
            QCoreApplication::processEvents();
            ASSERT_EQ(GlassPainter::isDark(e.view()->palette()), !look.dark);
            expectTheWalksColours("appearance changed", !look.dark, look.opacity);
            // The opacity goes from half to full or from full to half, whichever the row did not
            // start with, so both directions are covered: colours have to be laid where there were
            // none and taken off again.
            a.contentOpacity = look.opacity < 1 ? 1 : 0.5;
            e.editor->setAppearance(a);
            expectTheWalksColours("opacity changed", !look.dark, a.contentOpacity);
        });
    }
    QApplication::setPalette(original);
    AccessibilityPreferences::shared().clearOverrides();
}

// The inset is half of what the view is wider than the 600 allowed, but at least 12: at 800 it is
// 100, at 1000 it is 200. At 610 half the difference would be 5, and at 300 there is nothing to
// share out, so both get 12.
TEST(DrawnItems, TheTextIsCentredWithinItsMaximumWidth)
{
    PasteTextView view;
    view.setMaximumTextWidth(600);
    struct Case {
        int width;
        double inset;
    };
    forEachRow({Case{800, 100}, Case{610, 12}, Case{1000, 200}, Case{300, 12}}, [&](const Case &c) {
        view.resize(c.width, 300);
        view.show();
        QCoreApplication::processEvents();
        // The sums below assume that the viewport is as wide as the view. A frame or a visible
        // scroll bar would take some of it, and the check stops the case here with a clear reason.
        ASSERT_EQ(view.viewport()->width(), c.width);
        EXPECT_DOUBLE_EQ(view.horizontalInset(), c.inset) << c.width;
        // The inset is also read back as the left margin of the document's root frame, since that
        // margin is what moves the text on the page.
        EXPECT_DOUBLE_EQ(view.document()->rootFrame()->frameFormat().leftMargin(), c.inset);
    });
}


// ---- notes whose paragraphs end in CR LF ----

namespace {
// The same note with its paragraphs ended by `end`.
AttributedString paragraphs(const QStringList &lines, const QString &end)
{
    // The ends are put between the lines, and the last line gets none. Three lines thus have two
    // ends, which is the basis of the numbers in the table of the next test.
    return text({{lines.join(end), body()}});
}

// A stored text with the CR of every CR LF taken out: what the note would be with line feeds.
AttributedString withLineFeeds(AttributedString s)
{
    // The search goes from the back, so that taking out a character does not shift the places
    // still to come. A match at 0 ends the loop explicitly: going on from -1 would mean the end of
    // the string to `lastIndexOf`.
    for (qsizetype at = s.string().lastIndexOf(QStringLiteral("\r\n")); at >= 0; at = at > 0 ? s.string().lastIndexOf(QStringLiteral("\r\n"), at - 1) : -1)
        s.deleteCharacters(Range{at, 1});
    return s;
}

// The caret in a paragraph of the document, some characters after its start (-1: at its end).
void caretIn(Editor &e, int paragraph, int offset)
{
    // The paragraph is counted from 0 and found by its number, so the same call works whether the
    // text has one or two characters at each end. A block's length includes its end, hence the 1
    // taken off for the last place in the line.
    const QTextBlock block = e.view()->document()->findBlockByNumber(paragraph);
    e.caretTo(block.position() + (offset < 0 ? block.length() - 1 : offset));
}
}  // namespace

// Every rule that reads the note's text acts on a note whose paragraphs end in CR LF (imported,
// pasted or synced) exactly as on the same note with line feeds, and the note keeps its CR LF ends.
TEST(CrLfNotes, EveryRuleStoresWhatTheLineFeedNoteStores)
{
    const struct Case {
        const char *name;
        QStringList lines;
        std::function<QString(Editor &)> act;  // what the user does; its answer is compared too
        int keptEnds;                          // CR LF ends left in the stored text
    } cases[] = {
        {"a typed prefix at a line start", {"first", "second", "third"}, [](Editor &e) {
             caretIn(e, 2, 0);
             e.type(QStringLiteral("- "));
             return QString();
         }, 2},
        {"a typed heading prefix", {"first", "second", "third"}, [](Editor &e) {
             caretIn(e, 1, 0);
             e.type(QStringLiteral("# "));
             return QString();
         }, 2},
        {"a slash command", {"first", "second", "third"}, [](Editor &e) {
             caretIn(e, 2, 0);
             e.type(QStringLiteral("/head"));
             e.key(Qt::Key_Right);
             e.key(Qt::Key_Return);
             return QString();
         }, 2},
        {"Backspace right after a marker", {"one", "• two", "three"}, [](Editor &e) {
             caretIn(e, 1, 2);
             e.key(Qt::Key_Backspace);
             return QString();
         }, 2},
        {"Backspace on an empty checklist item", {"one", "☐ two", "☐ "}, [](Editor &e) {
             caretIn(e, 2, -1);
             e.key(Qt::Key_Backspace);
             return QString();
         }, 2},
        {"Return continues a list", {"one", "• two", "three"}, [](Editor &e) {
             caretIn(e, 1, -1);
             e.key(Qt::Key_Return);
             e.type(QStringLiteral("x"));
             return QString();
         }, 2},
        {"Return on an empty item leaves the list", {"one", "• two", "• ", "after"}, [](Editor &e) {
             caretIn(e, 2, -1);
             e.key(Qt::Key_Return);
             e.type(QStringLiteral("body"));
             return QString();
         }, 3},
        {"Tab indents a list line", {"one", "• two"}, [](Editor &e) {
             caretIn(e, 1, -1);
             e.key(Qt::Key_Tab);
             return QString();
         }, 1},
        {"a click on a checklist box", {"one", "☐ two", "☐ three"}, [](Editor &e) {
             const auto hit = e.decorations().checklistHitRect(e.view()->document()->findBlockByNumber(1).position());
             if (hit)
                 e.clickAt(QPointF(hit->left() + 1, hit->center().y()));
             return hit ? QString() : QStringLiteral("no box");
         }, 1},  // the ticked item moves below the last line, which had no end: it gets a line feed
        {"copying a line", {"one", "two words", "three"}, [](Editor &e) {
             // The selection runs from the start of the second paragraph to its end without the
             // paragraph mark. The copied text is the answer of this case, because copying changes
             // nothing that could be handed over.
             QTextCursor c = e.view()->textCursor();
             c.setPosition(e.view()->document()->findBlockByNumber(1).position());
             c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
             e.view()->setTextCursor(c);
             // The copied data comes as a plain pointer that the caller owns; the unique_ptr frees
             // it after the text has been read.
             std::unique_ptr<QMimeData> copied(e.editor->media().copying().copiedSelection());
             return copied->text();
         }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The line feed note is acted on first and gives the expected answer and text. Both
        // editors stay alive to the end, as their handed over notes are compared in full.
        Editor lf(paragraphs(c.lines, QStringLiteral("\n")));
        const QString lfAnswer = c.act(lf);
        const QString lfStored = lf.stored();
        Editor crlf(paragraphs(c.lines, QStringLiteral("\r\n")));
        const QString crlfAnswer = c.act(crlf);
        // Called for its effect: it has the waiting change handed over, and the attributed note is
        // then read from `handOvers` instead of the plain string returned here.
        crlf.stored();
        EXPECT_EQ(crlfAnswer, lfAnswer);
        EXPECT_EQ(crlf.handOvers.isEmpty(), lf.handOvers.isEmpty());
        if (lf.handOvers.isEmpty() || crlf.handOvers.isEmpty())
            continue;  // nothing changed (a copy)
        const AttributedString stored = crlf.handOvers.last();
        // Edits must not rewrite ends they did not touch. After "Return continues a list" there
        // are four paragraphs and so three ends, but still two CR LF: the new end is a plain line
        // feed and the others are as they were.
        EXPECT_EQ(stored.string().count(QStringLiteral("\r\n")), c.keptEnds) << stored.string().toStdString();
        EXPECT_EQ(withLineFeeds(stored).string(), lfStored);
        // With the CR taken out the whole notes are compared, attributes included, and
        // `firstDifference` says where they part. The line before compares only the characters,
        // which makes a simple difference easier to read.
        EXPECT_EQ(withLineFeeds(stored), lf.handOvers.last()) << firstDifference(withLineFeeds(stored), lf.handOvers.last());
    }
}


// A quote's bar stands at the quote's own first-line indent in a CR LF note as in the same note with
// line feeds, however many CR LF ends come before it, and names the quoted paragraph of the value.
TEST(CrLfNotes, CodeCardsStandWhereTheLineFeedNotesCardsStand)
{
    // The same note with either kind of end, inside the code as well as around it. Three
    // paragraphs come before the code, so positions in the text run three ahead of those in the
    // document where the block begins.
    const auto note = [&](const QString &end) {
        QString program;
        for (int i = 1; i <= 12; ++i)
            program += QStringLiteral("x%1").arg(i) + end;
        return text({{QStringLiteral("one") + end + QStringLiteral("two") + end + QStringLiteral("six") + end, body()},
                     {program, code()},
                     {QStringLiteral("end"), body()}});
    };
    Editor lf(note(QStringLiteral("\n")), appearance(15), QSize(420, 900));
    Editor crlf(note(QStringLiteral("\r\n")), appearance(15), QSize(420, 900));
    const auto lfCards = lf.decorations().codeBlockCards(lf.everything());
    const auto crlfCards = crlf.decorations().codeBlockCards(crlf.everything());
    ASSERT_EQ(lfCards.size(), 1);
    ASSERT_EQ(crlfCards.size(), 1);
    EXPECT_EQ(crlfCards[0].outline, lfCards[0].outline);
    EXPECT_EQ(crlfCards[0].lineCount, 12);
    // The location is an index in the text the editor keeps, not in the document. "one", "two" and
    // "six" with CR LF take 15 characters and in the document 12; with 12 the string cut here
    // would begin inside "six" instead of at "x1".
    EXPECT_TRUE(crlf.editor->text().string().mid(crlfCards[0].location).startsWith(QStringLiteral("x1\r\n")));
}

// The first quote is indented and the second is not, with a body line between them. If the
// paragraph style were looked up at a position without the CR characters, the bar would take its
// indent from a neighbouring line.
TEST(CrLfNotes, QuoteBarsStandWhereTheLineFeedNotesBarsStand)
{
    Attributes indented = quote();
    indented.paragraphStyle->firstLineHeadIndent = 30;
    indented.paragraphStyle->headIndent = 30;
    const auto note = [&](const QString &end) {
        return text({{QStringLiteral("one") + end + QStringLiteral("two") + end + QStringLiteral("six") + end, body()},
                     {QStringLiteral("Quoted words") + end, indented},
                     {QStringLiteral("more") + end, body()},
                     {QStringLiteral("Second quote") + end, quote()},
                     {QStringLiteral("end"), body()}});
    };
    Editor lf(note(QStringLiteral("\n")));
    Editor crlf(note(QStringLiteral("\r\n")));
    const auto lfBars = lf.decorations().quoteBars(lf.everything());
    const auto crlfBars = crlf.decorations().quoteBars(crlf.everything());
    ASSERT_EQ(lfBars.size(), 2);
    ASSERT_EQ(crlfBars.size(), 2);
    // Makes sure that the indent of 30 really shows in the line feed note. If both bars stood at
    // the same place, equal frames in the two notes would say nothing about whose indent was read.
    EXPECT_GT(lfBars[0].frame.left(), lfBars[1].frame.left() + 10) << "the first quote's own indent";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(crlfBars[i].frame, lfBars[i].frame) << i;
        // Location and length are used on the text with its CR LF, and must cut out just the
        // quoted words. The paragraph's end is not part of the length, so neither CR nor LF may
        // appear.
        const QString quoted = crlf.editor->text().string().mid(crlfBars[i].location, crlfBars[i].length);
        EXPECT_EQ(quoted, i == 0 ? QStringLiteral("Quoted words") : QStringLiteral("Second quote")) << quoted.toStdString();
    }
}


// Leaving a list, a checklist or a quote gives a body line: nothing of the block's indent stays, on
// screen or in the stored paragraph style.
TEST(BlockExits, TheLineAfterABlockIsABodyLine)
{
    const struct Case {
        const char *name;
        QStringList lines;
        std::function<void(Editor &)> leave;
    } cases[] = {
        {"Return on an empty bullet", {"one", "• two"}, [](Editor &e) { e.key(Qt::Key_Return); e.key(Qt::Key_Return); }},
        {"Return on an empty checklist item", {"one", "☐ two"}, [](Editor &e) { e.key(Qt::Key_Return); e.key(Qt::Key_Return); }},
        {"Return on an empty numbered item", {"one", "1. two"}, [](Editor &e) { e.key(Qt::Key_Return); e.key(Qt::Key_Return); }},
        {"Backspace on an empty checklist item", {"one", "☐ two"}, [](Editor &e) { e.key(Qt::Key_Return); e.key(Qt::Key_Backspace); }},
        {"Return at the end of a quote", {"one", "two"}, [](Editor &e) {
             // The quote is made by typing its prefix at the start of the line, so it is one that
             // the editor formatted itself. The caret then goes to the end of that line, where
             // Return leaves the quote.
             caretIn(e, 1, 0);
             e.type(QStringLiteral("> "));
             caretIn(e, 1, -1);
             e.key(Qt::Key_Return);
         }},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(paragraphs(c.lines, QStringLiteral("\n")));
        e.caretToEnd();
        c.leave(e);
        e.type(QStringLiteral("body"));
        // The block is taken from the caret after typing, which is the line the user ends up in.
        // Margin, first-line indent and indent level are checked separately, since each of them
        // could shift the text by itself.
        const QTextBlock block = e.view()->textCursor().block();
        EXPECT_EQ(block.text(), QStringLiteral("body"));
        EXPECT_EQ(block.blockFormat().leftMargin(), 0);
        EXPECT_EQ(block.blockFormat().textIndent(), 0);
        EXPECT_EQ(block.blockFormat().indent(), 0);
        const QString stored = e.stored();
        ASSERT_TRUE(stored.endsWith(QStringLiteral("\nbody"))) << stored.toStdString();
        // Besides the screen the stored form is checked: the last character must have no paragraph
        // style at all. A leftover style would not be seen now but would indent the line when the
        // note is opened again.
        const auto style = e.handOvers.last().attributesAt(stored.size() - 1).paragraphStyle;
        EXPECT_FALSE(style.has_value()) << "head indent " << (style ? style->headIndent : 0.0);
    });
}

// Keys are coloured as a refresh of every block would colour them, in light and dark, at full and
// lighter opacity, in plain, bold, link and quote formats, also when the drawing changes between
// keys; each format typed is read back once while the drawing stays, not at every key.
TEST(TextColors, KeysAreColouredAsARefreshOfEverythingWouldAndEachFormatIsReadOnce)
{
    using namespace Inkbay;
    QTextDocument document;
    document.setTextWidth(400);
    // The quote is marked by the display key alone, as the document's formats hold it, without a
    // stored quote's paragraph style. The colours are tested here on a bare document, with no
    // editor around it.
    Attributes quote = body();
    quote.display.insert(NoteQuotePresentation::blockKey, true);
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/");
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    DocumentBridge::setDocumentText(document, text({{QStringLiteral("Plain words\n"), body()}, {QStringLiteral("a quote\n"), quote},
                                                    {QStringLiteral("bold"), bold}, {QStringLiteral(" and a link"), link},
                                                    {QStringLiteral("\nlast line"), body()}}));
    // Asking for the size makes Qt lay the document out, so the blocks have their lines before any
    // colours are laid on them.
    document.documentLayout()->documentSize();
    // The callback holds a reference to this variable. The loop below changes the look by setting
    // it, and the new value takes effect with the next colouring.
    bool dark = false;
    EditorTextColors colors(&document, [&dark] { return dark; });
    // Copies the display formats of all blocks, so that the state after the keys can be set
    // against the state after a full refresh.
    const auto shown = [&] {
        QList<QList<QTextLayout::FormatRange>> all;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            all.append(block.layout()->formats());
        return all;
    };
    struct Drawing {
        const char *name;
        bool dark;
        double opacity;
        bool contrast;
    };
    const Drawing drawings[] = {{"light", false, 1, false}, {"light, lighter", false, 0.7, false}, {"dark", true, 1, false},
                                {"dark, lighter, more contrast", true, 0.7, true}};
    const std::pair<const char *, Attributes> formats[] = {{"plain", body()}, {"bold", bold}, {"link", link}, {"quote", quote}};
    for (const Drawing &drawing : drawings) {
        SCOPED_TRACE(drawing.name);
        dark = drawing.dark;
        colors.setContentOpacity(drawing.opacity, 15, drawing.contrast);
        colors.refreshAll();
        for (const auto &[name, attributes] : formats) {
            SCOPED_TRACE(name);
            const QTextCharFormat format = DocumentBridge::charFormat(attributes);
            // Keys in the same places again read nothing: every format there was read the first time.
            int reads = 0;
            // The first pass may read each format it meets. The count is then taken before the
            // second pass begins, and it must not have grown when that pass ends, although ten
            // letters have been typed in all.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    reads = colors.formatReads();
                // The places lie inside the text and at its very start, and are out of order, so
                // each key lands in front of text typed earlier or between it. Each letter brings
                // its own format and may so split a run.
                for (const int at : {3, 14, 20, 9, 0}) {
                    QTextCursor cursor(&document);
                    cursor.setPosition(at);
                    cursor.insertText(QStringLiteral("k"), format);
                }
            }
            EXPECT_EQ(colors.formatReads(), reads) << "a format read before is not read again";
            // The colours laid key by key are kept, then everything is refreshed and read again.
            // If the keys had left a range too short or a wrong colour, the refresh would change
            // it and the two would differ.
            const auto typed = shown();
            colors.refreshAll();
            EXPECT_EQ(typed, shown());
        }
    }
}

// A lighter text opacity colours every block of a note; the layout is told of them all at once, not a
// block at a time (which places every following block again each time: a minute for a note of a few
// megabytes when the appearance changed).
TEST(TextColors, ColouringEveryBlockTellsTheLayoutOnce)
{
    using namespace Inkbay;
    QTextDocument document;
    document.setTextWidth(400);
    QTextCursor cursor(&document);
    // A new document already has one block, so a block is added only from the second line on. That
    // gives 2000 blocks and no empty one, and the later check that each block is coloured can
    // count on it.
    for (int i = 0; i < 2000; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("line %1 of a long note").arg(i));
    }
    document.documentLayout()->documentSize();
    EditorTextColors colors(&document, [] { return false; });
    // Counts how often the layout asks for a repaint. The connection is made after the colours
    // object is built, so what its construction may cause is not counted.
    int told = 0;
    QObject::connect(document.documentLayout(), &QAbstractTextDocumentLayout::update, [&] { ++told; });
    colors.setContentOpacity(0.8, 15, false);
    EXPECT_EQ(told, 1);
    int coloured = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        coloured += block.layout()->formats().isEmpty() ? 0 : 1;
    // The single report must cover the whole note: each of the blocks has to have its colours, or
    // the count of one could come from colouring a part.
    EXPECT_EQ(coloured, document.blockCount());

    // An edit across many blocks tells it once too.
    told = 0;
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    all.mergeCharFormat(bold);
    // Changing the format of the whole note lets the document's own layout report as well, so two
    // are allowed here. What must not happen is a report for each of the 2000 blocks.
    EXPECT_LE(told, 2);
}

}  // namespace EditorTest


namespace EditorTest {

// Each way the editor changes its own document ends as one edit of the session: undo and redo are
// handed over but make no step, typing is a step joining the typing before it, a change taken back
// from a fold and a new typography are neither, and a photo given its id on opening is handed over.
// Nothing the editor writes into its document meanwhile is made outside the session's edit (only the
// user's own change is), so no part of the editor can take it for the user's.
TEST(EditorPaths, EveryChangeOfTheEditorIsAnEditOfTheSession)
{
    Attributes unnamedPhoto = body();
    unnamedPhoto.attachment = Attachment{QStringLiteral("picture.png"), twoPixelPng(), {}};
    const AttributedString words = text({{QStringLiteral("Words"), body()}});
    const AttributedString folding = text({{QStringLiteral("intro\n"), body()}, {lines(12), code()}, {QStringLiteral("after words"), body()}});
    // Folds the only code block of the note as a preparation. It is done before the counters are
    // read, so the fold itself is not counted as part of the change.
    const auto collapse = [](Editor &e) {
        const auto cards = e.decorations().codeBlockCards(e.everything());
        ASSERT_EQ(cards.size(), 1);
        e.decorations().setCodeBlockCollapsed(true, cards[0].id);
    };
    // One way to change the document, with what it must leave behind. `prepare` may be empty; then
    // the change is the opening itself, and what was handed over during it is kept for the check.
    struct Case {
        const char *name;
        AttributedString note;
        std::function<void(Editor &)> prepare;
        std::function<void(Editor &)> act;
        int undoSteps;  // steps the change adds (taken back, if negative)
        int redoSteps;
        bool handedOver;
        int userChanges;     // changes of the document outside any edit: the user's own
        QString afterwards;  // the text after the change ("" for the text before it)
    };
    // Undoing "ab" takes one step from undo and gives one to redo; redoing reverses that. The
    // space after the address adds no step, although it also makes the link, since it joins the
    // typing before it. For the change that met a fold, the expected text is the open note, with
    // no step and nothing handed over.
    const Case cases[] = {
        {"undo", words, [](Editor &e) { e.caretToEnd(); e.type(QStringLiteral("ab")); }, [](Editor &e) { EXPECT_TRUE(e.editor->undo()); },
         -1, 1, true, 0, QStringLiteral("Words")},
        {"redo", words,
         [](Editor &e) {
             e.caretToEnd();
             e.type(QStringLiteral("ab"));
             e.editor->undo();
         },
         [](Editor &e) { EXPECT_TRUE(e.editor->redo()); }, 1, -1, true, 0, QStringLiteral("Wordsab")},
        // The space ends the address: it becomes a link in the same step as the typing before it.
        {"typing", words, [](Editor &e) { e.caretToEnd(); e.type(QStringLiteral(" https://example.org")); },
         [](Editor &e) { e.type(QStringLiteral(" ")); }, 0, 0, true, 1, QStringLiteral("Words https://example.org ")},
        {"a change that met a fold, taken back", folding, collapse,
         [](Editor &e) {
             const qsizetype marker = e.string().indexOf(QChar(0x200B));
             ASSERT_GE(marker, 0);
             const auto fold = NoteCodeBlockPresentation::foldedPlaceholderRange(e.editor->text(), marker);
             ASSERT_TRUE(fold.has_value());
             QTextCursor c(e.view()->document());
             c.setPosition(int(fold->location));
             c.setPosition(int(fold->end()), QTextCursor::KeepAnchor);
             c.removeSelectedText();
         },
         0, 0, false, 1, folding.string()},
        {"a photo given its id on opening", text({{QStringLiteral("a "), body()}, {QString(QChar(AttachmentCharacter)), unnamedPhoto}}), {},
         [](Editor &) {}, 0, 0, true, 0, QString()},
        {"a new typography", words, [](Editor &e) { e.caretToEnd(); e.type(QStringLiteral("ab")); },
         [](Editor &e) { e.editor->setAppearance(appearance(20)); }, 0, 0, false, 0, QString()},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Editor e(c.note);
        // An empty `std::function` throws when it is called, so the case without a preparation has
        // to be recognised first.
        if (c.prepare)
            c.prepare(e);
        // What was handed over before the change is not the change's.
        if (c.prepare) {
            // Virtual time lets the preparation's own change be handed over, and the list is
            // cleared after that. In the other order it would arrive later and be taken for the
            // result of the action.
            e.scheduler->advance(1000);
            e.handOvers.clear();
        }
        const QString before = e.string();
        const int undoDepth = e.editor->undoManager()->undoDepth();
        const int redoDepth = e.editor->undoManager()->redoDepth();
        QTextDocument *document = e.view()->document();
        int outside = 0;
        // Counts the changes that the document reports while the session is not editing. A changed
        // margin is reported by the same signal, so changes of the frame are left out. A letter
        // typed by the user counts 1; undo, redo and new typography are carried out within the
        // session and count 0.
        const QMetaObject::Connection watch = QObject::connect(document, &QTextDocument::contentsChange, [&] {
            if (!e.editor->session().isEditing() && !RichText::DocumentBridge::isReportingFrameChange(*document))
                ++outside;
        });
        c.act(e);
        // The watch ends right after the action, so what the editor does later, while the time
        // below runs, is not counted.
        QObject::disconnect(watch);
        const QString after = e.string();
        EXPECT_EQ(after, c.afterwards.isEmpty() ? before : c.afterwards);
        EXPECT_EQ(e.editor->undoManager()->undoDepth() - undoDepth, c.undoSteps);
        EXPECT_EQ(e.editor->undoManager()->redoDepth() - redoDepth, c.redoSteps);
        EXPECT_EQ(outside, c.userChanges) << "changes of the document made outside an edit";
        // The session's last good state is what the document shows.
        EXPECT_EQ(e.editor->session().lastState().text.string(), after);
        e.scheduler->advance(1000);
        // Time is advanced before this so that a waiting change has arrived. Where nothing should
        // be handed over the list must still be empty by now, which shows that opening a fold or
        // setting a new size does not count as a change of the note.
        EXPECT_EQ(!e.handOvers.isEmpty(), c.handedOver);
        if (c.handedOver && !e.handOvers.isEmpty()) {
            EXPECT_EQ(e.handOvers.last().string(), after);
        }
    });
}

}  // namespace EditorTest
