/*
 * Builds the widgets of the action popovers from row data and passes each pick on to
 * HeaderController. The context menu follows the window's state: on ContentController::changed,
 * NoteContextPopover opens, moves or closes by contextualNoteID, and NoteContextActionsMenu
 * switches between actions and destinations by choosingMoveDestination. Clicks and dismissals go
 * to the header rather than changing these widgets directly, and the widgets catch up on the next
 * changed signal.
 */
#include "Inkbay/MainWindow/Header/ActionPopovers.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Inkbay::MainWindow {

namespace {
// A thin line with room above and below.
class Separator : public QWidget {
public:
    Separator(double opacity, int padding, QWidget *parent) : QWidget(parent), m_opacity(opacity), m_padding(padding)
    {
        // Room for the line plus the padding on both sides: a padding of 3 gives a height of 7,
        // with the line drawn at y = 3.
        setFixedHeight(1 + 2 * padding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, m_padding, width(), 1), GlassPainter::primary(palette(), m_opacity));
    }

private:
    double m_opacity;
    int m_padding;
};
}  // namespace

// Stacks the rows in the order given and passes the chosen signal of each on as its own, so an
// owner connects once for the whole column.
ActionColumn::ActionColumn(const QList<ActionRowContent> &rows, AppFontStyle fontStyle, const Layout &layout, QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(layout.width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(layout.padding);
    column->setSpacing(ActionMenus::rowSpacing);
    for (const ActionRowContent &spec : rows) {
        if (spec.separatorBefore)
            column->addWidget(new Separator(layout.separatorOpacity, layout.separatorPadding, this));
        auto *row = new NoteActionRow(spec, fontStyle, this);
        row->setObjectName(QStringLiteral("actionRow.") + spec.title);
        connect(row, &NoteActionRow::chosen, this, &ActionColumn::chosen);
        column->addWidget(row);
        m_rows.append(row);
    }
    // The height comes from the layout's size hint, margins included, so it can be fixed only
    // after the last row and separator are in.
    setFixedSize(layout.width, column->sizeHint().height());
}

ActionColumn *makeNoteActionsContent(HeaderController &header)
{
    // The column is made without a parent, so the caller has to place it somewhere or delete it.
    // The header is the receiver of the connection, which Qt drops when either side is destroyed.
    auto *content = new ActionColumn(header.noteActionRows(), header.store().appFontStyle(), {});
    content->setObjectName(QStringLiteral("noteActions"));
    QObject::connect(content, &ActionColumn::chosen, &header, &HeaderController::perform);
    return content;
}

ActionColumn *makeListActionsContent(HeaderController &header)
{
    ActionColumn::Layout layout;
    layout.padding = QMargins(8, 12, 8, 12);
    auto *content = new ActionColumn(header.listActionRows(), header.store().appFontStyle(), layout);
    content->setObjectName(QStringLiteral("listActions"));
    QObject::connect(content, &ActionColumn::chosen, &header, &HeaderController::perform);
    return content;
}

// --- Destinations -----------------------------------------------------------------------------------------

MoveDestinationMenu::MoveDestinationMenu(const QList<Space> &destinations, AppFontStyle fontStyle, double maximumHeight,
                                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("moveDestinations"));
    setFixedWidth(ActionMenus::contextMenuWidth);
    auto *column = new QVBoxLayout(this);
    const int p = ActionMenus::contextPadding;
    column->setContentsMargins(p, p, p, p);
    column->setSpacing(ActionMenus::destinationSpacing);
    auto *title = new QLabel(QStringLiteral("Move to"), this);
    title->setFont(AppFontStyles::font(fontStyle, 11, QFont::Medium));
    title->setForegroundRole(QPalette::PlaceholderText);
    title->setContentsMargins(11, 0, 11, 0);
    title->setFixedHeight(ActionMenus::destinationHeaderHeight);
    title->setAccessibleName(QStringLiteral("Move to"));
    column->addWidget(title);
    // The list gets what is left of the allowed height: a maximum of 300 leaves 300 - 18 - 7 - 12
    // = 263 for the rows, and the title stays outside the list.
    m_list = new BoundedPopoverList(ActionMenus::destinationListHeight(maximumHeight), this);
    for (const ActionRowContent &spec : ActionMenus::destinationRows(destinations)) {
        auto *row = new NoteActionRow(spec, fontStyle);
        row->setObjectName(QStringLiteral("destination.") + spec.spaceID.toString(QUuid::WithoutBraces));
        // Reduces the row to its space ID, the one thing the receiver needs in order to move the
        // notes.
        connect(row, &NoteActionRow::chosen, this, [this](const ActionRowContent &chosen) { emit moveChosen(chosen.spaceID); });
        m_list->addRow(row);
        m_rows.append(row);
    }
    column->addWidget(m_list);
    setFixedHeight(column->sizeHint().height());
}

// --- Context menu ---------------------------------------------------------------------------------------------

