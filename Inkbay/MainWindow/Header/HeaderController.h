#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/Header/ActionMenus.h"
#include "Inkbay/MainWindow/Header/HeaderRules.h"

#include <QObject>

namespace Inkbay::MainWindow {

// The header buttons, their progressive reveal and the action popovers of the window (note actions,
// list actions, a card's context actions). It fills the window's header-controls hook, so every
// recomputation of the reveal comes here. Views read the window's state and call these operations.
class HeaderController final : public QObject {
    Q_OBJECT
public:
    explicit HeaderController(ContentController &window, QObject *parent = nullptr);
    ~HeaderController() override;

    ContentController &window() const { return m_window; }
    NoteStore &store() const { return m_window.store(); }

    // --- Buttons and reveal ---------------------------------------------------------------------------
    std::array<HeaderButtonContent, 3> buttons() const;
    bool buttonVisible(int index) const { return m_window.headerActionVisible(index); }
    void trigger(HeaderButtonContent::Action action);
    // Recomputes the reveal's target and replaces the running reveal (the window's hook calls this).
    void updateHeaderControls();

    // --- Header popovers -------------------------------------------------------------------------------
    QList<ActionRowContent> noteActionRows() const { return ActionMenus::noteActions(store()); }
    QList<ActionRowContent> listActionRows() const { return ActionMenus::listActions(store()); }
    // The popover window closed on its own (outside click, Escape): its flag follows.
    void setNoteActionsShown(bool shown);
    void setListActionsShown(bool shown);
    void openNoteAppearance(NoteAppearanceSection section);
    // A row of either header popover, or of the context menu, was chosen.
    void perform(const ActionRowContent &row);

    // --- Context actions of a note card -------------------------------------------------------------------
    // A secondary click on `noteID`'s card in `spaceID`: the menu opens on its action list, for the whole
    // selection when the note is one of several selected ones, else for the note alone.
    void openContextMenu(const QUuid &noteID, const QUuid &spaceID);
    QList<Space> contextDestinations() const;
    QList<ActionRowContent> contextRows() const;
    void createGroupFromContext();
    // True when the store moved the notes; a refused move changes nothing and leaves the menu open.
    bool moveContextNotes(const QUuid &destination);
    void deleteContextNote();
    // Switches the menu between its actions and its destinations, never animated.
    void showDestinations(bool show);
    void dismissContextMenu();

private:
    void runReveal(int target, bool first);
    void close(bool ContentState::*flag);
    void setHeaderPopoverShown(bool ContentState::*flag, bool shown);
    void later(std::function<void()> action);

    ContentController &m_window;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay::MainWindow
