/*
 * Passes named messages between objects in the process, through a list of observers and the
 * scheduler. post() only queues a call per matching entry; whether the observer runs is decided
 * later by the weak pointer to its owner. Entries of destroyed owners are removed on the next
 * observe() or post().
 */
#include "Inkbay/App/Core/NotificationCenter.h"

namespace Inkbay {

QStringList AppNotification::all()
{
    return {notesNew,          notesSearch,         inkbayStep,           notesEscape,
            notesSettings,     notesAccount,        notesTourRequested, notesImageInserted,
            notesSlashMenuShown, notesZenMode,      notesZenModeDidExit};
}

AccountPage AppNotification::accountPage(const QVariant &object)
{
    // Compares the exact type, so a plain number is not converted into a page.
    if (object.metaType() == QMetaType::fromType<AccountPage>())
        return object.value<AccountPage>();
    return AccountPage::profile;
}

int AppNotification::step(const QVariant &object)
{
    bool ok = false;
    switch (object.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        // Read as a double so that −0.5 counts as negative; 0 gives +1.
        const double value = object.toDouble(&ok);
        if (ok && value < 0)
            return -1;
        return 1;
    }
    default:
        return 1;
    }
}

NotificationCenter::NotificationCenter(std::shared_ptr<Scheduler> scheduler) : m_scheduler(std::move(scheduler)) {}

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter center(Scheduler::system());
    return center;
}

void NotificationCenter::observe(const QString &name, QObject *owner, Observer observer)
{
    prune();
    m_entries.append({name, owner, std::move(observer)});
}

void NotificationCenter::post(const QString &name, const QVariant &object)
{
    prune();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.name != name)
            continue;
        // Captures copies, since m_entries may change before the call runs.
        m_scheduler->nextTurn([owner = entry.owner, observer = entry.observer, object] {
            if (owner)
                observer(object);
        });
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    // A const method cannot prune, so entries with a dead owner are skipped here.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry &e) { return e.name == name && e.owner; }));
}

void NotificationCenter::prune()
{
    m_entries.removeIf([](const Entry &e) { return e.owner.isNull(); });
}

}  // namespace Inkbay
