#pragma once

#include <QList>
#include <QPointF>
#include <QUuid>
#include <optional>

namespace Inkbay::MainWindow {

// What lies under the pointer in the note list when a button goes down.
struct ListPointerTarget {
    enum class Kind { background, card, groupHeader, emptyStateButton };
    Kind kind = Kind::background;
    QUuid noteID;   // cards
    QUuid spaceID;  // cards
    QUuid groupID;  // headers
    friend bool operator==(const ListPointerTarget &, const ListPointerTarget &) = default;
};

// What the list does in answer to one input. The card a gesture began on is named by its note, so
// the answer stays right however often the rows are rebuilt under the pointer.
struct ListPointerAction {
    enum class Kind {
        pressCard,        // show the card pressed
        releaseCard,      // the pressed look goes
        activateNote,     // the click rule (open, or Shift toggles the selection)
        openContextMenu,  // the card's context actions
        openGroupMenu,    // the group header's menu
        toggleGroup,      // a click on a group header
        clearSelection,   // a click that hit no card
        newNote,          // a click on the empty space's button
        dragNote,         // the note drag moved (the first one starts it)
        dropNote,         // the note drag was released
        cancelNoteDrag,   // Escape during the note drag
        startGroupDrag,   // the platform's drag of a group begins
        moveWindow,       // the window follows the pointer from here until the release
        endWindowMove,
    };
    Kind kind = Kind::pressCard;
    QUuid noteID;
    QUuid spaceID;
    QUuid groupID;
    QPointF point;       // list coordinates for drags and drops; the press point for menus
    bool shift = false;  // activateNote
    friend bool operator==(const ListPointerAction &, const ListPointerAction &) = default;
};

// The meaning of presses, clicks, secondary clicks and drags in the note list, from the raw input:
// - a right press, or a left press with Control held, on a card opens its context actions and swallows its release, so the card neither opens nor selects;
//   on a group header it opens the group menu;
// - a left press that moves less than the drag distance before the release is a click: on a card the
//   click rule, on a header the group opens or closes, elsewhere the multi-selection is cleared, on
//   the empty space's button a note is made; a release off the pressed item does nothing;
// - a card pressed and moved 5 or more is dragged until the release drops it, or Escape cancels it;
//   a header moved that far starts the platform's drag of its group;
// - empty list space (and the empty states outside their button) moved 3 or more moves the window;
//   every further move until the release moves it on.
class ListPointer {
public:
    static constexpr double noteDragDistance = 5;
    static constexpr double windowMoveDistance = 3;

    enum class Button { left, right, other };
    struct Press {
        Button button = Button::left;
        bool control = false;
        bool shift = false;
        QPointF point;  // list coordinates
        ListPointerTarget target;
    };

    QList<ListPointerAction> press(const Press &press);
    QList<ListPointerAction> move(const QPointF &point);
    // `target`: what lies under the release point.
    QList<ListPointerAction> release(Button button, const QPointF &point, const ListPointerTarget &target, bool shift);
    QList<ListPointerAction> escape();
    // The list went away or lost the pointer: a note drag in progress is cancelled.
    QList<ListPointerAction> abandon();

    bool isDraggingNote() const { return m_state == State::draggingNote; }
    bool isMovingWindow() const { return m_state == State::movingWindow; }
    bool isIdle() const { return m_state == State::idle; }
    std::optional<QUuid> pressedNote() const;

private:
    enum class State { idle, pressed, draggingNote, movingWindow, swallowing, cancelled };
    State m_state = State::idle;
    Press m_press;
    std::optional<Button> m_swallowRelease;
};

}  // namespace Inkbay::MainWindow
