#pragma once

#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Inkbay {

class NoteStore;

// The rules a recorded shortcut must pass.
namespace ShortcutValidation {

struct Occupied {
    KeyboardShortcutBinding binding;
    QString name;
};

// The first rule the candidate breaks, as the message shown under the recorder; none when usable.
std::optional<QString> issue(const KeyboardShortcutBinding &candidate, const QList<Occupied> &occupied);

}  // namespace ShortcutValidation

// The three shortcuts a user can record, in the order the keyboard page lists them.
namespace RecordableShortcuts {

enum class Kind { showHide, newNote, search };

QString name(Kind kind);  // also the text messages use
KeyboardShortcutBinding defaultBinding(Kind kind);
KeyboardShortcutBinding current(const NoteStore &store, Kind kind);
void store(NoteStore &store, Kind kind, const KeyboardShortcutBinding &binding);
const QList<Kind> &all();

// A row's check: the candidate against the other two shortcuts' current values.
std::optional<QString> validate(const NoteStore &store, Kind row, const KeyboardShortcutBinding &candidate);
// The first stored shortcut that breaks the rules against the other two: "<name>: <message>".
std::optional<QString> configurationIssue(const NoteStore &store);

}  // namespace RecordableShortcuts

// The recorder's states and events without the widget: the widget installs its key filter while
// `isRecording()` and feeds every key press to keyDown().
class ShortcutRecorderState {
public:
    using Validate = std::function<std::optional<QString>(const KeyboardShortcutBinding &)>;
    using Write = std::function<void(const KeyboardShortcutBinding &)>;

    static constexpr quint32 escapeKeyCode = 53;

    ShortcutRecorderState(KeyboardShortcutBinding defaultShortcut, Validate validate, Write write);

    bool isRecording() const { return m_recording; }
    const std::optional<QString> &recordingError() const { return m_error; }

    void startRecording();
    void stopRecording();  // keeps the error
    void toggleRecording() { m_recording ? stopRecording() : startRecording(); }
    // A key press while recording. `keyCode` is the stored code of the key (none for a key the table
    // lacks); `mask` the stored modifier mask. Returns true when a binding was written.
    bool keyDown(std::optional<quint32> keyCode, quint32 mask);
    // Restore button: the default, unless it breaks a rule.
    bool restoreDefault();

    // The record button's label and accessible name for the current binding.
    QString recordLabel(const KeyboardShortcutBinding &shortcut) const;
    QString recordAccessibleName(const KeyboardShortcutBinding &shortcut) const;

private:
    KeyboardShortcutBinding m_default;
    Validate m_validate;
    Write m_write;
    bool m_recording = false;
    std::optional<QString> m_error;
};

}  // namespace Inkbay
