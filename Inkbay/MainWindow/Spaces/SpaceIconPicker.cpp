/*
 * Shows the icons a space can take, narrows them by category or search text, and hands the clicked
 * one to a callback. The button opens a popup, the popup's popover builds a picker, and the picker
 * passes sections from SpaceIconPickerRules to the grid. The grid computes a layout when its
 * content or size changes, and both painting and hit testing read that layout. A click travels
 * back the same way, from the grid's chosen through the m_choose of picker and popup to the
 * button, which stores the icon and closes the popup.
 */
#include "Inkbay/MainWindow/Spaces/SpaceIconPicker.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

// ---- Layout ---------------------------------------------------------------------------------------

SpaceIconGridLayout SpaceIconGridLayout::make(const QList<SpaceIconPickerSection> &sections, bool withHeaders, double width)
{
    SpaceIconGridLayout layout;
    // Five columns share what the four gaps leave: a width of 250 gives (250 - 24) / 5 = 45.2 per
    // column, so a 40 wide cell sits 2.6 in from its column's edge. The floor of 10 keeps the
    // width positive before the viewport has a real size; below 224 in all, columns are narrower
    // than a cell and neighbours move closer than 6.
    const double columnWidth = std::max(10.0, (width - (columns - 1) * spacing) / columns);
    double y = 0;
    // Without headers only the first section is laid out, and an empty list gives no cells and a
    // height of 0.
    const int count = withHeaders ? int(sections.size()) : std::min<int>(1, int(sections.size()));
    for (int s = 0; s < count; ++s) {
        if (s > 0)
            y += sectionGap;
        if (withHeaders) {
            layout.headers.append({QRectF(0, y, width, headerHeight), s});
            y += headerHeight + headerGap;
        }
        // An empty section still takes up room: its text area replaces the cells, and the next
        // section starts below it.
        const auto &items = sections[s].items;
        if (items.isEmpty()) {
            layout.emptyTexts.append(QRectF(0, y, width, emptyHeight));
            y += emptyHeight;
            continue;
        }
        // Two units of air above the first row, matched by the 2 added after the last one.
        y += 2;
        for (int i = 0; i < items.size(); ++i) {
            const int column = i % columns;
            const int row = i / columns;
            const double x = column * (columnWidth + spacing) + (columnWidth - cellSide) / 2;
            layout.cells.append({QRectF(x, y + row * (cellSide + spacing), cellSide, cellSide), s, i});
        }
        // Rounds up to whole rows: 7 items give (7 + 4) / 5 = 2 rows, so y grows by 2 * 40 + 1 * 6
        // + 2 = 88. The gap is counted between rows only, hence rows - 1.
        const int rows = int((items.size() + columns - 1) / columns);
        y += rows * cellSide + (rows - 1) * spacing + 2;
    }
    layout.height = y;
    return layout;
}

// ---- Grid -----------------------------------------------------------------------------------------

SpaceIconGrid::SpaceIconGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("iconGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always shown, the viewport's width does not depend on the content's height, so
    // relayout can take the width first and set the scroll range afterwards without the two
    // affecting each other.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, move events come only while a button is held, and hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
}

// Replaces everything shown and starts at the top. Hover and press are indexes into the old
// layout's cells, so they are dropped before they could point at other icons.
void SpaceIconGrid::setContent(QList<SpaceIconPickerSection> sections, bool withHeaders)
{
    m_sections = std::move(sections);
    m_withHeaders = withHeaders;
    m_hovered = m_pressed = -1;
    verticalScrollBar()->setValue(0);
    relayout();
}

void SpaceIconGrid::setSelected(const std::optional<SpaceIcon> &selected)
{
    m_selected = selected;
    viewport()->update();
}

