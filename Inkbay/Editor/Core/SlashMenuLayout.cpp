/*
 * Computes the geometry of the slash command menu and the text and key rules that drive it,
 * without painting or editing anything itself. make lays out header, separator and rows in
 * unscrolled content coordinates and sets both the content height and the visible height; the
 * scroll, indicator and hit-testing methods derive their answers from those two and the selected
 * row, so no scroll position is stored. The SlashMenuRules functions work on plain text and caret
 * positions: one finds the slash that opens a menu, others follow its query, map keys to actions
 * and size the removal.
 */
#include "Inkbay/Editor/Core/SlashMenuLayout.h"

#include "Inkbay/Design/PopupPlacement.h"

#include <Qt>

#include <algorithm>

namespace Inkbay {

namespace {
constexpr double mainHeaderHeight = 16;  // 5 above the 11 pt caption
constexpr double backHeaderHeight = 30;  // 5 above a 25 high back button
constexpr double separatorHeight = 11;   // 5, the line, 5

QString headingGlyph(NoteBlockCommand command)
{
    switch (command) {
    case NoteBlockCommand::heading1: return QStringLiteral("H1");
    case NoteBlockCommand::heading2: return QStringLiteral("H2");
    case NoteBlockCommand::heading3: return QStringLiteral("H3");
    default: return QString();
    }
}
}  // namespace

// The 44 on a subpage exceeds the main page's 30 by 14, the difference between the two header
// heights. Only the main page has an empty state, a minimum of 78 and a cap; a subpage grows with
// its count.
double SlashMenuLayout::popoverHeight(Page page, qsizetype count)
{
    const double n = double(count);
    if (page != Page::main)
        return n * rowPitch + 44;
    if (count == 0)
        return emptyHeight;
    return std::min(std::max(n * rowPitch + 30, 78.0), maximumHeight);
}

// A selected value outside the choices marks no row, and scrollOffset then stays at 0.
SlashMenuLayout SlashMenuLayout::make(Page page, const QString &query, const QList<NoteBlockCommand> &choices, int selected)
{
    SlashMenuLayout layout;
    layout.page = page;
    layout.headerIsBackButton = page != Page::main;
    layout.headerText = page == Page::main ? QStringLiteral("Turn into")
                        : page == Page::headings ? QStringLiteral("Heading size")
                                                 : QStringLiteral("List type");
    const double headerHeight = page == Page::main ? mainHeaderHeight : backHeaderHeight;
    layout.header = QRectF(padding + 10, padding + 5, menuWidth - 2 * padding - 20, headerHeight - 5);
    double y = padding + headerHeight + spacing;
    const double rowWidth = menuWidth - 2 * padding;
    if (choices.isEmpty()) {
        layout.isEmpty = true;
        layout.emptyState = QRectF(padding + 10, y + 8, rowWidth - 20, 44);
        // The empty state takes 60: 8 above, 44 for its box, 8 below.
        y += 60;
    }
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const NoteBlockCommand command = choices[i];
        // The line sets copyMode apart only in the unfiltered main list; a query drops it and its
        // height.
        if (page == Page::main && query.isEmpty() && command == NoteBlockCommand::copyMode) {
            layout.separator = QRectF(padding + 10, y + 5, rowWidth - 20, 1);
            y += separatorHeight + spacing;
        }
        Row row;
        row.command = command;
        row.frame = QRectF(padding, y, rowWidth, rowHeight);
        row.selected = i == selected;
        row.showsDisclosure = page == Page::main && (command == NoteBlockCommand::heading || command == NoteBlockCommand::list);
        row.glyph = headingGlyph(command);
        row.symbol = NoteBlockCommands::symbol(command);
        row.title = NoteBlockCommands::title(command);
        row.hint = NoteBlockCommands::hint(command);
        row.titleSize = command == NoteBlockCommand::heading1 ? 14.26 : 13;
        // Inside: 10 at the sides, 5 above and below; the 22 wide glyph, 10, the texts, the chevron.
        const QRectF content = row.frame.adjusted(10, 5, -10, -5);
        row.glyphFrame = QRectF(content.left(), content.top(), 22, content.height());
        const double textLeft = row.glyphFrame.right() + 10;
        // A row with a chevron gives up 16 of its text width: the chevron's 10 and a gap of 6.
        const double textWidth = content.right() - textLeft - (row.showsDisclosure ? 16 : 0);
        row.titleFrame = QRectF(textLeft, content.top(), textWidth, 18);
        row.hintFrame = QRectF(textLeft, content.top() + 19, textWidth, 14);
        if (row.showsDisclosure)
            row.disclosureFrame = QRectF(content.right() - 10, content.center().y() - 5, 10, 10);
        layout.rows.append(row);
        y += rowPitch;
    }
    // Each row advances y by a full pitch, so the gap after the last one is taken off again before
    // the bottom padding. This height is measured from the layout, while the visible one below
    // comes from the row count alone.
    layout.contentHeight = (choices.isEmpty() ? y : y - spacing) + padding;
    layout.height = popoverHeight(page, choices.size());
    return layout;
}

// Derived afresh from the selection: 0 while everything fits, nothing is selected or the selected
// row already shows. With height 300 and a selected bottom of 420 including padding, it takes the
// first row whose top less the spacing is at least 120.
double SlashMenuLayout::scrollOffset() const
{
    if (contentHeight <= height)
        return 0;
    for (const Row &row : rows) {
        if (!row.selected)
            continue;
        const double bottom = row.frame.bottom() + padding;
        if (bottom <= height)
            return 0;
        // The first row that, put at the top, leaves the selected one in view.
        // The row above it ends exactly at the menu's top edge: nothing of it shows.
        for (const Row &top : rows)
            if (bottom - (top.frame.top() - spacing) <= height)
                return top.frame.top() - spacing;
        // Reached when not even the selected row at the top fits with its padding; its top edge
        // then wins over its bottom.
        return row.frame.top() - spacing;
    }
    return 0;
}

