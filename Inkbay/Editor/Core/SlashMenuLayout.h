#pragma once

#include "Inkbay/Design/ScrollCue.h"
#include "Inkbay/Editor/Core/NoteBlockCommand.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace Inkbay {

// Where everything of the slash menu goes for one state of its model: the header, one row per choice
// (with the separator above Copy Mode on the unfiltered main page), or the empty state. The menu is
// 244 wide on every page; the popover around it is 260 wide and as high as popoverHeight() says, and
// its list scrolls (by itself, never by the user) so that the highlighted row is always in view.
struct SlashMenuLayout {
    static constexpr double menuWidth = 244;
    static constexpr double popoverWidth = 260;
    static constexpr double rowPitch = 47;
    static constexpr double rowHeight = 43;
    static constexpr double padding = 7;
    static constexpr double spacing = 4;
    static constexpr double maximumHeight = 310;
    static constexpr double emptyHeight = 102;

    using Page = SlashCommandMenuModel::Page;

    struct Row {
        NoteBlockCommand command = NoteBlockCommand::body;
        QRectF frame;            // the row's clickable rounded rectangle, in menu coordinates
        bool selected = false;
        bool showsDisclosure = false;
        QString glyph;           // "H1" … "H3" for headings, empty where a symbol is drawn
        QString symbol;
        QString title;
        QString hint;
        double titleSize = 13;
        QRectF glyphFrame;       // the leading glyph or symbol
        QRectF titleFrame;       // one line each: a title or hint wider than its frame is elided
        QRectF hintFrame;
        std::optional<QRectF> disclosureFrame;
    };

    Page page = Page::main;
    QString headerText;          // "Turn into", "Heading size" or "List type"
    bool headerIsBackButton = false;
    QRectF header;
    std::optional<QRectF> separator;
    QList<Row> rows;
    bool isEmpty = false;
    QRectF emptyState;
    double contentHeight = 0;    // the natural height of everything above
    double height = 0;           // the popover's height for this state

    static SlashMenuLayout make(Page page, const QString &query, const QList<NoteBlockCommand> &choices, int selected);
    // The popover's content height for `count` choices on a page.
    static double popoverHeight(Page page, qsizetype count);
    // How far the rows are scrolled so that the selected one shows in a popover `height` high: by whole
    // rows, so that the top row shown is never cut and nothing of the row above it shows.
    double scrollOffset() const;
    // Whether rows lie below (or above) what shows: the menu then fades out towards that edge, over no
    // more than the edge's own margin so that every row that shows stays readable.
    bool continuesBelow() const;
    bool continuesAbove() const { return scrollOffset() > 0; }
    static constexpr double fadeHeight = 10;
    // The bar at the trailing edge that says more rows follow: its thumb is as long, against the track,
    // as the part of the list that shows, and lies where that part lies. None when every row shows.
    struct ScrollIndicator {
        QRectF track;
        QRectF thumb;
    };
    std::optional<ScrollIndicator> scrollIndicator() const;
    static constexpr double indicatorWidth = AppDesign::ScrollCue::kWidth;
    // Where the menu's visible surface goes (global coordinates) for a "/" on `line`: under the line,
    // above it when it does not fit under it inside the panel, and always inside the panel (the window
    // the note is edited in) and the screen's available area, whatever the caret's place.
    static QRect placement(const QRect &line, const QSize &surface, const QRect &panel, const QRect &screen);
    // The row under a point in menu coordinates (after scrolling), or none.
    std::optional<qsizetype> rowAt(const QPointF &point) const;
    bool backButtonContains(const QPointF &point) const;
};

// The rules of an open slash menu over the note's plain text, as the text view applies them.
namespace SlashMenuRules {

// After a text change with no menu open: the index of a "/" just typed at the start of a line or
// after white space, else none.
std::optional<qsizetype> openingSlash(const QString &text, qsizetype caret);

struct Check {
    bool close = false;
    std::optional<QString> query;  // a new filter when it changed
};
// After a text change with a menu opened at `start`: close, or the filter now typed.
Check check(const QString &text, qsizetype caret, qsizetype start, const QString &currentQuery);

enum class KeyAction { pass, apply, close, mainPage, headingsPage, listsPage, down, up };
// What a key does while the menu shows (`selected` the highlighted command, none when no row is).
KeyAction keyAction(int key, SlashCommandMenuModel::Page page, std::optional<NoteBlockCommand> selected);

// The rules above read only the text between this index and the caret: the two characters before the
// caret with no menu open (`start` none), the "/" and at most as many characters as the longest
// filter with one open. A caller may pass that part alone, with the caret and start shifted by it.
qsizetype readFrom(qsizetype caret, std::optional<qsizetype> start);

// How many characters choosing a command removes: the "/" and the filter, within the text.
qsizetype removalLength(qsizetype queryLength, qsizetype textLength, qsizetype start);

}  // namespace SlashMenuRules

}  // namespace Inkbay
