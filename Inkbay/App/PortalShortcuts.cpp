/*
 * Registers one global shortcut through the desktop portal over D-Bus and reports its presses.
 * Binding runs as a chain of asynchronous steps: the old session is closed, a new one is created,
 * then the shortcut is bound in it, and each step starts from the answer to the one before. A
 * portal method answers twice, first with a reply to the call and later with a Response signal on
 * a request object, and a small receiver object joins the two into one callback. A generation
 * number, raised by every bind, makes answers to an earlier bind fall away.
 */
#include "Inkbay/App/PortalShortcuts.h"

#include "Inkbay/Platform/KeyCodes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>

#include <xkbcommon/xkbcommon.h>

namespace Inkbay {

// Writes the entry as a D-Bus structure of id and properties. The reading operator below must take
// the fields in the same order, since D-Bus matches them by position.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

// The custom types must be registered with QtDBus before an entry is sent or read. The static
// local runs the registration once, however many shortcuts are constructed.
void registerPortalTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Receives one request's Response signal.
class ResponseReceiver final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(uint, const QVariantMap &)>;
    ResponseReceiver(QDBusConnection bus, Done done, QObject *parent) : QObject(parent), m_bus(std::move(bus)), m_done(std::move(done)) {}

    // Can be called for several paths; a path already listened to is skipped, so that one signal
    // is not connected twice. All paths are kept for respond() to disconnect.
    bool listen(const QString &path)
    {
        if (m_paths.contains(path))
            return true;
        m_paths.append(path);
        return m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                             SLOT(respond(uint, QVariantMap)));
    }

public slots:
    // Called by the bus signal, and directly by request() when the call itself fails. Only the
    // first answer counts: it drops every subscription, runs the callback and schedules the
    // receiver's deletion.
    void respond(uint response, const QVariantMap &results)
    {
        if (m_answered)
            return;
        m_answered = true;
        for (const QString &path : std::as_const(m_paths))
            m_bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                             SLOT(respond(uint, QVariantMap)));
        m_done(response, results);
        deleteLater();
    }

private:
    QDBusConnection m_bus;
    Done m_done;
    QStringList m_paths;
    bool m_answered = false;
};

// Accepts the handle as an object path or as a plain string, and gives an empty string when the
// value is missing, which createSession() treats as a failure.
QString sessionHandle(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

}  // namespace

PortalGlobalShortcut::PortalGlobalShortcut(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    registerPortalTypes();
    // The slot takes the whole message, so the signal's arguments are unpacked and checked by hand
    // in handleActivated().
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusMessage)));
}

PortalGlobalShortcut::~PortalGlobalShortcut()
{
    closeSession();
}

// Builds the trigger from modifier names and the xkb keysym name, joined by plus signs: shiftMask
// and commandMask with a key named "n" give "SHIFT+CTRL+n". Note that commandMask becomes CTRL and
// controlMask becomes LOGO. A key that is unknown or has no name gives nullopt, and bind() then
// sends no preferred trigger.
std::optional<QString> PortalGlobalShortcut::preferredTrigger(const KeyboardShortcutBinding &binding)
{
    const auto key = KeyCodes::key(binding.keyCode);
    if (!key)
        return std::nullopt;
    char name[64] = {};
    if (xkb_keysym_get_name(key->keysym, name, sizeof name) <= 0)
        return std::nullopt;
    using B = KeyboardShortcutBinding;
    QStringList parts;
    if (binding.modifiers & B::shiftMask)
        parts << QStringLiteral("SHIFT");
    if (binding.modifiers & B::commandMask)
        parts << QStringLiteral("CTRL");
    if (binding.modifiers & B::optionMask)
        parts << QStringLiteral("ALT");
    if (binding.modifiers & B::controlMask)
        parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

QString PortalGlobalShortcut::nextToken()
{
    return QStringLiteral("quillnest%1").arg(++m_tokens);
}

// Asks for the interface's version property only to see whether the call succeeds; the number
// itself is not read. An error, including no reply within 5 seconds, emits offered(false).
void PortalGlobalShortcut::probe()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call.setArguments({shortcutsInterface, QStringLiteral("version")});
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        emit offered(!finished->isError());
    });
}