bool SlashMenuLayout::continuesBelow() const
{
    return !rows.isEmpty() && rows.last().frame.bottom() + padding - scrollOffset() > height;
}

std::optional<SlashMenuLayout::ScrollIndicator> SlashMenuLayout::scrollIndicator() const
{
    if (rows.isEmpty() || contentHeight <= height)
        return std::nullopt;
    // In the margin beside the rows, from the first row's top to the bottom margin.
    const double top = rows.first().frame.top();
    // The track is centred in the right margin, and its height stops at 0 when the menu is too
    // short for it.
    const QRectF track(menuWidth - padding / 2 - indicatorWidth / 2, top, indicatorWidth, std::max(0.0, height - padding - top));
    return ScrollIndicator{track, AppDesign::ScrollCue::thumb(track, height, contentHeight, scrollOffset())};
}

QRect SlashMenuLayout::placement(const QRect &line, const QSize &surface, const QRect &panel, const QRect &screen)
{
    // A panel partly off the screen keeps the menu to the part that shows.
    const QRect inside = panel.intersected(screen);
    return PopupPlacement::atLine(line, surface, QMargins(), inside.isEmpty() ? screen : inside).surface;
}

std::optional<qsizetype> SlashMenuLayout::rowAt(const QPointF &point) const
{
    // The point is relative to the visible menu, while the frames are in content coordinates, so
    // the offset is added first. A point in a gap between rows matches none.
    const QPointF p(point.x(), point.y() + scrollOffset());
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].frame.contains(p))
            return i;
    return std::nullopt;
}

bool SlashMenuLayout::backButtonContains(const QPointF &point) const
{
    // The adjustment undoes the insets make gave the header, so the target spans the rows' width
    // and the full 30 of height. It scrolls along with the rows.
    return headerIsBackButton && header.adjusted(-10, -5, 10, 0).contains(QPointF(point.x(), point.y() + scrollOffset()));
}

namespace SlashMenuRules {

namespace {
bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator; }
}  // namespace

// The caret must stand just after the slash, and the slash must begin the text or follow white
// space: "a /" with caret 3 gives 2, "a/" with caret 2 gives nothing.
std::optional<qsizetype> openingSlash(const QString &text, qsizetype caret)
{
    if (caret <= 0 || caret > text.size() || text.at(caret - 1) != u'/')
        return std::nullopt;
    if (caret == 1 || text.at(caret - 2).isSpace() || isLineBreak(text.at(caret - 2)))
        return caret - 1;
    return std::nullopt;
}

namespace {
constexpr qsizetype longestQuery = 30;
}  // namespace

// A result of true ends the menu, a query reports a changed filter, and a default Check means
// nothing changed. For "/hea" with start 0 and caret 4 the query is "hea".
Check check(const QString &text, qsizetype caret, qsizetype start, const QString &currentQuery)
{
    // The bounds come first because the lines after index the text at start; the caret must also
    // be past the slash.
    if (caret < start + 1 || caret > text.size() || start < 0 || start >= text.size())
        return Check{true, std::nullopt};
    if (text.at(start) != u'/')
        return Check{true, std::nullopt};
    const QString query = text.mid(start + 1, caret - start - 1);
    if (query.size() > longestQuery)
        return Check{true, std::nullopt};
    for (const QChar c : query)
        if (c.isSpace() || isLineBreak(c))
            return Check{true, std::nullopt};
    if (query != currentQuery)
        return Check{false, query};
    return Check{};
}

qsizetype readFrom(qsizetype caret, std::optional<qsizetype> start)
{
    // With a menu open, a filter longer than the longest closes it whatever its characters are, and
    // so does a start before the part read.
    const qsizetype from = start ? std::max(*start, caret - longestQuery - 1) : caret - 2;
    return std::clamp<qsizetype>(from, 0, std::max<qsizetype>(caret, 0));
}

// Escape and Left step back from a subpage to the main page; on the main page Escape closes and
// Left passes through. Return closes when nothing is selected.
KeyAction keyAction(int key, SlashCommandMenuModel::Page page, std::optional<NoteBlockCommand> selected)
{
    using Page = SlashCommandMenuModel::Page;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return selected ? KeyAction::apply : KeyAction::close;
    case Qt::Key_Escape: return page == Page::main ? KeyAction::close : KeyAction::mainPage;
    case Qt::Key_Left: return page == Page::main ? KeyAction::pass : KeyAction::mainPage;
    case Qt::Key_Right:
        if (page != Page::main || !selected)
            return KeyAction::pass;
        if (*selected == NoteBlockCommand::list)
            return KeyAction::listsPage;
        if (*selected == NoteBlockCommand::heading)
            return KeyAction::headingsPage;
        return KeyAction::pass;
    case Qt::Key_Down: return KeyAction::down;
    case Qt::Key_Up: return KeyAction::up;
    default: return KeyAction::pass;
    }
}

qsizetype removalLength(qsizetype queryLength, qsizetype textLength, qsizetype start)
{
    // The extra 1 is the slash. The length is cut to the text after start: a query of 3 at start 8
    // in 10 characters removes 2, and a start beyond the end removes 0.
    return std::max<qsizetype>(std::min(queryLength + 1, textLength - start), 0);
}

}  // namespace SlashMenuRules

}  // namespace Inkbay
