/*
 * Draws and drives the row of space dots or icons, and builds the footer that holds this row, a
 * suggestion card and a plus button. Store and controller signals end in the footer's refresh,
 * which hands fresh inputs and callbacks to the dots and through them to the model; the model's
 * change callback then measures and repaints. Mouse input runs the other way: the widget tells
 * clicks from drags and passes the outcome to the model. Painting and hit testing share one
 * geometry method, so an item is clickable where it is drawn.
 */
#include "Inkbay/MainWindow/Spaces/SpaceFooter.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace Inkbay::MainWindow {

// ---- Dots -----------------------------------------------------------------------------------------

PaginationDots::PaginationDots(Scheduler &scheduler, QWidget *parent) : QWidget(parent), m_model(scheduler)
{
    setObjectName(QStringLiteral("paginationDots"));
    setFixedHeight(int(PaginationLook::height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set before any items arrive, so that a change the model announces measures the slots again
    // before the repaint is scheduled.
    m_model.changed = [this] {
        relayout();
        update();
    };
}

void PaginationDots::setInputs(const PaginationInputs &inputs, PaginationDotsModel::Actions actions)
{
    // Stored before the model is touched: if the model calls changed while taking the items,
    // relayout already finds the new icons, which decide the cell width.
    m_inputs = inputs;
    m_model.setActions(std::move(actions));
    m_model.setItems(inputs.items, inputs.selected);
    if (inputs.noteMode) {
        setAccessibleName(inputs.accessibilityLabel);
        setAccessibleDescription(inputs.accessibilityHint);
    } else {
        // The same widget serves both modes, so the note texts are cleared here; otherwise they
        // would linger after a return to spaces.
        setAccessibleName(QString());
        setAccessibleDescription(QString());
    }
    // New icons can switch the cell width while the items stay the same, so the slots are measured
    // here whatever the model reported.
    relayout();
    update();
}

// Lays the visible items out in model order as one centred row. If cells were 10 wide and the gap
// 2, three items would take 34, and in a width of 100 the first would start at 33. A row wider
// than the widget starts at a negative x and overflows equally on both sides. With no items the
// gap count is held at 0 and the result is empty.
QHash<QUuid, QRectF> PaginationDots::cellFrames() const
{
    const QList<QUuid> visible = m_model.visibleItems();
    // One icon among the inputs is enough to give all cells the icon width, so a row that mixes
    // icons and dots keeps an even pitch.
    const double cell = m_inputs.icons.isEmpty() ? PaginationLook::dotCellWidth : PaginationLook::iconCellWidth;
    const double total = visible.size() * cell + std::max<qsizetype>(0, visible.size() - 1) * PaginationLook::spacing;
    double x = (width() - total) / 2;
    QHash<QUuid, QRectF> frames;
    for (const QUuid &id : visible) {
        frames.insert(id, QRectF(x, (height() - PaginationLook::height) / 2, cell, PaginationLook::height));
        x += cell + PaginationLook::spacing;
    }
    return frames;
}

void PaginationDots::relayout()
{
    // During a drag the slots stay where the drag began.
    if (!m_model.drag())
        m_model.setMarkerFrames(cellFrames());
}

// The row is centred, so a new width moves its cells and the model needs their new frames.
void PaginationDots::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

QSize PaginationDots::sizeHint() const { return QSize(200, int(PaginationLook::height)); }

void PaginationDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const auto frames = cellFrames();
    const auto &drag = m_model.drag();
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
        const QUuid &id = it.key();
        const bool selected = id == m_model.selected();
        // Set anew for each item, because the painter keeps its opacity between rounds. The
        // dragged item is dimmed in its cell, not drawn under the pointer. The icon painter
        // multiplies its own fading into this value: an unselected icon being dragged ends at 0.55
        // * 0.45, about 0.25.
        p.setOpacity(drag && drag->id == id ? 0.55 : 1.0);
        if (const auto icon = m_inputs.icons.constFind(id); icon != m_inputs.icons.constEnd()) {
            SpaceIconGlyph::paint(p, it.value(), *icon, selected, PaginationLook::iconSize(selected), pal);
            continue;
        }
        const double d = m_model.diameter(id);
        p.setPen(Qt::NoPen);
        p.setBrush(GlassPainter::primary(pal, selected ? 0.65 : 0.17));
        p.drawEllipse(it.value().center(), d / 2, d / 2);
    }
}

// A point outside the cells gives nullopt, which the context menu takes as the empty part of the
// row and the tooltip as a reason to hide.
std::optional<QUuid> PaginationDots::itemAt(const QPointF &point) const
{
    const auto frames = cellFrames();
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it)
        if (it.value().contains(point))
            return it.key();
    return std::nullopt;
}

