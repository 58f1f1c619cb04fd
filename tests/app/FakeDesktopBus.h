#pragma once

// A private session bus with stand-ins for what a desktop offers on it: the global-shortcuts portal
// and a StatusNotifierWatcher. Each is written here from the published interfaces, apart from the
// program's own code, so that a wrong signature or a wrong order of calls shows up.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <memory>

// One shortcut as the portal passes it, a(sa{sv}).
struct FakeShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(FakeShortcut)

inline QDBusArgument &operator<<(QDBusArgument &argument, const FakeShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, FakeShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// A dbus-daemon of its own, stopped with the object.
class PrivateBus {
public:
    ~PrivateBus()
    {
        if (m_connection)
            QDBusConnection::disconnectFromBus(m_name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    // Empty on success, else what failed.
    QString start(const QString &name)
    {
        m_name = name;
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("dbus-daemon did not start");
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(5000))
                return QStringLiteral("dbus-daemon printed no address");
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_name);
        if (!bus.isConnected())
            return QStringLiteral("cannot connect to ") + m_address;
        m_connection = true;
        return {};
    }
    QString address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection(m_name); }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    bool m_connection = false;
};

// org.freedesktop.portal.GlobalShortcuts: sessions, bindings and the Activated signal. The trigger it
// accepts is the preferred one with " (desktop)" added, so a test sees that the program shows the
// desktop's description and not its own.
class FakeShortcutsPortal final : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit FakeShortcutsPortal(QDBusConnection bus) : m_bus(std::move(bus))
    {
        qDBusRegisterMetaType<FakeShortcut>();
        qDBusRegisterMetaType<QList<FakeShortcut>>();
    }
    bool install()
    {
        return m_bus.registerVirtualObject(path, this, QDBusConnection::SingleNode) && m_bus.registerService(service);
    }

    // How BindShortcuts answers: with the shortcuts accepted, with none of them (a portal without the
    // desktop service behind it), or never.
    enum class Binding { accepts, bindsNothing, neverAnswers };
    Binding binding = Binding::accepts;

    QStringList calls;                 // method names in order
    QList<FakeShortcut> lastBinding;   // what the last BindShortcuts asked for
    QString lastSession;               // its session
    QString sessionOwner;              // the unique name that made the last session

    // The desktop's key press: Activated for the shortcut on the last bound session.
    void activate(const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(lastSession)) << id << QVariant::fromValue(qulonglong(1)) << QVariantMap();
        m_bus.send(signal);
    }

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.GlobalShortcuts\">"
            "<method name=\"CreateSession\"><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
            "<method name=\"BindShortcuts\"><arg type=\"o\" direction=\"in\"/><arg type=\"a(sa{sv})\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/></method>"
            "<signal name=\"Activated\"><arg type=\"o\"/><arg type=\"s\"/><arg type=\"t\"/><arg type=\"a{sv}\"/></signal>"
            "<property name=\"version\" type=\"u\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && message.member() == QStringLiteral("Get")) {
            if (args.value(0).toString() == interface && args.value(1).toString() == QStringLiteral("version"))
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(1))))));
            else
                connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property")));
            return true;
        }
        if (message.interface() != interface)
            return false;
        calls.append(message.member());
        if (message.member() == QStringLiteral("CreateSession") && message.signature() == QStringLiteral("a{sv}")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
            lastSession = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                              .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            sessionOwner = message.service();
            respond(message, connection, options, {{QStringLiteral("session_handle"), lastSession}});
            return true;
        }
        if (message.member() == QStringLiteral("BindShortcuts") && message.signature() == QStringLiteral("oa(sa{sv})sa{sv}")) {
            const QString session = qdbus_cast<QDBusObjectPath>(args.value(0)).path();
            lastBinding = qdbus_cast<QList<FakeShortcut>>(args.value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            if (session != lastSession) {
                respond(message, connection, options, {}, 2);
                return true;
            }
            if (binding == Binding::neverAnswers) {
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath(message, options)))));
                return true;
            }
            QList<FakeShortcut> accepted;
            const QList<FakeShortcut> bound = binding == Binding::bindsNothing ? QList<FakeShortcut>() : lastBinding;
            for (const FakeShortcut &wanted : bound)
                accepted.append({wanted.id, {{QStringLiteral("description"), wanted.properties.value(QStringLiteral("description"))},
                                             {QStringLiteral("trigger_description"),
                                              wanted.properties.value(QStringLiteral("preferred_trigger")).toString() +
                                                  QStringLiteral(" (desktop)")}}});
            respond(message, connection, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(accepted)}});
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unexpected call")));
        return true;
    }

private:
    static QString requestPath(const QDBusMessage &message, const QVariantMap &options)
    {
        const QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, options.value(QStringLiteral("handle_token")).toString());
    }
    // Replies with the request's object, then sends its Response from there.
    void respond(const QDBusMessage &message, const QDBusConnection &connection, const QVariantMap &options,
                 const QVariantMap &results, uint response = 0)
    {
        const QString request = requestPath(message, options);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        connection.send(signal);
    }

    QDBusConnection m_bus;
};

// org.kde.StatusNotifierWatcher with a host registered: what a panel with StatusNotifierItem support
// offers. Items that register are listed by their service names.
class FakeStatusNotifierWatcher final : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString path = QStringLiteral("/StatusNotifierWatcher");

    explicit FakeStatusNotifierWatcher(QDBusConnection bus) : m_bus(std::move(bus)) {}
    bool install()
    {
        return m_bus.registerVirtualObject(path, this, QDBusConnection::SingleNode) && m_bus.registerService(service);
    }

    QStringList items;

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            const QString name = args.value(1).toString();
            if (message.member() == QStringLiteral("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(properties())));
                return true;
            }
            if (message.member() == QStringLiteral("Get") && properties().contains(name)) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties().value(name)))));
                return true;
            }
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, name));
            return true;
        }
        if (message.member() == QStringLiteral("RegisterStatusNotifierItem")) {
            items.append(args.value(0).toString());
            connection.send(message.createReply());
            QDBusMessage signal = QDBusMessage::createSignal(path, service, QStringLiteral("StatusNotifierItemRegistered"));
            signal << args.value(0).toString();
            connection.send(signal);
            return true;
        }
        if (message.member() == QStringLiteral("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QVariantMap properties() const
    {
        return {{QStringLiteral("RegisteredStatusNotifierItems"), items},
                {QStringLiteral("IsStatusNotifierHostRegistered"), true},
                {QStringLiteral("ProtocolVersion"), 0}};
    }
    QDBusConnection m_bus;
};