// Rebuilds the layout from m_sections and the viewport's width, then fits the scroll bar to it.
// Pointers from cellAt do not outlive this call. On a resize the cells keep their number and
// order, so hover and press indexes still mean the same icons.
void SpaceIconGrid::relayout()
{
    m_layout = SpaceIconGridLayout::make(m_sections, m_withHeaders, viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(46);
    // The range is the part that does not fit: a content height of 300.5 in a 267 high viewport
    // scrolls by 301 - 267 = 34. Rounding up keeps the last row's edge reachable, and shorter
    // content gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.height)) - viewport()->height()));
    viewport()->update();
}

void SpaceIconGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Adds the scroll offset to turn a viewport point into layout coordinates, then searches the
// sorted cells. Returns null over headers, gaps and empty texts. The pointer refers into m_layout,
// so callers can subtract the start of the cells to get an index.
const SpaceIconGridLayout::Cell *SpaceIconGrid::cellAt(const QPoint &viewportPoint) const
{
    const QPointF p(viewportPoint.x(), viewportPoint.y() + verticalScrollBar()->value());
    // Cells are in reading order, so their tops never decrease.
    auto it = std::lower_bound(m_layout.cells.begin(), m_layout.cells.end(), p.y(),
                               [](const SpaceIconGridLayout::Cell &c, double y) { return c.frame.bottom() < y; });
    // The search stopped at the first cell that does not end above the point. From there only
    // cells of one row can reach it, so the loop looks at five at the most, and at none when the
    // point lies between two rows.
    for (; it != m_layout.cells.end() && it->frame.top() <= p.y(); ++it)
        if (it->frame.contains(p))
            return &*it;
    return nullptr;
}

// Valid only for cells of the current layout, since section and item index into the m_sections it
// was made from.
const SpaceIconPickerItem &SpaceIconGrid::item(const SpaceIconGridLayout::Cell &cell) const
{
    return m_sections[cell.section].items[cell.item];
}

// Works in layout coordinates: the painter moves up by the scroll offset and the exposed rectangle
// moves down by it, so frames can be used and compared as they are.
void SpaceIconGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double offset = verticalScrollBar()->value();
    const QRectF visible = QRectF(event->rect()).translated(0, offset);
    p.translate(0, -offset);
    const QPalette &pal = palette();

    for (const auto &header : m_layout.headers) {
        if (!header.frame.intersects(visible))
            continue;
        QFont title = FontHelper::systemFont(11, QFont::DemiBold);
        p.setFont(title);
        p.setPen(SpacesLook::secondary(pal));
        const QString text = m_sections[header.section].title;
        p.drawText(header.frame, Qt::AlignLeft | Qt::AlignVCenter, text);
        // Measured in the title's font, because the count is drawn 6 to the right of the title's
        // end in a smaller font.
        const double w = QFontMetricsF(title).horizontalAdvance(text);
        p.setFont(FontHelper::systemFont(10, QFont::Medium));
        p.setPen(SpacesLook::tertiary(pal));
        p.drawText(header.frame.adjusted(w + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(m_sections[header.section].items.size()));
    }
    for (const QRectF &empty : m_layout.emptyTexts) {
        if (!empty.intersects(visible))
            continue;
        p.setFont(FontHelper::systemFont(11));
        p.setPen(SpacesLook::secondary(pal));
        p.drawText(empty, Qt::AlignCenter, QStringLiteral("No matching emoji or symbols"));
    }

    int painted = 0;
    // Same search as in cellAt: skip the rows that end above the exposed area, then stop at the
    // first cell that starts below it. The cost of painting follows the visible rows, not the size
    // of the catalogue.
    auto it = std::lower_bound(m_layout.cells.begin(), m_layout.cells.end(), visible.top(),
                               [](const SpaceIconGridLayout::Cell &c, double y) { return c.frame.bottom() < y; });
    for (; it != m_layout.cells.end() && it->frame.top() <= visible.bottom(); ++it) {
        const auto &cell = *it;
        const SpaceIconPickerItem &entry = item(cell);
        const QPainterPath shape = GlassPainter::roundedRect(cell.frame, 9);
        const int index = int(it - m_layout.cells.begin());
        // Compared by icon, not by position, so an emoji listed both in a curated section and in
        // its emoji group is marked in both places.
        if (m_selected == entry.icon)
            p.fillPath(shape, SpacesLook::accent(pal, 0.18));
        // The press tint needs hover too, so it goes away when the pointer is dragged off the
        // pressed cell and comes back when it returns.
        if (index == m_hovered)
            GlassPainter::paintTint(p, shape, pal.color(QPalette::WindowText), index == m_pressed ? SpacesLook::pressTint : SpacesLook::hoverTint);
        SpaceIconGlyph::paint(p, cell.frame, entry.icon, true, 22, pal);
        ++painted;
    }
    m_lastPainted = painted;
}

void SpaceIconGrid::mouseMoveEvent(QMouseEvent *event)
{
    const auto *cell = cellAt(event->position().toPoint());
    const int index = cell ? int(cell - m_layout.cells.data()) : -1;
    // Repaints only when the pointer enters another cell or a gap, not on each move within one
    // cell.
    if (index != m_hovered) {
        m_hovered = index;
        viewport()->update();
    }
}

void SpaceIconGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto *cell = cellAt(event->position().toPoint());
    m_pressed = cell ? int(cell - m_layout.cells.data()) : -1;
    viewport()->update();
}

