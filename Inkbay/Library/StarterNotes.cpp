/*
 * Builds the library a new user starts with: a default library whose first space holds a welcome
 * note and a note of shortcuts. The note ids are fixed, while the time and the library's new id
 * come from the caller's functions, so a caller with fixed ones gets the same times and ids on
 * each run.
 */
#include "Inkbay/Library/StarterNotes.h"

#include "Inkbay/Library/NoteStore.h"

#include <QStringList>

namespace Inkbay::StarterNotes {

namespace {
constexpr quint32 escapeKeyCode = 53;
}

QUuid introID()
{
    // A constant id lets other code recognise this note even after its text has been edited.
    static const QUuid id = QUuid::fromString(QStringLiteral("AC7D61D0-8085-4FD2-BA3F-6E03B942E001"));
    return id;
}

QUuid shortcutsID()
{
    static const QUuid id = QUuid::fromString(QStringLiteral("AC7D61D0-8085-4FD2-BA3F-6E03B942E003"));
    return id;
}

QString welcomeText()
{
    // Empty entries become blank lines. Card lines skip those, so "Start here" is the title and
    // the sentence about writing a thought is the subtitle.
    return QStringList{
        QStringLiteral("Start here"),
        QString(),
        QStringLiteral("Write a thought, paste a link or drop in a photo. Your changes save automatically."),
        QString(),
        QStringLiteral("Type / on a new line for headings, checklists, quotes and code."),
        QString(),
        QStringLiteral("Use spaces for different topics. Right-click a note to create a group, then drag related notes into it."),
    }.join(QLatin1Char('\n'));
}

// Absent keys fall back to the default shortcut; a present but empty string is shown as it is.
QString shortcutsText(const std::optional<QString> &showHideKeys)
{
    // Written with the same display function as menus and settings, so the note names the keys the
    // application really answers to.
    const auto line = [](const QString &keys, const char *what) { return keys + QStringLiteral("  ") + QLatin1String(what); };
    const QString stepModifiers =
        KeyboardShortcutBinding::modifiersText(KeyboardShortcutBinding::commandMask | KeyboardShortcutBinding::optionMask);
    // Dropping the last character removes what would join the modifier to a key, since here it
    // stands alone in a sentence.
    const QString command = KeyboardShortcutBinding::modifiersText(KeyboardShortcutBinding::commandMask).chopped(1);
    return QStringList{
        QStringLiteral("Shortcuts worth remembering"),
        QString(),
        line(showHideKeys.value_or(NoteStore::defaultGlobalShortcut().display()), "Show or hide Quillnest"),
        line(NoteStore::defaultNewNoteShortcut().display(), "New note"),
        line(NoteStore::defaultSearchShortcut().display(), "Search all spaces"),
        line(KeyboardShortcutBinding{escapeKeyCode, 0}.display(), "Back to the list"),
        line(stepModifiers + QStringLiteral("← / ") + stepModifiers + QStringLiteral("→"), "Switch spaces"),
        QString(),
        QStringLiteral("Shortcuts can be changed in Settings → Keyboard. Double-press ") + command + QStringLiteral(" is off by default."),
    }.join(QLatin1Char('\n'));
}

Library library(const Clock &clock, const UuidGenerator &newID, const std::optional<QString> &showHideKeys)
{
    Library library = Library::makeDefault(newID());
    const std::pair<QUuid, QString> rows[] = {{introID(), welcomeText()}, {shortcutsID(), shortcutsText(showHideKeys)}};
    QList<Note> notes;
    // The bound must change together with the number of rows.
    for (int i = 0; i < 2; ++i) {
        // Each note is one second older than the one above it, so newest-first keeps the order.
        Note note = Note::make(rows[i].first, clock().addingSeconds(-double(i)));
        note.text = rows[i].second;
        notes.append(note);
    }
    // Replaces the notes of the first space, so the default library must come with at least one
    // space.
    library.spaces[0].notes = notes;
    library.selectedSpace = library.spaces[0].id;
    return library;
}

}  // namespace Inkbay::StarterNotes
