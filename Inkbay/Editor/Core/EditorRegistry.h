#pragma once

#include <QList>
#include <algorithm>
#include <QUuid>

namespace Inkbay {

// An open note editor as the rest of the application sees it: something that may hold an edit that
// has not reached the note store yet.
class FlushableEditor {
public:
    virtual ~FlushableEditor() = default;
    // Hands any pending change to the store at once (no-op when there is none).
    virtual void flushPendingChange() = 0;
};

// The live editors of every window, by note id. Editors add themselves when they open a note and
// remove themselves when they close; quitting and other "save everything now" paths call flushAll()
// before the store saves, so an edit still inside the editor's typing delay is not lost.
// Main thread only.
class EditorRegistry {
public:
    static EditorRegistry &shared();

    void add(const QUuid &noteID, FlushableEditor *editor);
    void remove(FlushableEditor *editor);
    QList<FlushableEditor *> editors(const QUuid &noteID) const;
    int count() const { return int(m_entries.size()); }
    // Flushes every registered editor, in the order they were added.
    void flushAll() const;

private:
    struct Entry {
        QUuid noteID;
        FlushableEditor *editor = nullptr;
    };
    QList<Entry> m_entries;
};

}  // namespace Inkbay
