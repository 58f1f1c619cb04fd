#pragma once

#include "Inkbay/Library/NoteStore.h"

#include <QObject>
#include <QStringList>

namespace Inkbay {

class AppDelegate;
class CloudSyncController;

// Routes the sign-in link the browser opens ("quillnest://auth/callback?…") to cloud sync: links from
// the first start's arguments or a later start's hand-over are held until launch has finished, then
// each is given to the store's cloud controller (created, not started, when missing), after which the
// account page is asked for. Everything else given is dropped without a word. The link carries a
// one-time code: it is never logged, recorded or stored here.
class SignInCallbacks final : public QObject {
    Q_OBJECT

public:
    explicit SignInCallbacks(AppDelegate &shell, CloudControllerFactory factory = {}, QObject *parent = nullptr);

    // Takes over the shell's hand-over of later starts' arguments and its end of launch.
    void install();
    // A sign-in callback exactly as received: scheme "quillnest", host "auth", path "/callback", all
    // compared on the text itself (parsing would lower-case the scheme and the host first).
    static bool accepts(const QString &text);
    // Arguments of a start; only sign-in callbacks are kept, in their order.
    void receive(const QStringList &arguments);
    void launchFinished();

    int pendingCount() const { return int(m_pending.size()); }
    bool isReady() const { return m_ready; }

signals:
    // After a link was handed to cloud sync and its outcome published.
    void handled();

private:
    void open(const QString &url);
    CloudSyncController *controller();

    AppDelegate &m_shell;
    CloudControllerFactory m_factory;
    QStringList m_pending;
    bool m_ready = false;
};

}  // namespace Inkbay