NoteContextActionsMenu::NoteContextActionsMenu(HeaderController &header, double maximumHeight, QWidget *parent)
    : QWidget(parent), m_header(header), m_maximumHeight(maximumHeight)
{
    setObjectName(QStringLiteral("noteContextActions"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the menu's size to the layout's size hint, so it grows or shrinks when rebuild swaps
    // one page for the other.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The signal also comes for changes that have nothing to do with this menu. Rebuilding only
    // when the wanted page differs from the one shown keeps the rows, and a click in progress,
    // undisturbed.
    connect(&header.window(), &ContentController::changed, this, [this] {
        if (m_header.window().state().choosingMoveDestination != showsDestinations())
            rebuild();
    });
    rebuild();
}

// Replaces whichever page is present with the one the state asks for. On the first call, from the
// constructor, both pointers are null and there is nothing to remove.
void NoteContextActionsMenu::rebuild()
{
    // The page goes later: a row of it may be in the middle of its click.
    for (QWidget *page : {static_cast<QWidget *>(m_actions), static_cast<QWidget *>(m_destinations)})
        if (page) {
            // deleteLater leaves the page alive until control is back in the event loop, so it is
            // hidden and taken out of the layout now; otherwise the old and new pages would both
            // count towards the size.
            page->hide();
            layout()->removeWidget(page);
            page->deleteLater();
        }
    m_actions = nullptr;
    m_destinations = nullptr;
    const AppFontStyle font = m_header.store().appFontStyle();
    if (m_header.window().state().choosingMoveDestination) {
        m_destinations = new MoveDestinationMenu(m_header.contextDestinations(), font, m_maximumHeight, this);
        connect(m_destinations, &MoveDestinationMenu::moveChosen, &m_header, &HeaderController::moveContextNotes);
        layout()->addWidget(m_destinations);
    } else {
        ActionColumn::Layout columnLayout;
        columnLayout.width = ActionMenus::contextMenuWidth;
        columnLayout.separatorOpacity = 0.55 * 0.12;  // a standard divider at 0.55
        columnLayout.separatorPadding = 3;
        m_actions = new ActionColumn(m_header.contextRows(), font, columnLayout, this);
        connect(m_actions, &ActionColumn::chosen, &m_header, &HeaderController::perform);
        layout()->addWidget(m_actions);
    }
    adjustSize();
}

void NoteContextActionsMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closes only this menu. Returning without the base call leaves the event accepted, so it
        // does not travel on to the parent widgets.
        m_header.dismissContextMenu();
        return;
    }
    QWidget::keyPressEvent(event);
}

NoteContextPopover::NoteContextPopover(HeaderController &header, QWidget *list, std::shared_ptr<Scheduler> scheduler)
    : QObject(list), m_header(header)
{
    // The popover is attached to this empty widget instead of a card, so it can be moved from card
    // to card with setCardRect. Being transparent for the mouse, it doesn't keep clicks from the
    // card beneath it.
    m_anchor = new QWidget(list);
    m_anchor->setObjectName(QStringLiteral("noteContextAnchor"));
    m_anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anchor->resize(1, 1);
    m_anchor->show();
    m_popover = std::make_unique<Popover>(m_anchor, std::move(scheduler));
    m_popover->setPreferredEdge(Qt::RightEdge);
    m_popover->setContentFactory([this](double maximumHeight) { return new NoteContextActionsMenu(m_header, maximumHeight); });
    // Covers a popover that closes without the state having asked for it: the header is told, so
    // contextualNoteID doesn't go on naming a card whose menu is gone.
    connect(m_popover.get(), &PopoverController::presentedChanged, this, [this](bool presented) {
        if (!presented)
            m_header.dismissContextMenu();
    });
    connect(&header.window(), &ContentController::changed, this, &NoteContextPopover::follow);
}

NoteContextPopover::~NoteContextPopover()
{
    // The popover goes first, while the anchor pointer and the header reference used by its
    // callbacks are still valid members.
    m_popover.reset();
}

void NoteContextPopover::setCardRect(const QRect &rect)
{
    if (m_anchor)
        m_anchor->setGeometry(rect);
}

// Brings the popover in line with contextualNoteID. Opening on card A places the anchor, sets the
// identity and presents; going from A to B moves the anchor and changes the identity while it
// stays open; a cleared ID only closes it. m_shownID keeps A after closing, so opening A again
// moves the anchor but sets no new identity. A card with a null rectangle leaves the anchor where
// it was.
void NoteContextPopover::follow()
{
    const auto &id = m_header.window().state().contextualNoteID;
    // A new identity replaces the content; the same one keeps it as it is.
    const QVariant identity = id ? QVariant(id->toString()) : QVariant();
    // Each opening sits beside the card as it is now: cards move as the list changes.
    if (id && (!m_popover->isPresented() || identity != m_shownID) && m_cardRect)
        if (const QRect card = m_cardRect(*id); !card.isNull())
            setCardRect(card);
    if (identity.isValid() && identity != m_shownID) {
        m_shownID = identity;
        m_popover->setPresentationID(identity);
    }
    // Acts only on a difference, so the many changed signals that leave the menu as it is neither
    // present it again nor close it twice.
    if (m_popover->isPresented() != id.has_value())
        m_popover->setPresented(id.has_value());
}

}  // namespace Inkbay::MainWindow