// A click counts only when press and release hit the same cell; dragging to another cell or into a
// gap cancels it.
void SpaceIconGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto *cell = cellAt(event->position().toPoint());
    const int index = cell ? int(cell - m_layout.cells.data()) : -1;
    const bool click = index >= 0 && index == m_pressed;
    // The press is cleared before the callback runs, because the callback may close the picker or
    // change the content. The cell pointer is still good here, as nothing has laid out the grid
    // again.
    m_pressed = -1;
    viewport()->update();
    if (click && chosen)
        chosen(item(*cell).icon);
}

void SpaceIconGrid::leaveEvent(QEvent *event)
{
    m_hovered = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

// Tooltips are handled here since cells are not widgets and have no tooltip of their own. The help
// event's position is relative to the viewport, which is what cellAt expects. Returning true ends
// the handling, also over a gap, where an open tooltip is hidden.
bool SpaceIconGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto *cell = cellAt(help->pos()))
            QToolTip::showText(help->globalPos(), item(*cell).name, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- Category button ------------------------------------------------------------------------------

class SpaceIconPicker::CategoryButton : public QWidget {
public:
    explicit CategoryButton(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("categoryButton"));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on enter and leave, which the underMouse() tint in paintEvent relies
        // on.
        setAttribute(Qt::WA_Hover);
    }
    void setCategory(SpaceIconPickerCategory category)
    {
        m_category = category;
        const QString title = SpaceIconPickerCategories::title(category);
        setToolTip(title);
        setAccessibleName(QStringLiteral("Category: ") + title);
        // The title's width is part of sizeHint, so the bar's layout has to ask again and give the
        // rest to the search field.
        updateGeometry();
        update();
    }
    // Adds up what paintEvent draws from left to right: margin 9, symbol 12, gap 6, title, gap 6,
    // chevron 9, margin 9. That is 51 plus the title, so a 60 wide title asks for 111, and the cap
    // of 96 limits the button to 147. Change these numbers together with those in paintEvent.
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(FontHelper::systemFont(12, QFont::Medium));
        const double title = std::min(96.0, fm.horizontalAdvance(SpaceIconPickerCategories::title(m_category)));
        return QSize(int(std::ceil(9 + 12 + 6 + title + 6 + 9 + 9)), 28);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath capsule = GlassPainter::capsule(r);
        p.fillPath(capsule, GlassPainter::primary(pal, underMouse() ? 0.12 : 0.07));
        p.setPen(QPen(GlassPainter::primary(pal, 0.07), 1));
        p.drawPath(GlassPainter::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
        const QColor ink = pal.color(QPalette::WindowText);
        double x = 9;
        p.drawPixmap(QPointF(x, (height() - 12) / 2.0),
                     SymbolCatalog::pixmap(SpaceIconPickerCategories::symbol(m_category), 12, ink, devicePixelRatioF()));
        x += 12 + 6;
        const QFont font = FontHelper::systemFont(12, QFont::Medium);
        p.setFont(font);
        p.setPen(ink);
        // What is left after the chevron's side (6 + 9 + 9) is taken off; a title over the cap of
        // sizeHint is cut with an ellipsis here.
        const double titleWidth = width() - x - 6 - 9 - 9;
        const QString title = QFontMetricsF(font).elidedText(SpaceIconPickerCategories::title(m_category), Qt::ElideRight, titleWidth);
        p.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.drawPixmap(QPointF(width() - 9 - 9, (height() - 9) / 2.0), SymbolCatalog::pixmap(QStringLiteral("chevron.down"), 9, ink, devicePixelRatioF()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the button cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }

private:
    SpaceIconPickerCategory m_category = SpaceIconPickerCategory::all;
};

// ---- Search bar -----------------------------------------------------------------------------------

namespace {
// Paints only the glass behind the search row; the picker puts the layout and the children into
// it.
class SearchBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        GlassPainter::paint(p, GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12),
                            GlassPainter::look(GlassEnvironment::current(), false), palette());
    }
};
}  // namespace

