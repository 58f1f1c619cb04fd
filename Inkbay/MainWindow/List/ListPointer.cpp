/*
 * Turns raw pointer input on the note list into lists of actions for the caller to carry out in
 * order; it draws and moves nothing itself. A press stores its target and point and sets a state,
 * moves may turn it into a note drag or a window move, and the release ends it. The later handlers
 * read the stored press, so a card's actions name the card the gesture began on, even when the
 * pointer is elsewhere by then.
 */
#include "Inkbay/MainWindow/List/ListPointer.h"

#include <QLineF>

namespace Inkbay::MainWindow {

namespace {
using Kind = ListPointerAction::Kind;
using TargetKind = ListPointerTarget::Kind;

ListPointerAction cardAction(Kind kind, const ListPointerTarget &card, const QPointF &point = {})
{
    ListPointerAction action;
    action.kind = kind;
    action.noteID = card.noteID;
    action.spaceID = card.spaceID;
    action.point = point;
    return action;
}

ListPointerAction plain(Kind kind)
{
    ListPointerAction action;
    action.kind = kind;
    return action;
}
}  // namespace

// Still names the note after Escape has cancelled its drag, until the gesture ends.
std::optional<QUuid> ListPointer::pressedNote() const
{
    if (m_state != State::idle && m_state != State::swallowing && m_press.target.kind == TargetKind::card)
        return m_press.target.noteID;
    return std::nullopt;
}

QList<ListPointerAction> ListPointer::press(const Press &press)
{
    // Must run before m_press is overwritten, because the closing actions need the old card. A
    // second press during a note drag thus returns cancelNoteDrag ahead of its own actions.
    QList<ListPointerAction> actions = abandon();
    m_swallowRelease.reset();
    m_press = press;
    m_state = State::idle;
    const bool secondary = press.button == Button::right || (press.button == Button::left && press.control);
    if (secondary) {
        if (press.target.kind == TargetKind::card) {
            ListPointerAction open = cardAction(Kind::openContextMenu, press.target, press.point);
            actions.append(open);
        } else if (press.target.kind == TargetKind::groupHeader) {
            ListPointerAction open = plain(Kind::openGroupMenu);
            open.groupID = press.target.groupID;
            open.point = press.point;
            actions.append(open);
        }
        // The button kept is the one really pressed: Control with the left button waits for a left
        // release.
        m_swallowRelease = press.button;
        m_state = State::swallowing;
        return actions;
    }
    if (press.button != Button::left)
        return actions;
    m_state = State::pressed;
    if (press.target.kind == TargetKind::card)
        actions.append(cardAction(Kind::pressCard, press.target));
    return actions;
}

QList<ListPointerAction> ListPointer::move(const QPointF &point)
{
    // Measured in a straight line from the press point, not summed over the moves: 3 across and 4
    // down gives 5, which is not below noteDragDistance, so a drag starts.
    const double moved = QLineF(m_press.point, point).length();
    switch (m_state) {
    case State::pressed:
        switch (m_press.target.kind) {
        case TargetKind::card:
            if (moved < noteDragDistance)
                return {};
            m_state = State::draggingNote;
            // The pressed look is taken back here because a release from draggingNote sends only
            // dropNote.
            return {cardAction(Kind::releaseCard, m_press.target), cardAction(Kind::dragNote, m_press.target, point)};
        case TargetKind::groupHeader: {
            if (moved < noteDragDistance)
                return {};
            // The platform's drag takes the pointer from here; this gesture is over.
            m_state = State::idle;
            ListPointerAction start = plain(Kind::startGroupDrag);
            start.groupID = m_press.target.groupID;
            return {start};
        }
        case TargetKind::background:
        case TargetKind::emptyStateButton:
            // A press on the button never moves the window; it stays a possible click however far
            // the pointer strays.
            if (moved < windowMoveDistance || m_press.target.kind == TargetKind::emptyStateButton)
                return {};
            m_state = State::movingWindow;
            return {plain(Kind::moveWindow)};
        }
        return {};
    case State::draggingNote:
        return {cardAction(Kind::dragNote, m_press.target, point)};
    case State::movingWindow:
        return {plain(Kind::moveWindow)};
    default:
        return {};
    }
}

QList<ListPointerAction> ListPointer::release(Button button, const QPointF &point, const ListPointerTarget &target, bool shift)
{
    if (m_state == State::swallowing) {
        // The release of another button leaves the swallowing in force.
        if (m_swallowRelease == button) {
            m_swallowRelease.reset();
            m_state = State::idle;
        }
        return {};
    }
    if (button != Button::left)
        return {};
    // The state goes idle before the branches, so every left release ends the gesture here, even a
    // cancelled one, which yields no action.
    const State state = std::exchange(m_state, State::idle);
    switch (state) {
    case State::draggingNote:
        return {cardAction(Kind::dropNote, m_press.target, point)};
    case State::movingWindow:
        return {plain(Kind::endWindowMove)};
    case State::pressed:
        break;
    default:
        return {};
    }
    QList<ListPointerAction> actions;
    if (m_press.target.kind == TargetKind::card)
        actions.append(cardAction(Kind::releaseCard, m_press.target));
    // Empty space and group headers count as background: the selection clears on any click off a card.
    if (target.kind != TargetKind::card && m_press.target.kind != TargetKind::card
        && m_press.target.kind != TargetKind::emptyStateButton)
        actions.append(plain(Kind::clearSelection));
    // Equality covers the kind and the IDs. Pressing one header and releasing on another has
    // cleared the selection by now but toggles neither group.
    if (target != m_press.target)
        return actions;
    switch (target.kind) {
    case TargetKind::card: {
        ListPointerAction activate = cardAction(Kind::activateNote, target);
        activate.shift = shift;
        actions.append(activate);
        break;
    }
    case TargetKind::groupHeader: {
        ListPointerAction toggle = plain(Kind::toggleGroup);
        toggle.groupID = target.groupID;
        actions.append(toggle);
        break;
    }
    case TargetKind::emptyStateButton:
        actions.append(plain(Kind::newNote));
        break;
    case TargetKind::background:
        break;
    }
    return actions;
}

QList<ListPointerAction> ListPointer::escape()
{
    if (m_state != State::draggingNote)
        return {};
    // The button is still down: its release ends nothing more.
    m_state = State::cancelled;
    return {cardAction(Kind::cancelNoteDrag, m_press.target)};
}

// Returns the action that closes the current gesture, chosen by its state. Idle, swallowing and
// cancelled have nothing to close, so a second call in a row gives an empty list.
QList<ListPointerAction> ListPointer::abandon()
{
    QList<ListPointerAction> actions;
    if (m_state == State::draggingNote)
        actions.append(cardAction(Kind::cancelNoteDrag, m_press.target));
    else if (m_state == State::movingWindow)
        actions.append(plain(Kind::endWindowMove));
    else if (m_state == State::pressed && m_press.target.kind == TargetKind::card)
        actions.append(cardAction(Kind::releaseCard, m_press.target));
    m_state = State::idle;
    return actions;
}

}  // namespace Inkbay::MainWindow
