/*
 * Keeps one process-wide list of open editors and their notes. It does not own the editors, so
 * each must be removed before it is destroyed.
 */
#include "Inkbay/Editor/Core/EditorRegistry.h"

namespace Inkbay {

EditorRegistry &EditorRegistry::shared()
{
    static EditorRegistry registry;
    return registry;
}

void EditorRegistry::add(const QUuid &noteID, FlushableEditor *editor)
{
    if (!editor)
        return;
    // An editor has at most one entry, though a note may have several editors. Moving keeps the
    // editor's place in the flush order.
    for (auto &entry : m_entries) {
        if (entry.editor == editor) {
            entry.noteID = noteID;  // an editor that moved to another note
            return;
        }
    }
    m_entries.append({noteID, editor});
}

void EditorRegistry::remove(FlushableEditor *editor)
{
    m_entries.removeIf([editor](const Entry &entry) { return entry.editor == editor; });
}

QList<FlushableEditor *> EditorRegistry::editors(const QUuid &noteID) const
{
    QList<FlushableEditor *> result;
    for (const auto &entry : m_entries)
        if (entry.noteID == noteID)
            result.append(entry.editor);
    return result;
}

void EditorRegistry::flushAll() const
{
    // A flush can close an editor (and so remove it): work on a copy.
    const auto entries = m_entries;
    for (const auto &entry : entries) {
        // The copied pointer may be dangling after an earlier flush, so it is compared with the
        // live list before it is used.
        const bool stillThere = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                            [&](const Entry &e) { return e.editor == entry.editor; });
        if (stillThere)
            entry.editor->flushPendingChange();
    }
}

}  // namespace Inkbay
