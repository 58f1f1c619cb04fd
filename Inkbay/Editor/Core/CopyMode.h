#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QClipboard;
class QMimeData;

namespace Inkbay {

// Watches the clipboard while Copy Mode is on. The clipboard has no change count here, so one is kept
// by counting its change signal; a tick every 0.35 s compares it with the count last seen and hands a
// new item to `capture`. What is on the clipboard when Copy Mode starts is never captured, and an item
// a password manager marks secret is skipped (it still counts as seen).
//
// A change is no item by itself: the owner going away leaves an empty clipboard, and its signal may
// come only after the next owner has taken over, so that one copy is read at two changes. What was
// read decides: an empty clipboard is no item, and an item whose owner tells when it took the
// clipboard (X11's TIMESTAMP) is the item read last when that time and its offer are the same.
class CopyModeWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 350;
    using Capture = std::function<void(const QMimeData &)>;

    CopyModeWatcher(std::shared_ptr<Scheduler> scheduler, QClipboard *clipboard, Capture capture);
    ~CopyModeWatcher() override;

    // Each change restarts the polling (and forgets the position of the last insertion; see onRestart).
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // One polling tick.
    void tick();
    quint64 changeCount() const { return m_changeCount; }
    std::function<void()> onRestart;

    // The hint password managers put on the items they copy.
    static bool isSecret(const QMimeData &data);
    // What tells one copy from another: the time its owner took the clipboard with what it offers;
    // empty when the owner does not tell the time.
    static QByteArray itemKey(const QMimeData &data);

private:
    void schedule();

    std::shared_ptr<Scheduler> m_scheduler;
    QPointer<QClipboard> m_clipboard;
    Capture m_capture;
    ScheduledCall m_timer;
    bool m_active = false;
    quint64 m_changeCount = 0;
    quint64 m_lastSeen = 0;
    QByteArray m_lastItem;  // the key of the item read last
};

}  // namespace Inkbay
