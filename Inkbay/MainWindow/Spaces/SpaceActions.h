#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <optional>

namespace Inkbay::MainWindow {

// What the space switcher list is given.
struct SpaceSwitcherInputs {
    QList<Space> spaces;
    std::optional<QUuid> selectedSpaceID;
    int archivedCount = 0;
};

// What the footer's dots are given in space mode or note mode.
struct PaginationInputs {
    bool noteMode = false;
    QList<QUuid> items;
    QUuid selected;
    QString activeDescription;
    QHash<QUuid, SpaceIcon> icons;
    QHash<QUuid, QString> names;
    QString accessibilityLabel;  // note mode only
    QString accessibilityHint;   // note mode only
};

// The space operations of the header, the switcher, the overview and the footer, over the window's
// controller and the store. Views call these and nothing else.
class SpaceActions {
public:
    explicit SpaceActions(ContentController &controller);

    ContentController &controller() const { return *m_controller; }
    NoteStore &store() const { return m_controller->store(); }
    std::optional<Space> currentSpace() const;

    // --- The switcher -----------------------------------------------------------------------------------
    SpaceSwitcherInputs switcherInputs() const;
    void openSwitcher();
    void closeSwitcher();
    void select(const QUuid &spaceID);
    void rename(const Space &space);
    void archive(const Space &space);
    void remove(const Space &space);
    void showArchived();
    // Closes the switcher; the new-space dialog opens on the next turn.
    void create();
    // The window's space reorder (the switcher and the dots): moves the active space under the
    // standard spring and ticks when the order changed.
    void reorder(const QUuid &spaceID, int index);

    // Switches to the space, sliding from the side where it stands relative to the current one.
    void switchTo(const QUuid &spaceID);

    // --- The icon picker of the header --------------------------------------------------------------
    // Opens the picker for the current space; the picker keeps that space even if the window moves on.
    void openIconPicker();
    void closeIconPicker();
    // The picker's choice: the icon (or none) of the space it was opened for; closes the picker.
    void chooseIcon(const std::optional<SpaceIcon> &icon);
    std::optional<QUuid> iconPickerSpaceID() const { return m_iconPickerSpaceID; }

    // --- The footer --------------------------------------------------------------------------------------
    PaginationInputs paginationInputs() const;
    // Archives an active space (the dots' menu); an id that is not active does nothing.
    void archiveActive(const QUuid &spaceID);
    void dismissSuggestion();

private:
    QPointer<ContentController> m_controller;
    std::optional<QUuid> m_iconPickerSpaceID;
};

}  // namespace Inkbay::MainWindow
