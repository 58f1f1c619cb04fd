/*
 * Keeps undo and redo as two lists of whole editor states, newest last. A recorded change appends
 * the state before it and drops the redo list. Undo and redo each take one entry and put the
 * caller's current state on the opposite list, so the caller must pass what is shown now and
 * display the returned state itself. Each entry carries an estimated size, which trimming uses
 * along with the depth limit.
 */
#include "Inkbay/Editor/Core/NoteUndoManager.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"

namespace Inkbay {

// An estimate: two bytes per UTF-16 unit and a flat 256 per attribute run, so 1,000 characters in
// 4 runs count as 2,000 + 1,024 = 3,024. Attachment bytes are not counted.
qint64 NoteUndoManager::cost(const State &state)
{
    return qint64(state.text.length()) * 2 + qint64(state.text.runs().size()) * 256;
}

void NoteUndoManager::changed() const
{
    if (onChange)
        onChange();
}

void NoteUndoManager::registerChange(const State &before, Change change, const QString &actionName)
{
    // Returns before the redo list is cleared, so restyling while suspended leaves redo available.
    if (m_suspended > 0)
        return;
    m_redo.clear();
    if (change != Change::other && m_coalescing && m_coalescingKind == change && !m_undo.isEmpty()) {
        changed();
        return;  // the open group already holds the state before its first keystroke
    }
    m_undo.append(Entry{before, actionName.isEmpty() && change != Change::other ? QStringLiteral("Typing") : actionName, cost(before)});
    m_coalescing = change != Change::other;
    m_coalescingKind = change;
    trim();
    changed();
}

void NoteUndoManager::trim()
{
    qint64 total = 0;
    for (const Entry &e : m_undo)
        total += e.bytes;
    // Drops the oldest first but keeps the newest entry even if it alone exceeds the byte limit,
    // so the last change can be undone.
    while (m_undo.size() > 1 && (m_undo.size() > m_depth || total > m_byteLimit)) {
        total -= m_undo.first().bytes;
        m_undo.removeFirst();
    }
}

std::optional<NoteUndoManager::State> NoteUndoManager::undo(const State &current)
{
    if (m_undo.isEmpty())
        return std::nullopt;
    Entry entry = m_undo.takeLast();
    m_redo.append(Entry{current, entry.actionName, cost(current)});
    // Closes the group, so the next keystroke records its own state instead of joining an older
    // entry now on top.
    m_coalescing = false;
    changed();
    return entry.state;
}

std::optional<NoteUndoManager::State> NoteUndoManager::redo(const State &current)
{
    if (m_redo.isEmpty())
        return std::nullopt;
    Entry entry = m_redo.takeLast();
    m_undo.append(Entry{current, entry.actionName, cost(current)});
    m_coalescing = false;
    changed();
    return entry.state;
}

void NoteUndoManager::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_coalescing = false;
    changed();
}

void NoteUndoManager::setLimits(int depth, qint64 bytes)
{
    m_depth = std::max(depth, 1);
    m_byteLimit = bytes;
    trim();
}

RichText::AttributedString NoteUndoManager::converted(const State &state, const NoteAppearance &to)
{
    // An equal appearance skips the round trip through the stored form.
    if (state.appearance == to)
        return state.text;
    return NoteTextForms::display(NoteTextForms::canonical(state.text, state.appearance), to).text;
}

void NoteUndoManager::rewriteStates(const std::function<void(State &)> &edit)
{
    for (QList<Entry> *entries : {&m_undo, &m_redo})
        for (Entry &entry : *entries) {
            edit(entry.state);
            // The edit may change the length or the runs, so the size is taken again for later
            // trimming.
            entry.bytes = cost(entry.state);
        }
}

}  // namespace Inkbay
