/*
 * Tests how a key combination is judged, recorded and stored. A pure validation function comes
 * first, then a recorder that receives its validation and its write step as callbacks, and last
 * the same recorder wired to a real store. A key press or a restored default passes through
 * validation before it is written, so a refusal leaves the old binding in place and only sets an
 * error message.
 */
#include "Inkbay/Settings/Core/ShortcutRecording.h"

#include "tests/library/StoreTestSupport.h"


#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;
using B = KeyboardShortcutBinding;
using Kind = RecordableShortcuts::Kind;

namespace {
constexpr quint32 cmd = B::commandMask, shift = B::shiftMask, opt = B::optionMask, ctl = B::controlMask;
// Zero is a real key code here, so an unknown key has to be passed as std::nullopt and not as 0.
constexpr quint32 keyS = 1, keyF = 3, keyN = 45, keyZ = 6, keyX = 7, keyC = 8, keyV = 9, keyA = 0;

}  // namespace

TEST(ShortcutValidationTest, RulesInOrder)
{
    // Two entries hold the same combination on purpose: the message has to name the first one in
    // the list.
    const QList<ShortcutValidation::Occupied> occupied = {{{keyF, cmd}, "Search every space"},
                                                          {{keyF, cmd}, "Second holder"}};
    // A missing modifier is reported first, and Shift alone does not count as one. The editing
    // combinations are reserved only with their exact modifiers: keyZ with cmd or cmd and shift is
    // refused, but with cmd and opt it passes.
    const struct {
        B candidate;
        std::optional<QString> message;
    } rows[] = {
        {{keyS, 0}, "Include Ctrl, Alt or Meta."},
        {{keyS, shift}, "Include Ctrl, Alt or Meta."},
        {{keyS, ctl}, std::nullopt},
        {{keyA, cmd}, "This combination is reserved for editing."},
        {{keyZ, cmd}, "This combination is reserved for editing."},
        {{keyX, cmd}, "This combination is reserved for editing."},
        {{keyC, cmd}, "This combination is reserved for editing."},
        {{keyV, cmd}, "This combination is reserved for editing."},
        {{keyZ, cmd | shift}, "This combination is reserved for editing."},
        {{keyZ, cmd | opt}, std::nullopt},
        {{keyV, cmd | ctl}, std::nullopt},
        {{keyF, cmd}, "Already used for “Search every space”."},
        {{keyF, cmd | shift}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ShortcutValidation::issue(row.candidate, occupied), row.message)
            << row.candidate.keyCode << " " << row.candidate.modifiers;
}

TEST(ShortcutRecorderTest, RecordingFollowsItsStateTable)
{
    // Shows whether the write callback ran, while held plays the part of the stored binding that
    // the labels are made from.
    std::optional<B> written;
    B held{keyN, cmd};
    const QList<ShortcutValidation::Occupied> others = {{{keyF, cmd}, "Search every space"}};
    ShortcutRecorderState recorder(
        B{keyN, cmd}, [&](const B &b) { return ShortcutValidation::issue(b, others); },
        [&](const B &b) {
            written = b;
            held = b;
        });

    EXPECT_FALSE(recorder.keyDown(keyS, opt));  // not recording: ignored
    recorder.toggleRecording();
    EXPECT_EQ(recorder.recordLabel(held), "Press shortcut…");
    EXPECT_EQ(recorder.recordAccessibleName(held), "Recording shortcut");
    // A refused combination returns false and sets the message but does not end the recording, so
    // the user can try another at once.
    EXPECT_FALSE(recorder.keyDown(keyF, cmd));
    EXPECT_EQ(recorder.recordingError(), "Already used for “Search every space”.");
    EXPECT_TRUE(recorder.isRecording());  // keeps listening
    EXPECT_FALSE(recorder.keyDown(std::nullopt, cmd));  // unknown key: nothing
    EXPECT_FALSE(recorder.keyDown(ShortcutRecorderState::escapeKeyCode, cmd));  // Esc cancels, never recorded
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.recordingError().has_value());  // stopping keeps the message
    // None of the presses so far may have reached the write callback, neither the refused one nor
    // Escape.
    EXPECT_FALSE(written);

    recorder.startRecording();
    // Starting again is what clears the old message.
    EXPECT_FALSE(recorder.recordingError().has_value());
    EXPECT_TRUE(recorder.keyDown(keyN, cmd | opt | B::capsLockMask));  // Caps Lock does not count
    EXPECT_EQ(written, (B{keyN, cmd | opt}));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.recordAccessibleName(held), "Change shortcut " + held.display());

    // Emptied so that the next check can only be met by a new write. Restoring the default needs
    // no recording in progress, and it goes through the same callbacks.
    written.reset();
    EXPECT_TRUE(recorder.restoreDefault());
    EXPECT_EQ(written, (B{keyN, cmd}));
}

TEST(ShortcutRecorderTest, StoreRowsNeverCollideWithThemselvesAndDefaultsCanBeRefused)
{
    StoreFixture f;
    auto store = f.open(f.library({f.space("Work")}));
    EXPECT_FALSE(RecordableShortcuts::configurationIssue(*store).has_value());
    // The combination a row already holds is accepted again.
    EXPECT_FALSE(RecordableShortcuts::validate(*store, Kind::newNote, {keyN, cmd}).has_value());
    // Finding the search row's combination taken shows that validation looks at the other row,
    // while the check above shows that a row's own binding is left out.
    EXPECT_EQ(RecordableShortcuts::validate(*store, Kind::newNote, {keyF, cmd}),
              "Already used for “Search every space”.");

    // Search recorded as Ctrl+N: restoring the new-note default is refused, nothing changes.
    store->setSearchShortcut({keyN, cmd});
    // Moves the new-note row off its default, so that restoring it would be a real change and the
    // search row is the only holder of that combination.
    store->setNewNoteShortcut({keyN, cmd | shift});
    ShortcutRecorderState newNote(
        RecordableShortcuts::defaultBinding(Kind::newNote),
        [&](const B &b) { return RecordableShortcuts::validate(*store, Kind::newNote, b); },
        [&](const B &b) { RecordableShortcuts::store(*store, Kind::newNote, b); });
    EXPECT_FALSE(newNote.restoreDefault());
    EXPECT_EQ(newNote.recordingError(), "Already used for “Search every space”.");
    EXPECT_EQ(store->newNoteShortcut(), (B{keyN, cmd | shift}));

    // The store's setters accept a clash without validating it. That makes it possible to build a
    // faulty configuration, which configurationIssue reports with the name of the row in front.
    store->setNewNoteShortcut({keyF, cmd});
    store->setSearchShortcut({keyF, cmd});
    EXPECT_EQ(RecordableShortcuts::configurationIssue(*store),
              "Create a note: Already used for “Search every space”.");
}
