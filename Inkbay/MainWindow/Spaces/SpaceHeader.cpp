/*
 * Builds the two header rows, one for notes and one for the space overview, and the switcher
 * popover both of them use. Clicks do not change the widgets directly: they call the actions or
 * the controller, and the resulting signals run refresh, which reads the whole state again. The
 * popups follow flags in the controller's state, and a popup that closes by itself clears its flag
 * in return. Both headers watch the same switcher flag but test the overview state in opposite
 * ways, so only one of them asks for the switcher at a time.
 */
#include "Inkbay/MainWindow/Spaces/SpaceHeader.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconPicker.h"
#include "Inkbay/MainWindow/Spaces/SpaceListPicker.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace Inkbay::MainWindow {

namespace {
// Lets callers leave the scheduler out: a null one is replaced by the system scheduler.
std::shared_ptr<Scheduler> orSystem(std::shared_ptr<Scheduler> scheduler) { return scheduler ? scheduler : Scheduler::system(); }

void connectRefresh(QWidget *view, SpaceActions &actions, const std::function<void()> &refresh)
{
    // The view is the context object of these connections, so they end with it and the lambda
    // cannot run on a deleted header. settingChanged is included because both headers read the
    // store's font style when they refresh.
    QObject::connect(&actions.controller(), &ContentController::changed, view, refresh);
    NoteStore *store = &actions.store();
    QObject::connect(store, &NoteStore::libraryChanged, view, refresh);
    QObject::connect(store, &NoteStore::spaceNavigationChanged, view, refresh);
    QObject::connect(store, &NoteStore::selectedNoteChanged, view, refresh);
    QObject::connect(store, &NoteStore::settingChanged, view, refresh);
}

// A header row of 38 points: the controls side by side, 8 apart.
QHBoxLayout *headerRow(QWidget *header, const QString &name)
{
    header->setObjectName(name);
    header->setFixedHeight(38);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

// The back button of the archive screens: to the list of archived spaces (`archived`) or to the active ones.
HeaderCircleButton *overviewBackButton(SpaceActions &actions, bool archived, const QString &name, QWidget *parent)
{
    const auto texts = SpaceHeaderRules::archiveBackButton(archived);
    auto *button = new HeaderCircleButton(QStringLiteral("chevron.left"), parent);
    button->setObjectName(name);
    button->setToolTip(texts.help);
    button->setAccessibleName(texts.accessibilityLabel);
    // The actions are captured by reference and must outlive the button. The flag picks the list
    // that opens: the standard header passes true, the overview header false.
    button->clicked = [&actions, archived] { actions.controller().showSpaceOverview(archived); };
    return button;
}
}  // namespace

// ---- Switcher popover -----------------------------------------------------------------------------

SpaceSwitcherPopover::SpaceSwitcherPopover(SpaceActions &actions, QWidget *anchor, std::shared_ptr<Scheduler> scheduler)
    : QObject(anchor), m_actions(actions), m_popover(new Popover(anchor, std::move(scheduler)))
{
    // The anchor tells the popover where to sit; making it a child of this object ties its
    // lifetime to the binding.
    m_popover->setParent(this);
    m_popover->setPreferredEdge(Qt::BottomEdge);
    // The list is built when the popover asks for its content, so it starts from the inputs of
    // that moment and not from those at construction.
    m_popover->setContentFactory([this](double) -> QWidget * {
        return new SpaceListPicker(m_actions.switcherInputs(), SpaceListActions::wiredTo(m_actions));
    });
    // Covers a popover that closes without a state change, such as by a click elsewhere: the flag
    // is lowered, or the next refresh would open it again. When the flag is already down and sync
    // did the closing, the check avoids a second close call.
    connect(m_popover, &PopoverController::presentedChanged, this, [this](bool presented) {
        if (!presented && m_actions.controller().state().showingSpacePicker)
            m_actions.closeSwitcher();
    });
}

void SpaceSwitcherPopover::sync(bool wanted)
{
    // Refresh runs on many signals, so the popover is touched only when its state really differs.
    if (m_popover->isPresented() != wanted)
        m_popover->setPresented(wanted);
}

// ---- Icon button ----------------------------------------------------------------------------------

class SpaceHeader::IconButton : public Pressable {
public:
    explicit IconButton(QWidget *parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("spaceIconButton"));
        setFixedSize(28, 38);
        setToolTip(QStringLiteral("Change space icon"));
    }
    void setIcon(const std::optional<SpaceIcon> &icon, const QString &spaceName)
    {
        m_icon = icon;
        // The label holds the space's name, so it is set even when the icon itself has not
        // changed.
        setAccessibleName(SpaceHeaderRules::iconButtonAccessibilityLabel(spaceName));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover plate is inset by 4 at the top and bottom, so it is 28 by 30 in a button 38
        // high.
        if (m_hovered)
            GlassPainter::paintTint(p, GlassPainter::roundedRect(QRectF(rect()).adjusted(0, 4, 0, -4), 8),
                                    palette().color(QPalette::WindowText), SpacesLook::hoverTint);
        if (m_icon) {
            SpaceIconGlyph::paint(p, rect(), *m_icon, true, 20, palette());
        } else {
            p.setPen(Qt::NoPen);
            // A space without an icon shows a dot 9 across, at an opacity of 0.58 * 0.45 = 0.261.
            p.setBrush(GlassPainter::primary(palette(), 0.58 * 0.45));
            p.drawEllipse(QRectF(rect()).center(), 4.5, 4.5);
        }
    }

private:
    std::optional<SpaceIcon> m_icon;
};

