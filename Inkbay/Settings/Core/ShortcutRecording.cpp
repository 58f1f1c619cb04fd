/*
 * Checks, stores and records keyboard shortcuts. A key press enters
 * ShortcutRecorderState::keyDown(), which builds a candidate, asks the validate callback and, if
 * no message comes back, hands it to the write callback. RecordableShortcuts supplies the matching
 * store access: validate() gathers the bindings of the other rows and passes them to
 * ShortcutValidation::issue(). The recorder itself knows neither the store nor the current
 * binding; both come from outside.
 */
#include "Inkbay/Settings/Core/ShortcutRecording.h"

#include "Inkbay/Library/NoteStore.h"

namespace Inkbay {

namespace ShortcutValidation {

// The order of the tests decides the message: a missing modifier is reported before a reserved
// combination, and that before a clash.
std::optional<QString> issue(const KeyboardShortcutBinding &candidate, const QList<Occupied> &occupied)
{
    using B = KeyboardShortcutBinding;
    // Shift is left out on purpose of the rule: shift alone with a key is refused, shift together
    // with one of these three passes.
    const quint32 required = B::commandMask | B::optionMask | B::controlMask;
    if ((candidate.modifiers & required) == 0)
        return QStringLiteral("Include Ctrl, Alt or Meta.");
    const bool ctrlShiftZ = candidate.modifiers == (B::commandMask | B::shiftMask) && candidate.keyCode == 6;
    // The modifiers must equal commandMask exactly, so key 7 with commandMask is reserved while
    // key 7 with commandMask and optionMask is not.
    const bool editingKey = candidate.modifiers == B::commandMask
                            && (candidate.keyCode == 6 || candidate.keyCode == 7 || candidate.keyCode == 8
                                || candidate.keyCode == 9 || candidate.keyCode == 0);
    if (ctrlShiftZ || editingKey)
        return QStringLiteral("This combination is reserved for editing.");
    for (const Occupied &other : occupied)
        if (other.binding.keyCode == candidate.keyCode && other.binding.modifiers == candidate.modifiers)
            return QStringLiteral("Already used for “") + other.name + QStringLiteral("”.");
    return std::nullopt;
}

}  // namespace ShortcutValidation

namespace RecordableShortcuts {

const QList<Kind> &all()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Kind> kinds = {Kind::showHide, Kind::newNote, Kind::search};
    return kinds;
}

QString name(Kind kind)
{
    switch (kind) {
    case Kind::showHide:
        return QStringLiteral("Show or hide Quillnest");
    case Kind::newNote:
        return QStringLiteral("Create a note");
    case Kind::search:
        break;
    }
    return QStringLiteral("Search every space");
}

KeyboardShortcutBinding defaultBinding(Kind kind)
{
    switch (kind) {
    case Kind::showHide:
        return {1, KeyboardShortcutBinding::optionMask};
    case Kind::newNote:
        return {45, KeyboardShortcutBinding::commandMask};
    case Kind::search:
        break;
    }
    return {3, KeyboardShortcutBinding::commandMask};
}

KeyboardShortcutBinding current(const NoteStore &store, Kind kind)
{
    switch (kind) {
    case Kind::showHide:
        return store.globalShortcut();
    case Kind::newNote:
        return store.newNoteShortcut();
    case Kind::search:
        break;
    }
    return store.searchShortcut();
}

void store(NoteStore &store, Kind kind, const KeyboardShortcutBinding &binding)
{
    switch (kind) {
    case Kind::showHide:
        store.setGlobalShortcut(binding);
        return;
    case Kind::newNote:
        store.setNewNoteShortcut(binding);
        return;
    case Kind::search:
        store.setSearchShortcut(binding);
        return;
    }
}

namespace {
QList<ShortcutValidation::Occupied> othersThan(const NoteStore &store, Kind row)
{
    QList<ShortcutValidation::Occupied> others;
    for (Kind kind : all())
        if (name(kind) != name(row))
            others.append({current(store, kind), name(kind)});
    return others;
}
}  // namespace

std::optional<QString> validate(const NoteStore &store, Kind row, const KeyboardShortcutBinding &candidate)
{
    return ShortcutValidation::issue(candidate, othersThan(store, row));
}

std::optional<QString> configurationIssue(const NoteStore &store)
{
    for (Kind kind : all()) {
        // With Create a note and Search every space on the same binding, the earlier one is
        // reported: "Create a note: Already used for “Search every space”."
        if (const auto message = validate(store, kind, current(store, kind)))
            return name(kind) + QStringLiteral(": ") + *message;
    }
    return std::nullopt;
}

}  // namespace RecordableShortcuts

// Both callbacks must hold a function, since they are called without a test.
ShortcutRecorderState::ShortcutRecorderState(KeyboardShortcutBinding defaultShortcut, Validate validate, Write write)
    : m_default(defaultShortcut), m_validate(std::move(validate)), m_write(std::move(write))
{
}

void ShortcutRecorderState::startRecording()
{
    m_recording = true;
    // An error from an earlier attempt goes away as soon as a new one starts.
    m_error.reset();
}

void ShortcutRecorderState::stopRecording()
{
    m_recording = false;
}

bool ShortcutRecorderState::keyDown(std::optional<quint32> keyCode, quint32 mask)
{
    if (!m_recording)
        return false;
    // Modifiers are not looked at, so Escape ends recording in any combination and can't be
    // recorded. An error already shown stays.
    if (keyCode == escapeKeyCode) {
        stopRecording();
        return false;
    }
    if (!keyCode)
        return false;  // a key no binding can name: keep listening
    using B = KeyboardShortcutBinding;
    // Other bits are dropped because issue() compares modifiers for equality; an extra bit would
    // hide a reserved or occupied combination.
    const KeyboardShortcutBinding candidate{*keyCode, mask & (B::commandMask | B::optionMask | B::controlMask | B::shiftMask)};
    if (auto message = m_validate(candidate)) {
        // Recording goes on after a refusal, so the user can press another combination right away.
        m_error = std::move(message);
        return false;
    }
    m_error.reset();
    // The write callback runs while isRecording() is still true; recording ends only afterwards.
    m_write(candidate);
    stopRecording();
    return true;
}

bool ShortcutRecorderState::restoreDefault()
{
    // Unlike keyDown(), this works without recording and ends it first, even when the default is
    // then refused.
    stopRecording();
    // The default can be taken: if another row now uses key 3 with commandMask, restoring the
    // search shortcut fails with a message and writes nothing.
    if (auto message = m_validate(m_default)) {
        m_error = std::move(message);
        return false;
    }
    m_error.reset();
    m_write(m_default);
    return true;
}

QString ShortcutRecorderState::recordLabel(const KeyboardShortcutBinding &shortcut) const
{
    // The caller passes the current binding, which is shown only while not recording.
    return m_recording ? QStringLiteral("Press shortcut…") : shortcut.display();
}

QString ShortcutRecorderState::recordAccessibleName(const KeyboardShortcutBinding &shortcut) const
{
    return m_recording ? QStringLiteral("Recording shortcut") : QStringLiteral("Change shortcut ") + shortcut.display();
}

}  // namespace Inkbay
