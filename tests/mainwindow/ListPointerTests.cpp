// What presses, clicks, secondary clicks and drags mean in the note list, as a table of input
// sequences and the actions they give.
#include "Inkbay/MainWindow/List/ListPointer.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using namespace Inkbay::MainWindow;
using Button = ListPointer::Button;
using TargetKind = ListPointerTarget::Kind;

// Name-based ids are the same on every run and differ by name, so a failure can be repeated
// exactly.
const QUuid noteA = QUuid::createUuidV5(QUuid(), QStringLiteral("a"));
const QUuid noteB = QUuid::createUuidV5(QUuid(), QStringLiteral("b"));
const QUuid space = QUuid::createUuidV5(QUuid(), QStringLiteral("space"));
const QUuid group = QUuid::createUuidV5(QUuid(), QStringLiteral("group"));

// The fields are kind, note, space and group. A card names its note and space, a group header only
// its group.
ListPointerTarget card(const QUuid &note) { return {TargetKind::card, note, space, {}}; }
ListPointerTarget header() { return {TargetKind::groupHeader, {}, {}, group}; }
// A default-made target stands for empty space, so an Input whose target is not set also points
// there.
ListPointerTarget background() { return {}; }
ListPointerTarget emptyButton() { return {TargetKind::emptyStateButton, {}, {}, {}}; }

// One input of a sequence.
struct Input {
    // Only a press and a release use the target, and a move uses nothing but its point; escape and
    // abandon carry no data.
    enum class Kind { press, move, release, escape, abandon } kind;
    Button button = Button::left;
    QPointF point;
    ListPointerTarget target;
    bool control = false;
    bool shift = false;
};
// Shift can't be set on a press and Control can't be set on a release, because the rows read each
// modifier only at the other moment. The default point is shared with release, so a plain pair is
// a click without movement.
Input press(const ListPointerTarget &target, QPointF at = {100, 100}, Button button = Button::left, bool control = false)
{
    return {Input::Kind::press, button, at, target, control, false};
}
Input moveTo(QPointF at) { return {Input::Kind::move, Button::left, at, {}}; }
Input release(const ListPointerTarget &target, QPointF at = {100, 100}, Button button = Button::left, bool shift = false)
{
    return {Input::Kind::release, button, at, target, false, shift};
}
Input escape() { return {Input::Kind::escape, Button::left, {}, {}}; }
Input abandon() { return {Input::Kind::abandon, Button::left, {}, {}}; }

// An action as a short line: its kind and the note, group or point it names.
QString describe(const ListPointerAction &a)
{
    using K = ListPointerAction::Kind;
    // An id that is neither A nor B becomes "?", so an action with a wrong or missing note fails
    // its row visibly.
    const auto note = [&] { return a.noteID == noteA ? QStringLiteral("A") : a.noteID == noteB ? QStringLiteral("B") : QStringLiteral("?"); };
    // Whole coordinates print without decimals, so the point (100, 106) reads "@100,106".
    const auto at = [&] { return QStringLiteral("@%1,%2").arg(a.point.x()).arg(a.point.y()); };
    switch (a.kind) {
    case K::pressCard: return QStringLiteral("press ") + note();
    case K::releaseCard: return QStringLiteral("unpress ") + note();
    // Shift is spelled out for an activation only, so for other kinds its value is not checked.
    case K::activateNote: return QStringLiteral("activate ") + note() + (a.shift ? QStringLiteral(" shift") : QString());
    case K::openContextMenu: return QStringLiteral("menu ") + note();
    case K::openGroupMenu: return QStringLiteral("group menu");
    case K::toggleGroup: return QStringLiteral("toggle group");
    case K::clearSelection: return QStringLiteral("clear selection");
    case K::newNote: return QStringLiteral("new note");
    case K::dragNote: return QStringLiteral("drag ") + note() + at();
    case K::dropNote: return QStringLiteral("drop ") + note() + at();
    case K::cancelNoteDrag: return QStringLiteral("cancel ") + note();
    case K::startGroupDrag: return QStringLiteral("group drag");
    case K::moveWindow: return QStringLiteral("move window");
    case K::endWindowMove: return QStringLiteral("end window move");
    }
    return {};
}

// Each run has a ListPointer of its own, so no state leaks between rows, while all inputs of one
// row share it. The result keeps the order of the actions but not which input gave them.
QStringList run(const QList<Input> &inputs)
{
    ListPointer pointer;
    QStringList heard;
    for (const Input &input : inputs) {
        QList<ListPointerAction> actions;
        switch (input.kind) {
        case Input::Kind::press:
            // The order here is button, control, shift, point, target, which differs from the
            // order in Input; the two flags could be swapped without a compile error.
            actions = pointer.press({input.button, input.control, input.shift, input.point, input.target});
            break;
        case Input::Kind::move:
            actions = pointer.move(input.point);
            break;
        case Input::Kind::release:
            actions = pointer.release(input.button, input.point, input.target, input.shift);
            break;
        case Input::Kind::escape:
            actions = pointer.escape();
            break;
        case Input::Kind::abandon:
            actions = pointer.abandon();
            break;
        }
        for (const ListPointerAction &action : actions)
            heard << describe(action);
    }
    return heard;
}