// ---- Picker ---------------------------------------------------------------------------------------

SpaceIconPicker::SpaceIconPicker(const std::optional<SpaceIcon> &selected,
                                 std::function<void(const std::optional<SpaceIcon> &)> choose, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("spaceIconPicker"));
    // The width is fixed, and so is the grid's height below, so a search with few results does not
    // resize the popover.
    setFixedWidth(int(width));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);

    auto *bar = new SearchBar(this);
    bar->setFixedHeight(42);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 14, SymbolLabel::Tone::secondary, bar));
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("iconSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFrame(false);
    m_search->setFont(FontHelper::systemFont(14));
    m_search->setMinimumWidth(60);
    m_search->setAccessibleName(QStringLiteral("Search emoji and symbols"));
    // Lets the glass of the bar show through the field.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(m_search, 1);
    m_categoryButton = new CategoryButton(bar);
    m_categoryButton->clicked = [this] { toggleCategoryMenu(); };
    row->addWidget(m_categoryButton);
    column->addWidget(bar);

    m_grid = new SpaceIconGrid(this);
    m_grid->setFixedHeight(int(gridHeight));
    // The mark stays on the icon the picker was opened with: a click reports an icon but does not
    // move the mark.
    m_grid->setSelected(selected);
    m_grid->chosen = [this](const SpaceIcon &icon) {
        if (m_choose)
            m_choose(icon);
    };
    column->addWidget(m_grid);

    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The category is set directly rather than through setCategory, so the grid is filled just
    // once, by the refresh at the end. That call must come last, as it reads both the category and
    // the search field.
    m_category = SpaceIconPickerRules::firstCategory(selected);
    m_categoryButton->setCategory(m_category);
    refresh();
}

QWidget *SpaceIconPicker::categoryButton() const { return m_categoryButton; }

QString SpaceIconPicker::query() const { return m_search->text(); }

void SpaceIconPicker::setQuery(const QString &query) { m_search->setText(query); }

// Choosing a category ends a search, since a query would otherwise keep hiding the category's
// content.
void SpaceIconPicker::setCategory(SpaceIconPickerCategory category)
{
    m_category = category;
    m_categoryButton->setCategory(category);
    // Clearing the field would emit textChanged and refresh a first time. With the signal blocked,
    // the explicit call below is the single refresh, and it also covers a field that was already
    // empty, where no signal would come.
    const QSignalBlocker block(m_search);
    m_search->clear();
    refresh();
}

// A query takes precedence over the category and searches everything, not just the chosen
// category. Results go in as one untitled section even when there are none, because the grid shows
// its "No matching" text for an empty section, not for an empty list.
void SpaceIconPicker::refresh()
{
    if (SpaceIconPickerRules::isSearching(m_search->text()))
        m_grid->setContent({{QString(), SpaceIconPickerRules::searchResults(m_search->text())}}, false);
    else
        m_grid->setContent(SpaceIconPickerRules::categoryContent(m_category), true);
}

// Closes the menu if it is showing; otherwise builds a new one, so that the check mark, the bold
// title and the icon colour fit the current category and palette.
void SpaceIconPicker::toggleCategoryMenu()
{
    if (m_menu && m_menu->isVisible()) {
        m_menu->close();
        return;
    }
    // Deletion waits for the event loop, in case the old menu is still delivering a signal. m_menu
    // is a QPointer, so it reads as null if the menu has gone by other means.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("categoryMenu"));
    AppDesign::MenuLook::apply(m_menu);
    m_menu->setMinimumWidth(238);
    const QColor ink = palette().color(QPalette::WindowText);
    for (SpaceIconPickerCategory category : SpaceIconPickerCategories::all()) {
        QAction *action = m_menu->addAction(SymbolCatalog::icon(SpaceIconPickerCategories::symbol(category), ink),
                                            SpaceIconPickerCategories::title(category));
        action->setCheckable(true);
        action->setChecked(category == m_category);
        action->setData(SpaceIconPickerCategories::rawValue(category));
        if (category == m_category) {
            QFont bold = action->font();
            bold.setWeight(QFont::DemiBold);
            action->setFont(bold);
        }
        // The category is captured by value, as the loop variable is gone by the time the action
        // fires.
        connect(action, &QAction::triggered, this, [this, category] { setCategory(category); });
    }
    m_menu->popup(m_categoryButton->mapToGlobal(QPoint(0, m_categoryButton->height() + 4)));
}

