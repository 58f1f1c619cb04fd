#pragma once

#include "Inkbay/Settings/Core/AccountPage.h"

#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace Inkbay {

// The names the windows use to talk to one another without holding references.
namespace AppNotification {
inline const QString notesNew = QStringLiteral("Inkbay.new");
inline const QString notesSearch = QStringLiteral("Inkbay.search");
inline const QString inkbayStep = QStringLiteral("Inkbay.step");
inline const QString notesEscape = QStringLiteral("Inkbay.escape");
inline const QString notesSettings = QStringLiteral("Inkbay.settings");
inline const QString notesAccount = QStringLiteral("Inkbay.account");
inline const QString notesTourRequested = QStringLiteral("Inkbay.tourRequested");
inline const QString notesImageInserted = QStringLiteral("Inkbay.imageInserted");
inline const QString notesSlashMenuShown = QStringLiteral("Inkbay.slashMenuShown");
inline const QString notesZenMode = QStringLiteral("Inkbay.zenMode");
inline const QString notesZenModeDidExit = QStringLiteral("Inkbay.zenModeDidExit");
QStringList all();
}  // namespace AppNotification

namespace AppNotification {
// What an observer makes of the object of "Inkbay.account": the page itself, else `profile`.
AccountPage accountPage(const QVariant &object);
// What an observer makes of the object of "Inkbay.step": a number's sign, else +1.
int step(const QVariant &object);
}  // namespace AppNotification

// A process-wide post office for the names above. Observers never run inside post(): each runs on a
// later turn of the scheduler, and only while the object that owns it still exists, so a window that
// is gone by then is simply skipped. Main thread only.
class NotificationCenter final {
public:
    using Observer = std::function<void(const QVariant &object)>;

    explicit NotificationCenter(std::shared_ptr<Scheduler> scheduler);
    static NotificationCenter &shared();

    // `owner` is held weakly; the observer is dropped once the owner is destroyed.
    void observe(const QString &name, QObject *owner, Observer observer);
    void post(const QString &name, const QVariant &object = {});
    int observerCount(const QString &name) const;

private:
    struct Entry {
        QString name;
        QPointer<QObject> owner;
        Observer observer;
    };
    void prune();
    std::shared_ptr<Scheduler> m_scheduler;
    QList<Entry> m_entries;
};

}  // namespace Inkbay