// Sends one portal call and passes its final answer to `done`, with a non-zero response when the
// call fails. The options go last in the argument list, after the method's own arguments, and
// carry the token that names the request object.
void PortalGlobalShortcut::request(const QString &method, QList<QVariant> arguments, QVariantMap options,
                                   std::function<void(uint, const QVariantMap &)> done)
{
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The request's object is named after our bus name and the token; listening before the call
    // leaves no gap for an answer that comes at once.
    const QString sender = m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // With the bus name ":1.42" the sender is "1_42", so a token "quillnest3" gives a path ending
    // in "request/1_42/quillnest3".
    auto *receiver = new ResponseReceiver(m_bus, std::move(done), this);
    receiver->listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    arguments.append(options);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    // The Response signal can arrive before the call's reply, and the receiver deletes itself
    // after answering, so the reply handler must not hold a bare pointer.
    QPointer<ResponseReceiver> guard(receiver);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [guard](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (!guard)
            return;
        QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            // No Response signal is expected after a failed call, so the receiver is answered
            // here; any non-zero code sends the callers down their failure path.
            guard->respond(2, {});
            return;
        }
        // An older portal may name the request otherwise.
        guard->listen(reply.value().path());
    });
}

// Runs `then` only after m_session has been set, because the next step dereferences it. A refused
// request or an empty handle emits failed() instead, and `then` is not run.
void PortalGlobalShortcut::createSession(std::function<void()> then)
{
    const int generation = m_generation;
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("quillnest%1").arg(generation)}},
            [this, generation, then = std::move(then)](uint response, const QVariantMap &results) {
                // If another bind has raised m_generation from 4 to 5 meanwhile, the answer for 4
                // stops here and neither replaces the session nor reports a failure.
                if (generation != m_generation)
                    return;
                const QString handle = sessionHandle(results.value(QStringLiteral("session_handle")));
                if (response != 0 || handle.isEmpty()) {
                    m_answered = true;
                    emit failed();
                    return;
                }
                m_session = QDBusObjectPath(handle);
                then();
            });
}

// Does not wait for the portal's reply. The handle is forgotten at once, so activations that still
// arrive for the old session are ignored.
void PortalGlobalShortcut::closeSession()
{
    if (!m_session)
        return;
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_session->path(), QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")));
    m_session.reset();
}

// The generation is raised before anything is sent, so that callbacks of an earlier bind see
// themselves outdated. Each call replaces the previous session with a new one.
void PortalGlobalShortcut::bind(const KeyboardShortcutBinding &binding)
{
    m_binding = binding;
    const int generation = ++m_generation;
    m_answered = false;
    // Reports a failure when no answer has come in time, but cancels nothing: an answer of the
    // same generation that arrives later is still handled, so bound() can follow failed().
    QTimer::singleShot(m_answerMs, this, [this, generation] {
        if (generation == m_generation && !m_answered)
            emit failed();
    });
    closeSession();
    createSession([this, generation] {
        PortalShortcutEntry entry{shortcutID, {{QStringLiteral("description"), QStringLiteral("Show or hide Quillnest")}}};
        if (const auto trigger = preferredTrigger(m_binding))
            entry.properties.insert(QStringLiteral("preferred_trigger"), *trigger);
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(*m_session), QVariant::fromValue(QList<PortalShortcutEntry>{entry}), QString()}, {},
                [this, generation](uint response, const QVariantMap &results) {
                    if (generation != m_generation)
                        return;
                    m_answered = true;
                    if (response != 0) {
                        emit failed();
                        return;
                    }
                    // A response of 0 is not enough: the shortcut must also be in the returned
                    // list, otherwise the bind ends in failed(). The trigger description comes
                    // from the portal and can differ from the preferred trigger.
                    const auto shortcuts = qdbus_cast<QList<PortalShortcutEntry>>(results.value(QStringLiteral("shortcuts")));
                    for (const PortalShortcutEntry &accepted : shortcuts)
                        if (accepted.id == shortcutID) {
                            emit bound(accepted.properties.value(QStringLiteral("trigger_description")).toString());
                            return;
                        }
                    emit failed();
                });
    });
}

// The first two arguments are the session and the shortcut's id. Both must match, and a message
// with fewer arguments, or one that comes while no session is open, is dropped.
void PortalGlobalShortcut::handleActivated(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || !m_session)
        return;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(arguments.at(0));
    if (session == *m_session && arguments.at(1).toString() == shortcutID)
        emit activated();
}

}  // namespace Inkbay

#include "PortalShortcuts.moc"