// ---- Standard header ------------------------------------------------------------------------------

SpaceHeader::SpaceHeader(SpaceActions &actions, QWidget *headerActions, std::shared_ptr<Scheduler> scheduler, QWidget *parent)
    : QWidget(parent), m_actions(actions), m_headerActions(headerActions)
{
    // Widgets are added from leading to trailing edge. Hidden ones take no room in the row, so
    // refresh only has to switch visibility and never rebuilds it.
    QHBoxLayout *row = headerRow(this, QStringLiteral("spaceHeader"));

    m_archiveBack = overviewBackButton(m_actions, true, QStringLiteral("archiveBackButton"), this);
    row->addWidget(m_archiveBack);

    m_backToNotes = new HeaderCircleButton(QStringLiteral("chevron.left"), this);
    m_backToNotes->setObjectName(QStringLiteral("backToNotesButton"));
    m_backToNotes->setToolTip(QStringLiteral("All notes (Esc)"));
    m_backToNotes->setAccessibleName(QStringLiteral("Back to notes"));
    m_backToNotes->clicked = [this] {
        // The direction is written before the return, so whatever reacts to the return already
        // finds -1 in the state.
        m_actions.controller().edit([](ContentState &s) { s.direction = -1; });
        m_actions.controller().returnToNotes();
    };
    row->addWidget(m_backToNotes);

    m_iconButton = new IconButton(this);
    m_iconButton->clicked = [this] { m_actions.openIconPicker(); };
    row->addWidget(m_iconButton);

    m_title = new DraggableSpaceTitle(this);
    // Despite the callback's name this opens the switcher; renaming is reached through the menu
    // below.
    m_title->setOnRename([this] { m_actions.openSwitcher(); });
    // The current space is looked up when the menu is filled and copied into the actions, so a
    // choice applies to the space the menu was opened for even if another becomes current
    // meanwhile. Without a space the menu gets no entries.
    m_title->fillMenu = [this](QMenu &menu) {
        const auto space = m_actions.currentSpace();
        if (!space)
            return;
        menu.addAction(QStringLiteral("Rename space"), this, [this, s = *space] { m_actions.rename(s); });
        // One call serves both directions; only the label depends on whether the space is archived
        // now.
        menu.addAction(space->isArchived ? QStringLiteral("Restore space") : QStringLiteral("Archive space"), this,
                       [this, s = *space] { m_actions.controller().changeSpaceArchiveStatus(s); });
        QAction *remove = menu.addAction(QStringLiteral("Delete space"), this, [this, s = *space] { m_actions.remove(s); });
        AppDesign::MenuLook::setDestructive(remove);
    };
    row->addWidget(m_title);
    // The title keeps its width before the stretch shrinks.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    m_dragArea = new WindowDragArea(this);
    m_dragArea->setFixedHeight(38);
    m_dragArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The stretch takes the leftover width, which pushes the window's buttons to the trailing edge
    // and leaves a place to drag the window by.
    row->addWidget(m_dragArea, 1);

    // The buttons are optional. Adding them to the row makes them children of this header, and the
    // QPointer turns null if they are deleted elsewhere.
    if (m_headerActions)
        row->addWidget(m_headerActions);

    // Resolved once here, as the icon picker and the switcher both receive it.
    scheduler = orSystem(std::move(scheduler));
    m_iconPicker = new SpaceIconPickerPopup(m_iconButton, scheduler);
    // Same pattern as the switcher: a picker that closes by itself lowers its flag, or the next
    // refresh would open it again.
    connect(m_iconPicker, &SpaceIconPickerPopup::closed, this, [this] {
        if (m_actions.controller().state().showingIconPicker)
            m_actions.closeIconPicker();
    });
    m_switcher = new SpaceSwitcherPopover(m_actions, m_title, scheduler);

    connectRefresh(this, m_actions, [this] { refresh(); });
    // Must come last, since refresh uses the widgets and both popups created above.
    refresh();
}

// Defined here because IconButton is only declared in the header, where its conversion to QWidget
// is not yet known.
QWidget *SpaceHeader::iconButton() const { return m_iconButton; }

