/*
 * Follows the store's library feedback and decides whether the toast shows and when it expires.
 * feedbackChanged() keeps one timer for the id in m_waitingID, and changed() tells the view to
 * read the state again.
 */
#include "Inkbay/MainWindow/Header/FeedbackToast.h"

#include "Inkbay/MainWindow/Header/HeaderRules.h"

namespace Inkbay::MainWindow {

FeedbackToast::FeedbackToast(NoteStore &store, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_store(store), m_scheduler(scheduler)
{
    connect(&store, &NoteStore::libraryActionFeedbackChanged, this, &FeedbackToast::feedbackChanged);
    // A newer library action takes the toast's undo away: it hides at once.
    connect(&store, &NoteStore::libraryHistoryChanged, this, &FeedbackToast::changed);
    connect(&store, &NoteStore::selectedNoteChanged, this, &FeedbackToast::changed);
    connect(&store, &NoteStore::draftNoteChanged, this, &FeedbackToast::changed);
    // Starts the timer for feedback that existed before this object.
    feedbackChanged();
}

FeedbackToast::~FeedbackToast()
{
    // The waiting call holds a plain pointer to the store, so it must not outlive this object.
    m_dismissal.cancel();
}

bool FeedbackToast::isShown() const
{
    // Feedback alone is not enough: once its undo is gone, the toast hides although the message
    // may remain.
    return m_store.libraryActionFeedback().has_value() && m_store.canUndoLibraryFeedback();
}

QString FeedbackToast::message() const
{
    const auto &feedback = m_store.libraryActionFeedback();
    return feedback ? feedback->message : QString();
}

QString FeedbackToast::keyHint() const
{
    return HeaderKeys::undo();
}

void FeedbackToast::undo()
{
    if (m_store.canUndoLibraryFeedback())
        m_store.undoLibraryAction();
}

void FeedbackToast::feedbackChanged()
{
    const auto &feedback = m_store.libraryActionFeedback();
    const std::optional<QUuid> id = feedback ? std::optional<QUuid>(feedback->id) : std::nullopt;
    // The same id leaves the running timer alone, so repeated signals do not extend the six
    // seconds.
    if (id != m_waitingID) {
        m_dismissal.cancel();
        m_waitingID = id;
        if (id) {
            NoteStore *store = &m_store;
            const QUuid remembered = *id;
            m_dismissal = m_scheduler.after(dismissalMs, [store, remembered] { store->dismissLibraryFeedback(remembered); });
        }
    }
    emit changed();
}

}  // namespace Inkbay::MainWindow
