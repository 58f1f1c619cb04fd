#pragma once

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>

namespace Inkbay::MainWindow {

// The undo toast's rules over the store: whether it shows, what it says, Undo, and its own dismissal
// six seconds after each feedback appeared. Each window that shows a toast runs one of these; the store
// clears a feedback only for the id a dismissal was started for, so a late one never removes a newer
// toast.
class FeedbackToast final : public QObject {
    Q_OBJECT
public:
    static constexpr int dismissalMs = 6000;

    FeedbackToast(NoteStore &store, Scheduler &scheduler, QObject *parent = nullptr);
    ~FeedbackToast() override;

    bool isShown() const;
    QString message() const;
    // The key hint beside "Undo" shows only while no note is open (the editor has its own undo).
    bool showsKeyHint() const { return !m_store.note().has_value(); }
    QString keyHint() const;
    // Undoes the library action when the toast still offers it; nothing otherwise.
    void undo();
    // The id whose dismissal is waiting, for tests.
    std::optional<QUuid> waitingFor() const { return m_waitingID; }

signals:
    void changed();

private:
    void feedbackChanged();

    NoteStore &m_store;
    Scheduler &m_scheduler;
    std::optional<QUuid> m_waitingID;
    ScheduledCall m_dismissal;
};

}  // namespace Inkbay::MainWindow
