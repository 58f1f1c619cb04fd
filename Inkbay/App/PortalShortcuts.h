#pragma once

#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace Inkbay {

// One shortcut as the portal passes it: its id and its properties ("description", "preferred_trigger"
// going out, "trigger_description" coming back).
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};
void registerPortalTypes();

// The show/hide key through the desktop's global-shortcuts portal, where a Wayland session keeps keys
// of other programs from us. One session with the portal holds one shortcut; a new binding opens a
// new session. The desktop may pick another key than the one asked for: `bound` says which.
class PortalGlobalShortcut final : public QObject {
    Q_OBJECT

public:
    static inline const QString shortcutID = QStringLiteral("show-hide");

    explicit PortalGlobalShortcut(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalGlobalShortcut() override;

    // Asks the bus whether a portal with global shortcuts is there; answers with `offered`.
    void probe();
    // Binds the key (again); answers with `bound` or `failed`. A desktop that has not accepted the key
    // within the answer time has failed too (some portals take the call and never bind anything); a
    // later acceptance still counts.
    void bind(const KeyboardShortcutBinding &binding);
    static constexpr int defaultAnswerMs = 5000;
    void setAnswerTime(int milliseconds) { m_answerMs = milliseconds; }

    // The key in the portal's notation ("CTRL+ALT+s"): modifier names, then the key's symbol name.
    static std::optional<QString> preferredTrigger(const KeyboardShortcutBinding &binding);

signals:
    void offered(bool available);
    void bound(const QString &triggerDescription);
    void failed();
    void activated();

public slots:
    // The portal's Activated signal (QtDBus delivers signals to public slots only).
    void handleActivated(const QDBusMessage &message);

private:
    // Calls `method` on the portal with a request token; `done` gets the request's response.
    void request(const QString &method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(uint response, const QVariantMap &results)> done);
    void createSession(std::function<void()> then);
    void closeSession();
    QString nextToken();

    QDBusConnection m_bus;
    std::optional<QDBusObjectPath> m_session;
    KeyboardShortcutBinding m_binding;
    int m_tokens = 0;
    int m_generation = 0;
    int m_answerMs = defaultAnswerMs;
    bool m_answered = false;
};

}  // namespace Inkbay

Q_DECLARE_METATYPE(Inkbay::PortalShortcutEntry)
