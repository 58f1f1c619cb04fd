#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace Inkbay {

// The editor's own undo history: whole states (display text, selection, appearance) taken at group
// boundaries. Restoring a whole state can never apply an edit at offsets that have moved since.
// Attachment bytes are shared between snapshots (implicitly shared byte arrays), so a snapshot costs
// little more than its text and runs.
class NoteUndoManager {
public:
    struct State {
        RichText::AttributedString text;
        RichText::Range selection;
        NoteAppearance appearance;
    };
    // Typing and deleting each coalesce with themselves; a change of kind starts a new group.
    enum class Change { typing, deleting, other };

    static constexpr int defaultDepth = 200;
    static constexpr qint64 defaultByteLimit = qint64(64) << 20;

    // `before` is the state the change starts from. Typing joins the open typing group; anything else
    // opens a group of its own. Nothing is recorded while registration is suspended.
    void registerChange(const State &before, Change change, const QString &actionName = QString());
    // The next change opens a new group (Return, caret moves, formatting, paste, block changes).
    void breakCoalescing() { m_coalescing = false; }

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    QString undoActionName() const { return m_undo.isEmpty() ? QString() : m_undo.last().actionName; }
    QString redoActionName() const { return m_redo.isEmpty() ? QString() : m_redo.last().actionName; }
    int undoDepth() const { return int(m_undo.size()); }
    int redoDepth() const { return int(m_redo.size()); }

    // The state to show; `current` becomes the redo (undo) entry.
    std::optional<State> undo(const State &current);
    std::optional<State> redo(const State &current);
    void clear();

    // Display-only restyling registers nothing while suspended (nests).
    void suspendRegistration() { ++m_suspended; }
    void resumeRegistration() { m_suspended = std::max(0, m_suspended - 1); }
    bool isRegistrationEnabled() const { return m_suspended == 0; }

    void setLimits(int depth, qint64 bytes);
    // Edits every state kept for undo and redo in place; the groups stay as they are.
    void rewriteStates(const std::function<void(State &)> &edit);
    std::function<void()> onChange;

    // A snapshot's text shown with another appearance: stored with its own, displayed with `to`.
    static RichText::AttributedString converted(const State &state, const NoteAppearance &to);

private:
    struct Entry {
        State state;
        QString actionName;
        qint64 bytes = 0;
    };
    static qint64 cost(const State &state);
    void trim();
    void changed() const;

    QList<Entry> m_undo;
    QList<Entry> m_redo;
    bool m_coalescing = false;
    Change m_coalescingKind = Change::other;
    int m_suspended = 0;
    int m_depth = defaultDepth;
    qint64 m_byteLimit = defaultByteLimit;
};

}  // namespace Inkbay