// ---- Popup ----------------------------------------------------------------------------------------

SpaceIconPickerPopup::SpaceIconPickerPopup(QWidget *anchor, std::shared_ptr<Scheduler> scheduler)
    : QObject(anchor), m_popover(new Popover(anchor, std::move(scheduler)))
{
    m_popover->setParent(this);
    m_popover->setPreferredEdge(Qt::BottomEdge);
    // Runs when the popover needs its content, not here, so it picks up the m_selected of the
    // latest open. The inner callback likewise looks up m_choose at the time of the click.
    m_popover->setContentFactory([this](double) -> QWidget * {
        return new SpaceIconPicker(m_selected, [this](const std::optional<SpaceIcon> &icon) {
            if (m_choose)
                m_choose(icon);
        });
    });
    connect(m_popover, &PopoverController::presentedChanged, this, [this](bool presented) {
        if (!presented)
            emit closed();
    });
}

// The selection and the callback are stored before the popover is presented, because the content
// factory reads them.
void SpaceIconPickerPopup::open(const std::optional<SpaceIcon> &selected, std::function<void(const std::optional<SpaceIcon> &)> choose)
{
    m_selected = selected;
    m_choose = std::move(choose);
    // A fresh picker for every opening.
    m_popover->setPresentationID(QUuid::createUuid());
    m_popover->setPresented(true);
}

void SpaceIconPickerPopup::close() { m_popover->setPresented(false); }

bool SpaceIconPickerPopup::isOpen() const { return m_popover->isPresented(); }

// Null when the popover has no content or content of another type, so check the result before use.
SpaceIconPicker *SpaceIconPickerPopup::picker() const
{
    return qobject_cast<SpaceIconPicker *>(m_popover->surface().content());
}

// ---- Button of the new-space dialog ---------------------------------------------------------------

SpaceIconPickerButton::SpaceIconPickerButton(QWidget *nameField, QWidget *parent, std::shared_ptr<Scheduler> scheduler)
    : QWidget(parent), m_nameField(nameField), m_popup(new SpaceIconPickerPopup(this, std::move(scheduler)))
{
    setObjectName(QStringLiteral("spaceIconButton"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Choose icon"));
    setAccessibleName(QStringLiteral("Choose icon"));
    setFocusPolicy(Qt::StrongFocus);
}

// Does not emit iconChosen; that signal is kept for choices made in the picker.
void SpaceIconPickerButton::setIcon(const std::optional<SpaceIcon> &icon)
{
    m_icon = icon;
    update();
}

void SpaceIconPickerButton::openPicker()
{
    m_popup->open(m_icon, [this](const std::optional<SpaceIcon> &icon) {
        setIcon(icon);
        m_popup->close();
        // Focus moves after the popup is told to close, so the user can go on to type the name.
        // The field is optional and held in a QPointer, so one that was deleted is skipped.
        if (m_nameField)
            m_nameField->setFocus(Qt::OtherFocusReason);
        emit iconChosen(icon);
    });
}

void SpaceIconPickerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    GlassPainter::paint(p, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
    if (m_hovered)
        GlassPainter::paintTint(p, shape, palette().color(QPalette::WindowText), SpacesLook::hoverTint);
    // Without an icon a faint dot, 9 across, marks the middle of the button.
    if (m_icon) {
        SpaceIconGlyph::paint(p, rect(), *m_icon, true, 22, palette());
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(GlassPainter::primary(palette(), 0.45 * 0.58));
        p.drawEllipse(QRectF(rect()).center(), 4.5, 4.5);
    }
}

void SpaceIconPickerButton::mouseReleaseEvent(QMouseEvent *event)
{
    // As with the category button, a release outside the frame does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPicker();
}

// Hover is kept in a flag for paintEvent, so enter and leave each have to ask for a repaint.
void SpaceIconPickerButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SpaceIconPickerButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

}  // namespace Inkbay::MainWindow
