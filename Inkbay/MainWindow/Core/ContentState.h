#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace Inkbay::MainWindow {

// The dialog that names a group: a new group in a space, or a new name for an existing group.
struct GroupDialog {
    enum class Kind { create, rename };
    Kind kind = Kind::create;
    QUuid spaceID;
    QUuid groupID;  // rename only

    static GroupDialog create(const QUuid &spaceID) { return {Kind::create, spaceID, {}}; }
    static GroupDialog rename(const QUuid &groupID, const QUuid &spaceID) { return {Kind::rename, spaceID, groupID}; }
    // Two create dialogs for one space are the same dialog; a rename dialog follows its group.
    QString id() const;
    friend bool operator==(const GroupDialog &, const GroupDialog &) = default;
};

// Which section the note appearance popover opens on.
enum class NoteAppearanceSection { appearance, behavior };

// The interface state of the main window. The library and the settings live in the store; this is
// only what is open, hovered, dragged, selected or sliding. Every field starts at its initial value.
struct ContentState {
    bool searching = false;
    SearchFilter searchFilter = SearchFilter::all;
    bool headerHovered = false;
    int visibleHeaderActionCount = 0;
    ScheduledCall headerAnimationTask;
    ScheduledCall noteActionRevealTask;
    bool isRevealingNoteActions = false;
    QString query;
    int noteListAnimationGeneration = 0;
    QSet<QUuid> animatedNoteCardIDs;
    ScheduledCall noteListAnimationResetTask;
    bool spaceDialog = false;
    bool showingIconPicker = false;
    bool showingSpacePicker = false;
    bool showingListActions = false;
    bool showingNoteActions = false;
    std::optional<QUuid> contextualNoteID;
    QSet<QUuid> contextualNoteIDs;
    bool choosingMoveDestination = false;  // the context menu's page: actions or destinations
    std::optional<QUuid> contextualNoteSourceSpaceID;
    bool showingNoteFormat = false;
    std::optional<NoteAppearanceSection> noteAppearanceSection;
    bool showingNoteExport = false;
    std::optional<QString> noteExportError;
    bool renaming = false;
    std::optional<QUuid> renamingSpaceID;
    QString spaceName;
    std::optional<SpaceIcon> newSpaceIcon;
    std::optional<int> edge;
    int direction = 1;
    QImage noteSwipeSnapshot;  // null: none
    double noteSwipeProgress = 1.0;
    QUuid noteSwipeToken = QUuid::createUuid();
    QImage returnSnapshot;  // null: none
    double returnProgress = 1.0;
    QUuid returnToken = QUuid::createUuid();
    std::optional<QUuid> deleting;
    std::optional<QUuid> deletingSpace;
    std::optional<NoteGroup> deletingGroup;
    std::optional<GroupDialog> groupDialog;
    QString groupName;
    QSet<QUuid> groupNoteIDs;
    QSet<QUuid> selectedNotes;
    std::optional<QUuid> draggedNote;
    bool isReorderingNote = false;
    bool didReorderDraggedNote = false;
    // The space's note order when the current note drag began: what cancelling it puts back.
    QList<QUuid> draggedNoteOrigin;
    std::optional<QUuid> suppressNoteActivation;
    std::optional<QUuid> draggedGroup;
    QHash<QUuid, QRectF> noteRowFrames;
    QHash<QUuid, QRectF> noteGroupFrames;
    std::optional<QUuid> noteDropGroupID;
    double pullDistance = 0;
    QString editorReloadToken = uuidText(QUuid::createUuid());
    std::optional<QUuid> copyModeNoteID;
    bool wasPinnedBeforeCopyMode = false;

    static constexpr double pullCreateThreshold = 150;
};

}  // namespace Inkbay::MainWindow