void PaginationDots::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The stored point doubles as the sign that a left press is under way; moves and releases
    // without it are ignored.
    m_press = event->position();
    m_dragging = false;
}

void PaginationDots::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press)
        return;
    const QPointF d = event->position() - *m_press;
    // A move of (3, 3) is about 4.2 long and still counts as a click, while (3, 4) is exactly 5
    // and starts a drag. Once started, the distance is no longer tested, so moving back to the
    // start does not turn the drag into a click.
    if (!m_dragging && std::hypot(d.x(), d.y()) < 5)
        return;
    m_dragging = true;
    m_model.dragChanged(*m_press, event->position());
}

void PaginationDots::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_press)
        return;
    const QPointF press = *m_press;
    // The press state is cleared before the model is called, since its callbacks can change spaces
    // and bring new inputs to this widget before they return.
    m_press.reset();
    if (m_dragging) {
        m_dragging = false;
        m_model.dragEnded(event->position());
        return;
    }
    // Even a move shorter than the drag threshold can cross into a neighbouring cell, so press and
    // release must hit the same item to count as a click.
    if (const auto id = itemAt(press); id && itemAt(event->position()) == id)
        m_model.click(*id);
}

void PaginationDots::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_inputs.noteMode)
        return;
    auto *menu = new QMenu(this);
    // popup returns at once and the menu lives on, so it has to free itself on closing; otherwise
    // old menus would pile up as children of this widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("paginationMenu"));
    AppDesign::MenuLook::apply(menu);
    if (const auto id = itemAt(event->pos())) {
        for (const auto &item : m_model.menu(*id)) {
            QAction *action = menu->addAction(SymbolCatalog::icon(item.symbol, palette().color(QPalette::WindowText)), item.title);
            action->setEnabled(item.enabled);
            // The id and kind are captured by value because the action fires after this method has
            // returned and its locals are gone.
            connect(action, &QAction::triggered, this, [this, id = *id, kind = item.kind] { m_model.triggerMenu(id, kind); });
        }
    } else {
        menu->addAction(QStringLiteral("New space\u2026"), this, [this] {
            if (newSpaceFromMenu)
                newSpaceFromMenu();
        });
    }
    // A menu that is not shown is not closed either, so the delete-on-close attribute would not
    // free it.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

