#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>
#include <optional>

namespace Inkbay::MainWindow {

// Where a dragged note goes: just before or just after a reference note.
struct NoteReorderDestination {
    QUuid noteID;
    bool insertAfter = false;
    friend bool operator==(const NoteReorderDestination &, const NoteReorderDestination &) = default;

    // Only the point's height counts: before the first card whose middle lies below it, else after the
    // last card. Empty frames and the excluded note's own frame are never references; frames with
    // equal tops keep their order by note id, so ties are stable.
    static std::optional<NoteReorderDestination> at(const QPointF &point, const QUuid &excluding,
                                                    const QHash<QUuid, QRectF> &frames);
};

// The group section under a point: its top and left edges are inside, its bottom and right edges not.
std::optional<QUuid> noteGroupAt(const QPointF &point, const QHash<QUuid, QRectF> &groupFrames);

// The highlight of the section a dragged note would join. It fades in and out with the controls'
// feedback ease instead of switching; a section that loses it fades out while the next one fades in.
// Times are the window clock's seconds.
class DropHighlight {
public:
    struct Look {
        QUuid groupID;
        double strength = 0;  // 0…1
        friend bool operator==(const Look &, const Look &) = default;
    };
    void setTarget(const std::optional<QUuid> &groupID, double now, bool reduceMotion);
    std::optional<QUuid> target() const { return m_target; }
    // The sections to draw, with their strength at `now`; none at 0.
    QList<Look> looks(double now) const;
    bool isAnimating(double now) const;

private:
    struct Fade {
        QUuid groupID;
        double from = 0, to = 0, start = 0, seconds = 0;
        double at(double now) const;
    };
    std::optional<QUuid> m_target;
    QList<Fade> m_fades;
};

// The note drag of the list, an in-view gesture over the frames the list reports. Store calls during
// the drag ask only for the debounced save; the end of the drag saves once when anything moved.
namespace NoteDrag {

constexpr double startDistance = 5;

// The group of the current space that lists the note.
std::optional<QUuid> groupContaining(const NoteStore &store, const QUuid &noteID);

// A move of the gesture beyond the start distance: starts the drag when none runs (not while
// searching), then reorders live within the note's own section.
void changed(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, const QPointF &point);
// The release: joins or leaves a group and takes its place, then ends the drag.
void ended(ContentController &controller, const QUuid &noteID, const QUuid &spaceID, const QPointF &point);
// Escape during the drag: the note goes back where it was when the drag began, and the drag ends. The
// store then holds what it held before the drag, even when a debounced save ran in the middle of it.
void cancelled(ContentController &controller, const QUuid &noteID, const QUuid &spaceID);

void update(ContentController &controller, const QUuid &noteID, const QPointF &point, const QUuid &spaceID);
void drop(ContentController &controller, const QUuid &noteID, const QPointF &point, const QUuid &spaceID);

}  // namespace NoteDrag

// The group menu's "Move Notes": the active spaces other than the source, in library order; the menu is
// disabled when there is no note to move or no such space.
struct MoveNotesMenu {
    QList<Space> destinations;
    bool enabled = false;
    static MoveNotesMenu make(const NoteStore &store, const QSet<QUuid> &noteIDs, const QUuid &sourceSpaceID);
};
// Moves the notes; on success they leave the multi-selection and a haptic plays.
bool moveNotes(ContentController &controller, const QSet<QUuid> &noteIDs, const QUuid &from, const QUuid &to);

// Group drags with the platform's drag and drop. The dragged group is recorded in the window's state;
// the drop targets read that record, never the dragged data.
namespace GroupDrag {

void start(ContentController &controller, const QUuid &groupID);
// The drag entered the section of `targetID`: the dragged group moves in front of it.
void entered(ContentController &controller, const QUuid &targetID, const QUuid &spaceID);
// A drop on a group section: true when a group or note drag was recorded; the records are cleared.
bool dropOnGroup(ContentController &controller);
// Whether the list area takes a drop: only while something of ours is being dragged.
bool backgroundAccepts(const ContentState &state);
// A drop on the list area: a recorded note leaves its group; true when anything was recorded.
bool dropOnBackground(ContentController &controller, const QUuid &spaceID);
// However the platform's drag ended (dropped elsewhere, refused, cancelled), nothing stays recorded.
void finished(ContentController &controller);

}  // namespace GroupDrag

}  // namespace Inkbay::MainWindow
