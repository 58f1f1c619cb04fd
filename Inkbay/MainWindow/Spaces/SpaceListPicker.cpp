/*
 * Builds the switcher as a fixed-size column: a scroll area with one row per space, then the
 * archived and new-space rows between dividers. Rows paint themselves and turn mouse input into
 * calls on the list, which looks up the space, drives the drag state and passes the result to the
 * host's callbacks. The list never reorders or edits its own rows: they mirror the inputs given at
 * construction. Rows read the shared drag state while painting, so the list repaints a row when
 * that state changes. The row widgets and the input spaces are parallel lists matched by index.
 */
#include "Inkbay/MainWindow/Spaces/SpaceListPicker.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace Inkbay::MainWindow {

namespace {

// The divider between rows.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), GlassPainter::primary(palette(), 0.12 * SpaceListPickerLook::dividerOpacity * 2));
    }
};

// A 48-high row on the switcher's row surface: hover and selection tints.
class RowBase : public QWidget {
public:
    explicit RowBase(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(int(SpaceListPickerLook::rowHeight));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Selection wins over hover, so the chosen row gets no hover tint. The shape is inset by 4 at
    // the sides and 3 above and below, which leaves a 42-high surface in a 48-high row and a gap
    // of 6 between neighbouring surfaces.
    void paintSurface(QPainter &p, bool selected)
    {
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(4, 3, -4, -3), 10);
        if (selected)
            p.fillPath(shape, selectionFill());
        else if (underMouse())
            GlassPainter::paintTint(p, shape, palette().color(QPalette::WindowText), SpacesLook::hoverTint);
    }
    // The chosen row stands out from the list as a chosen segment does; its name and marks read on it.
    QColor selectionFill() const { return AppDesign::Colours::selectionFill(AppDesign::Colours::backdrop(this)); }
    // Derived from the fill rather than taken from the palette directly, so the text follows
    // whatever selection colour the backdrop leads to.
    QColor inkOnSelection() const { return AppDesign::Colours::textOnFill(selectionFill(), palette().color(QPalette::WindowText)); }
    // paintSurface reads underMouse() while painting, so entering and leaving must each ask for a
    // repaint or the tint would go stale.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

class SpaceRow final : public RowBase {
public:
    // Created without a parent; the layout of the scrolled widget adopts it. The row keeps its own
    // copy of the space but a plain pointer to the list, which is valid because the list is the
    // row's ancestor.
    SpaceRow(SpaceListPicker *list, const Space &space, bool current, bool last)
        : RowBase(nullptr), m_list(list), m_space(space), m_current(current), m_last(last)
    {
        setObjectName(QStringLiteral("spaceRow-") + space.id.toString(QUuid::WithoutBraces));
        setAccessibleName(space.name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is painted, so surface, divider, icon and name all fade together
        // while this row is the dragged one.
        if (m_list->drag().draggedID == m_space.id)
            p.setOpacity(SpaceListPickerLook::draggedOpacity);
        paintSurface(p, m_current);
        const QPalette &pal = palette();
        // The divider under every row but the last lies inside the row, so the rows fill the list exactly.
        if (!m_last)
            p.fillRect(QRectF(0, height() - 1, width(), 1), GlassPainter::primary(pal, 0.12 * SpaceListPickerLook::dividerOpacity * 2));
        // The cell spans x 16 to 38 and is centred vertically: in a 48-high row it starts at y 11.
        const QRectF iconCell(16, (height() - 26) / 2.0, 22, 26);
        const QColor ink = m_current ? inkOnSelection() : pal.color(QPalette::WindowText);
        if (m_space.icon) {
            SpaceIconGlyph::paint(p, iconCell, *m_space.icon, m_current, 16, pal,
                                  m_current ? std::optional<QColor>(ink) : std::nullopt);
        } else {
            // A space without an icon gets a filled dot 6 across in the middle of the cell, so its
            // name still starts where the others do.
            p.setPen(Qt::NoPen);
            p.setBrush(m_current ? ink : GlassPainter::primary(pal, 0.58 * 0.45));
            p.drawEllipse(iconCell.center(), 3, 3);
        }
        // 38 + 12 puts the name at x 50. In a row 300 wide it may run to 284, or to 261 when the
        // check mark takes its 11 plus a gap of 12.
        const double nameX = iconCell.right() + 12;
        double nameRight = width() - 16;
        if (m_current) {
            // Stroked at a width whose core pixels carry the full colour: a hairline glyph would not show.
            const QRectF box(width() - 16 - 11, (height() - 11) / 2.0, 11, 11);
            QPainterPath check(QPointF(box.left() + 1, box.top() + 6));
            check.lineTo(box.left() + 4.2, box.bottom() - 1.5);
            check.lineTo(box.right() - 0.5, box.top() + 1.5);
            p.strokePath(check, QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            nameRight -= 11 + 12;
        }
        const QFont font = FontHelper::systemFont(14, m_current ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(ink);
        const QRectF nameRect(nameX, 0, nameRight - nameX, height());
        // Elided to the space left over, so a long name ends in an ellipsis instead of running
        // under the check mark.
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(m_space.name, Qt::ElideRight, nameRect.width()));
    }
    // A press only records where it began; whether it is a click or a drag is settled by the moves
    // and the release. Qt keeps sending those to this row even when the pointer leaves it.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_pressed = true;
        m_dragging = false;
        m_press = event->position();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed)
            return;
        const QPointF d = event->position() - m_press;
        // The straight-line distance counts, so a move of 3 across and 4 down measures 5. The
        // threshold applies only until the drag starts: moving back to the press point afterwards
        // does not turn it into a click again.
        if (!m_dragging && std::hypot(d.x(), d.y()) < SpaceListPickerLook::dragDistance)
            return;
        m_dragging = true;
        // Sent on every further move too; the list decides whether the call changes anything.
        m_list->rowDragChanged(m_space.id);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        // Local copies, because the calls below take the id by reference and end in host
        // callbacks. Should a callback destroy this row, the id stays valid, and no member is
        // touched after the call.
        const QUuid id = m_space.id;
        auto *list = m_list;
        if (m_dragging) {
            m_dragging = false;
            // Mapped to the list's coordinates, the same system rowFrames() uses, so the drop
            // point and the frames can be compared.
            list->rowDragEnded(id, mapTo(list, event->position().toPoint()));
        } else if (rect().contains(event->position().toPoint())) {
            // A release outside the row without a drag does nothing, which lets the user cancel a
            // click by sliding off.
            list->rowClicked(id);
        }
    }
    void contextMenuEvent(QContextMenuEvent *event) override { m_list->rowMenu(m_space.id, event->globalPos()); }

private:
    SpaceListPicker *m_list;
    Space m_space;
    bool m_current;
    bool m_last;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_press;
};

// The archived row and the new-space row.
class ActionRow final : public RowBase {
public:
    ActionRow(QWidget *parent, QString symbol, QString text, QFont font, double padding, std::function<void()> action)
        : RowBase(parent), m_symbol(std::move(symbol)), m_text(std::move(text)), m_font(std::move(font)), m_padding(padding),
          m_action(std::move(action))
    {
    }
    void setCount(int count) { m_count = count; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSurface(p, false);
        const QColor ink = palette().color(QPalette::WindowText);
        // A padding of 16 puts the text at 16 + 22 + 12 = 50, level with the space names; the
        // new-space row's 18 puts it at 52.
        const QRectF cell(m_padding, 0, 22, height());
        const int side = 15;
        p.drawPixmap(QPointF(cell.center().x() - side / 2.0, (height() - side) / 2.0),
                     SymbolCatalog::pixmap(m_symbol, side, ink, devicePixelRatioF()));
        p.setFont(m_font);
        p.setPen(ink);
        p.drawText(QRectF(cell.right() + 12, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        // The count starts at 0 and is drawn from 1 up, so a row without setCount and an empty
        // archive both show no number.
        if (m_count >= 1) {
            p.setFont(FontHelper::systemFont(12));
            p.setPen(SpacesLook::secondary(palette()));
            p.drawText(QRectF(0, 0, width() - m_padding, height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(m_count));
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    QString m_symbol;
    QString m_text;
    QFont m_font;
    double m_padding;
    std::function<void()> m_action;
    int m_count = 0;
};

}  // namespace

// Keeps a pointer, so the actions object must outlive the returned callbacks. The initialisers
// follow the order of the struct's fields; rename, archive and remove share one signature, so
// swapping them would still compile.
SpaceListActions SpaceListActions::wiredTo(SpaceActions &actions)
{
    SpaceActions *a = &actions;
    return {[a](const QUuid &id) { a->select(id); },
            [a](const Space &space) { a->rename(space); },
            [a](const Space &space) { a->archive(space); },
            [a](const Space &space) { a->remove(space); },
            [a] { a->showArchived(); },
            [a] { a->create(); },
            [a](const QUuid &id, int index) { a->reorder(id, index); }};
}

// The height comes from the number of spaces at construction and is not computed again here;
// showing a different set of spaces takes a new list.
SpaceListPicker::SpaceListPicker(SpaceSwitcherInputs inputs, SpaceListActions actions, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("spaceListPicker"));
    setFixedSize(int(SpaceListPickerLook::width), int(SpaceListPickerLook::height(int(m_inputs.spaces.size()))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("spaceRows"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Up to five spaces the rows fill the list exactly; more scroll under the fixed rows.
    const bool scrolls = SpaceListPickerLook::height(int(m_inputs.spaces.size())) >= SpaceListPickerLook::maximumHeight;
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    for (qsizetype i = 0; i < m_inputs.spaces.size(); ++i) {
        const Space &space = m_inputs.spaces[i];
        // The last row is told so because it draws no divider of its own: a separate Divider
        // widget follows the scroll area.
        auto *row = new SpaceRow(this, space, m_inputs.selectedSpaceID == space.id, i + 1 == m_inputs.spaces.size());
        rowColumn->addWidget(row);
        // Appended in the order of the input spaces; rowFrames() and row() rely on equal indices
        // in both lists.
        m_rows.append(row);
    }
    // Takes up any spare height, so the rows stay together at the top.
    rowColumn->addStretch(1);
    m_scroll->setWidget(rows);
    // The only item with a stretch factor: it gets the height that the fixed rows and dividers
    // below leave.
    column->addWidget(m_scroll, 1);

    column->addWidget(new Divider(this));
    auto *archived = new ActionRow(this, QStringLiteral("archivebox"), QStringLiteral("Archived spaces"), FontHelper::systemFont(14), 16,
                                   [this] {
                                       if (m_actions.showArchived)
                                           m_actions.showArchived();
                                   });
    archived->setObjectName(QStringLiteral("archivedRow"));
    archived->setAccessibleName(QStringLiteral("Archived spaces"));
    archived->setCount(m_inputs.archivedCount);
    m_archivedRow = archived;
    column->addWidget(archived);
    column->addWidget(new Divider(this));
    auto *create = new ActionRow(this, QStringLiteral("plus"), QStringLiteral("New space\u2026"), FontHelper::systemFont(14, QFont::Medium), 18,
                                 [this] {
                                     if (m_actions.create)
                                         m_actions.create();
                                 });
    create->setObjectName(QStringLiteral("newSpaceRow"));
    create->setAccessibleName(QStringLiteral("Create new space"));
    m_newSpaceRow = create;
    column->addWidget(create);
}

// Positions are worked out on each call, not stored. Scrolled down by 20, the first row reports y
// -20 and a 48-high row after it y 28.
QHash<QUuid, QRectF> SpaceListPicker::rowFrames() const
{
    QHash<QUuid, QRectF> frames;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QWidget *row = m_rows[i];
        frames.insert(m_inputs.spaces[i].id, QRectF(row->mapTo(this, QPoint(0, 0)), row->size()));
    }
    return frames;
}

// Null for an id that is not among the input spaces, so callers check before using the result.
QWidget *SpaceListPicker::row(const QUuid &spaceID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_inputs.spaces[i].id == spaceID)
            return m_rows[i];
    return nullptr;
}

void SpaceListPicker::rowDragChanged(const QUuid &spaceID)
{
    // Moves arrive continuously during a drag; the haptic and the repaint happen only for those
    // where the drag state answers true.
    if (m_drag.change(spaceID)) {
        InteractionHaptics::alignment();
        if (QWidget *r = row(spaceID))
            r->update();
    }
}

void SpaceListPicker::rowDragEnded(const QUuid &spaceID, const QPointF &listLocation)
{
    QList<QUuid> ids;
    for (const Space &space : m_inputs.spaces)
        ids.append(space.id);
    // The ids go in display order together with the current frames, so the drop is judged against
    // what is on screen, scrolling included. The drag ends before the repaint below, which reads
    // the new state.
    const auto target = m_drag.end(spaceID, listLocation, ids, rowFrames());
    if (QWidget *r = row(spaceID))
        r->update();
    // No target means the drop changes nothing: neither the host nor the haptics hear of it.
    if (!target)
        return;
    if (m_actions.reorder)
        m_actions.reorder(spaceID, *target);
    InteractionHaptics::reorderTick();
}

void SpaceListPicker::rowClicked(const QUuid &spaceID)
{
    if (m_actions.select)
        m_actions.select(spaceID);
}

// An id without a matching space opens no menu. The space is found again by id, so the row has to
// pass no more than that.
void SpaceListPicker::rowMenu(const QUuid &spaceID, const QPoint &globalPosition)
{
    std::optional<Space> space;
    for (const Space &candidate : m_inputs.spaces)
        if (candidate.id == spaceID)
            space = candidate;
    if (!space)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("spaceRowMenu"));
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action holds its own copy of the space, since it runs after this method and its locals
    // are gone. Passing the list as context ends the connection with the list.
    menu->addAction(QStringLiteral("Rename space"), this, [this, s = *space] {
        if (m_actions.rename)
            m_actions.rename(s);
    });
    menu->addAction(QStringLiteral("Archive space"), this, [this, s = *space] {
        if (m_actions.archive)
            m_actions.archive(s);
    });
    QAction *remove = menu->addAction(QStringLiteral("Delete space"), this, [this, s = *space] {
        if (m_actions.remove)
            m_actions.remove(s);
    });
    AppDesign::MenuLook::setDestructive(remove);
    AppDesign::MenuLook::apply(menu);
    menu->popup(globalPosition);
}

}  // namespace Inkbay::MainWindow