bool PaginationDots::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto id = itemAt(help->pos());
        // The select action tells whether the dots can be used. The footer passes empty actions in
        // note mode, so no tip appears there. An item without a known name still gets a label,
        // built from its position and an absent name.
        if (id && m_model.actions().select) {
            const auto name = m_inputs.names.constFind(*id);
            QToolTip::showText(help->globalPos(),
                               PaginationLook::dotLabel(name == m_inputs.names.constEnd() ? std::nullopt : std::optional<QString>(*name),
                                                        m_inputs.activeDescription, m_model.position(*id)),
                               this);
        } else {
            // Removes a tip left over from a dot when the pointer now rests beside the cells.
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- Footer ---------------------------------------------------------------------------------------

namespace {

// A symbol button whose hit area, the frame, is larger than the drawn side. Pressable supplies the
// hover flag and the clicked callback. On hover the symbol grows by 8%: the plus goes from 15 to
// 16.2, still well inside its 32 by 28 frame, so it is not clipped.
class GlyphButton final : public Pressable {
public:
    GlyphButton(const QString &symbol, int side, QSize frame, QWidget *parent) : Pressable(parent), m_symbol(symbol), m_side(side)
    {
        setFixedSize(frame);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double scale = m_hovered ? 1.08 : 1.0;
        // The origin moves to the centre before scaling and the pixmap is drawn from minus half
        // its side; that way it grows evenly about the middle instead of drifting away from the
        // corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        const QColor ink = m_hovered ? palette().color(QPalette::WindowText) : SpacesLook::secondary(palette());
        p.drawPixmap(QPointF(-m_side / 2.0, -m_side / 2.0), SymbolCatalog::pixmap(m_symbol, m_side, ink, devicePixelRatioF()));
    }

private:
    QString m_symbol;
    int m_side;
};

class CreateButton final : public QWidget {
public:
    explicit CreateButton(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("suggestionCreate"));
        setAccessibleName(QStringLiteral("Create"));
        setFont(FontHelper::systemFont(11.266666666666667, QFont::Medium));
        // Measured when the suggestion is first laid out, not with the footer: it rarely shows.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> clicked;
    QSize sizeHint() const override
    {
        // Rounded up so that a fractional text width is not cut, then 12 added on each side: a
        // text of 38.3 gives 39 + 24 = 63. The fixed size policy makes the layout use exactly this
        // width.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("Create")))) + 24, 24};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        GlassPainter::paint(p, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Create"));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the button cancels the click, and an unset callback is skipped.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
};

}  // namespace

// The footer keeps a reference to the actions and its button callbacks reach through it, so the
// actions must outlive the footer.
SpaceFooter::SpaceFooter(SpaceActions &actions, Scheduler &scheduler, QWidget *parent) : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("spaceFooter"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 15);
    column->setSpacing(10);

    m_suggestion = new QWidget(this);
    m_suggestion->setObjectName(QStringLiteral("newSpaceSuggestion"));
    auto *card = new QHBoxLayout(m_suggestion);
    card->setContentsMargins(16, 0, 16, 0);
    auto *text = new QLabel(QStringLiteral("Room for another space?"), m_suggestion);
    text->setObjectName(QStringLiteral("suggestionText"));
    text->setFont(AppFontStyles::font(actions.store().appFontStyle(), 11.266666666666667));
    text->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(text, 1);
    auto *create = new CreateButton(m_suggestion);
    // The card passes true here, while the plus button and the dots' menu pass false to the same
    // call.
    create->clicked = [this] { m_actions.controller().beginSpace(true); };
    card->addWidget(create);
    auto *dismiss = new GlyphButton(QStringLiteral("xmark"), 11, QSize(22, 22), m_suggestion);
    dismiss->setObjectName(QStringLiteral("suggestionDismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss new space suggestion"));
    dismiss->clicked = [this] { m_actions.dismissSuggestion(); };
    card->addWidget(dismiss);
    column->addWidget(m_suggestion);

    // This row has no layout: its dots and button overlap, so the event filter below places them
    // by hand.
    auto *pagination = new QWidget(this);
    pagination->setFixedHeight(int(PaginationLook::height));
    m_dots = new PaginationDots(scheduler, pagination);
    m_dots->newSpaceFromMenu = [this] { m_actions.controller().beginSpace(false); };
    auto *newSpace = new GlyphButton(QStringLiteral("plus"), 15, QSize(32, 28), pagination);
    newSpace->setObjectName(QStringLiteral("footerNewSpace"));
    newSpace->setToolTip(QStringLiteral("New space"));
    newSpace->setAccessibleName(QStringLiteral("Create new space"));
    newSpace->clicked = [this] { m_actions.controller().beginSpace(false); };
    m_newSpace = newSpace;
    // The dots take the whole width and stay centred; the button sits above them at the trailing edge,
    // moved 8 towards it.
    class Placer : public QObject {
    public:
        // Parented to the row, so it is deleted with the row and the widgets it moves.
        Placer(QWidget *row, QWidget *dots, QWidget *button) : QObject(row), m_row(row), m_dots(dots), m_button(button)
        {
            row->installEventFilter(this);
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize) {
                // In a row 300 wide the dots start at 16 and are 268 wide. The 32 wide button goes
                // to 300 - 16 - 32 + 8 = 260 and ends at 292. A row narrower than 32 gives the
                // dots a width of 0, not a negative one.
                m_dots->setGeometry(16, 0, std::max(0, m_row->width() - 32), m_row->height());
                m_button->move(m_row->width() - 16 - m_button->width() + 8, (m_row->height() - m_button->height()) / 2);
                // The button overlaps the end of the dots, so it must be on top to receive its
                // clicks.
                m_button->raise();
            }
            return false;
        }

    private:
        QWidget *m_row, *m_dots, *m_button;
    };
    // Installed before the row gets its size from the column, so the first resize already puts
    // both children in place.
    new Placer(pagination, m_dots, newSpace);
    column->addWidget(pagination);

    auto refreshNow = [this] { refresh(); };
    connect(&actions.controller(), &ContentController::changed, this, refreshNow);
    connect(&actions.store(), &NoteStore::libraryChanged, this, refreshNow);
    connect(&actions.store(), &NoteStore::spaceNavigationChanged, this, refreshNow);
    connect(&actions.store(), &NoteStore::selectedNoteChanged, this, refreshNow);
    // The signals report later changes only; this call fills the footer for the first time.
    refresh();
}

void SpaceFooter::refresh()
{
    // A hidden card takes no room in the column, so the footer grows and shrinks with the
    // suggestion.
    m_suggestion->setVisible(m_actions.controller().state().edge.has_value());
    const PaginationInputs inputs = m_actions.paginationInputs();
    PaginationDotsModel::Actions dotActions;
    // In note mode the actions stay empty, which leaves the dots display only.
    if (!inputs.noteMode) {
        SpaceActions *a = &m_actions;
        // Filled by position, so the lambdas must follow the field order of Actions: switch,
        // reorder, archive.
        dotActions = {[a](const QUuid &id) { a->switchTo(id); }, [a](const QUuid &id, int index) { a->reorder(id, index); },
                      [a](const QUuid &id) { a->archiveActive(id); }};
    }
    m_dots->setInputs(inputs, dotActions);
}

}  // namespace Inkbay::MainWindow