// The rows fix a separate drag threshold for each target. A card moved 4 is still a click and
// moved 6 is a drag; a group header does nothing at 3 and drags at 5; empty space does nothing at
// 2 and moves the window at 3. The empty state's button has no drag: moved 30 and released
// elsewhere, it gives nothing.
TEST(ListPointer, WhatEachSequenceMeans)
{
    const struct {
        // Says the rule in words and is printed when the row fails.
        const char *name;
        // A card answers its press at once, with "press A", and takes it back before it activates
        // or drags. A header or empty space says nothing until the gesture is decided, so a header
        // that is dragged never clears the selection or toggles.
        QList<Input> inputs;
        // The full list in order, so an extra action fails as well as a missing one. Take the
        // window move from (100, 100): (101, 101) is about 1.4 away and gives nothing, (103, 100)
        // is 3 away and gives the first "move window", (140, 130) gives the second, and the
        // release gives "end window move". When that release is lost, the next press must end the
        // move before its own "press A".
        QStringList actions;
    } rows[] = {
        {"a click on a card activates it", {press(card(noteA)), release(card(noteA))}, {"press A", "unpress A", "activate A"}},
        {"Shift is read at the release", {press(card(noteA)), release(card(noteA), {100, 100}, Button::left, true)},
         {"press A", "unpress A", "activate A shift"}},
        {"a move under 5 is still a click", {press(card(noteA)), moveTo({104, 100}), release(card(noteA), {104, 100})},
         {"press A", "unpress A", "activate A"}},
        {"a release on another card does nothing", {press(card(noteA)), release(card(noteB))}, {"press A", "unpress A"}},
        {"a right click opens the card's menu and its release is swallowed",
         {press(card(noteA), {100, 100}, Button::right), release(card(noteA), {100, 100}, Button::right)}, {"menu A"}},
        {"Control with a left click is a secondary click",
         {press(card(noteA), {100, 100}, Button::left, true), release(card(noteA))}, {"menu A"}},
        {"after a secondary click the next click is a click again",
         {press(card(noteA), {100, 100}, Button::right), press(card(noteB)), release(card(noteB))},
         {"menu A", "press B", "unpress B", "activate B"}},
        {"a right click on empty space does nothing",
         {press(background(), {100, 100}, Button::right), release(background(), {100, 100}, Button::right)}, {}},
        {"a right click on a group header opens its menu", {press(header(), {100, 100}, Button::right)}, {"group menu"}},
        {"a drag follows the card it began on, wherever the rows go",
         {press(card(noteA), {100, 100}), moveTo({100, 106}), moveTo({100, 160}), moveTo({100, 240}), release(card(noteB), {100, 250})},
         {"press A", "unpress A", "drag A@100,106", "drag A@100,160", "drag A@100,240", "drop A@100,250"}},
        {"Escape cancels the drag and its release does nothing",
         {press(card(noteA)), moveTo({100, 140}), escape(), moveTo({100, 200}), release(card(noteB), {100, 200})},
         {"press A", "unpress A", "drag A@100,140", "cancel A"}},
        {"Escape outside a drag means nothing here", {escape(), press(card(noteA)), escape(), release(card(noteA))},
         {"press A", "unpress A", "activate A"}},
        {"the list going away cancels a drag", {press(card(noteA)), moveTo({100, 140}), abandon()},
         {"press A", "unpress A", "drag A@100,140", "cancel A"}},
        {"a click on a group header opens or closes it", {press(header()), release(header())},
         {"clear selection", "toggle group"}},
        {"a header dragged 5 starts the group's drag", {press(header()), moveTo({100, 103}), moveTo({100, 105})}, {"group drag"}},
        {"a click on empty space clears the selection", {press(background()), release(background())}, {"clear selection"}},
        {"empty space dragged 3 moves the window, then every move moves it on",
         {press(background()), moveTo({101, 101}), moveTo({103, 100}), moveTo({140, 130}), release(background(), {140, 130})},
         {"move window", "move window", "end window move"}},
        {"a move of 2 is a click", {press(background()), moveTo({102, 100}), release(background(), {102, 100})},
         {"clear selection"}},
        {"the empty space's button makes a note on a click", {press(emptyButton()), release(emptyButton())}, {"new note"}},
        {"the button does not move the window", {press(emptyButton()), moveTo({130, 100}), release(background(), {130, 100})}, {}},
        {"a press elsewhere ends a window move that lost its release",
         {press(background()), moveTo({110, 100}), press(card(noteA))}, {"move window", "end window move", "press A"}},
    };
    // EXPECT lets the remaining rows run after a failure, so one run shows every rule that broke.
    for (const auto &row : rows)
        EXPECT_EQ(run(row.inputs), row.actions) << row.name;
}

}  // namespace