void SpaceHeader::refresh()
{
    NoteStore &store = m_actions.store();
    m_elements = SpaceHeaderRules::elements(store.spaceNavigation(), store.selectedNote().has_value(), store.note().has_value());
    const auto space = m_actions.currentSpace();
    m_archiveBack->setVisible(m_elements.contains(SpaceHeaderElement::archiveBack));
    m_backToNotes->setVisible(m_elements.contains(SpaceHeaderElement::backToNotes));
    // The rules may ask for a title while no space is current, so both are needed before the icon
    // and title show.
    const bool showsSpace = m_elements.contains(SpaceHeaderElement::spaceTitle) && space;
    m_iconButton->setVisible(showsSpace);
    m_title->setVisible(showsSpace);
    m_dragArea->setToolTip(showsSpace ? QString() : QStringLiteral("Drag to move window"));
    // Without a space the old icon and title stay in the widgets, but showsSpace is then false and
    // keeps them hidden.
    if (space) {
        m_iconButton->setIcon(space->icon, space->name);
        m_title->setTitle(space->name, AppFontStyles::nsFont(store.appFontStyle(), 15.600000000000001, QFont::Medium));
    }
    const ContentState &state = m_actions.controller().state();
    const bool pickerWanted = state.showingIconPicker && showsSpace;
    // Both branches test whether the picker is open, so repeated refreshes neither reopen it nor
    // lose its contents.
    if (pickerWanted && !m_iconPicker->isOpen()) {
        std::optional<SpaceIcon> selected;
        // The picker works on the space it was opened for, which is looked up by id instead of
        // taking the current one. The selection stays empty if the id is missing, not found, or
        // belongs to a space without an icon.
        if (const auto id = m_actions.iconPickerSpaceID())
            for (const Space &candidate : store.library().spaces)
                if (candidate.id == *id)
                    selected = candidate.icon;
        m_iconPicker->open(selected, [this](const std::optional<SpaceIcon> &icon) { m_actions.chooseIcon(icon); });
    } else if (!pickerWanted && m_iconPicker->isOpen()) {
        m_iconPicker->close();
    }
    // The overview header shows its own switcher while the overview shows.
    m_switcher->sync(state.showingSpacePicker && showsSpace && !store.isShowingSpaceOverview());
}

// ---- Overview header ------------------------------------------------------------------------------

class SpaceOverviewHeader::TitleButton : public QWidget {
public:
    explicit TitleButton(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("overviewTitle"));
        setFixedHeight(38);
        // The title takes the width the layout gives it and fits its font to that, so it needs no
        // width of its own.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Switch spaces"));
    }
    void setTitle(const QString &title, AppFontStyle style)
    {
        m_title = title;
        m_style = style;
        setAccessibleName(title);
        update();
    }
    std::function<void()> clicked;
    // The size the title is drawn at: 14.73 shrinking to 0.8 of it before eliding.
    double fittedSize() const
    {
        constexpr double full = 14.733333333333334;
        const double natural = QFontMetricsF(AppFontStyles::font(m_style, full, QFont::DemiBold)).horizontalAdvance(m_title);
        // An empty title measures 0 and leaves here, which also keeps the division below from
        // dividing by zero.
        if (natural <= width() || natural <= 0)
            return full;
        // In a width of 100, a title measuring 110 is drawn at 14.73 * 100 / 110, about 13.39. One
        // measuring 150 would need 9.82, so the floor of about 11.79 applies and the rest is
        // elided.
        return std::max(full * 0.8, full * width() / natural);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The size is worked out at each paint and not stored, so a resize or new title needs no
        // extra step.
        const QFont font = AppFontStyles::font(m_style, fittedSize(), QFont::DemiBold);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, width()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }

private:
    QString m_title;
    AppFontStyle m_style = AppFontStyle::system;
};

SpaceOverviewHeader::SpaceOverviewHeader(SpaceActions &actions, QWidget *headerActions, std::shared_ptr<Scheduler> scheduler,
                                         QWidget *parent)
    : QWidget(parent), m_actions(actions), m_headerActions(headerActions)
{
    QHBoxLayout *row = headerRow(this, QStringLiteral("spaceOverviewHeader"));
    m_back = overviewBackButton(m_actions, false, QStringLiteral("overviewBackButton"), this);
    row->addWidget(m_back);
    m_titleButton = new TitleButton(this);
    m_titleButton->clicked = [this] { m_actions.openSwitcher(); };
    row->addWidget(m_titleButton, 1);
    if (m_headerActions)
        row->addWidget(m_headerActions);
    // Anchored to this header's own title, so the list opens under the title that is visible in
    // the overview.
    m_switcher = new SpaceSwitcherPopover(m_actions, m_titleButton, orSystem(std::move(scheduler)));
    connectRefresh(this, m_actions, [this] { refresh(); });
    refresh();
}

QWidget *SpaceOverviewHeader::titleButton() const { return m_titleButton; }

void SpaceOverviewHeader::refresh()
{
    NoteStore &store = m_actions.store();
    // Every navigation value other than active counts as archived here, for the title as well as
    // the back button.
    const bool archived = store.spaceNavigation() != SpaceNavigation::active;
    m_back->setVisible(archived);
    m_titleButton->setTitle(SpaceOverviewRules::title(archived), store.appFontStyle());
    m_switcher->sync(m_actions.controller().state().showingSpacePicker && store.isShowingSpaceOverview());
}

}  // namespace Inkbay::MainWindow
