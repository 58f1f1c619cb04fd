/*
 * Runs a message bus and a secret service as child processes, with data and runtime folders in a
 * temporary directory, so tests never touch the user's own keyring. Construction starts the bus,
 * reads its address, then starts either gnome-keyring or a service that stalls, and waits until it
 * is usable. The tool calls pass that address to their children directly, while code under test
 * finds it through the process environment, which activate() sets. That environment is shared
 * state, so switching keyrings means saving and restoring it.
 */
#include "PrivateKeyring.h"

#include "WaitFor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

PrivateKeyring &PrivateKeyring::shared()
{
    // Created on the first call and kept until the process ends, so the daemons start once for all
    // tests.
    static PrivateKeyring keyring;
    // Repeated on every call, because another keyring may have been activated in between.
    keyring.activate();
    return keyring;
}

void PrivateKeyring::activate() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateKeyring::PrivateKeyring(Options options)
{
    // A failed start does not throw. Callers have to check isRunning() and can read the reason
    // from failure().
    m_running = start(options);
}

PrivateKeyring::~PrivateKeyring()
{
    // The service is stopped before the bus it is connected to. Waiting after the kill lets the
    // process end before its QProcess is destroyed.
    for (QProcess *process : {&m_keyring, &m_bus}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool PrivateKeyring::start(const Options &options)
{
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = m_folder.filePath(QStringLiteral("data"));
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(data);
    QDir().mkpath(runtime);
    // A runtime directory must be accessible to its owner alone, so its mode is set to 0700
    // explicitly instead of relying on the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The daemons go when this test process goes, even when it crashes or is killed.
    const auto diesWithTest = [] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); };
    // The modifier runs in the child just before the program is executed, so it has to be set
    // before start().
    m_bus.setChildProcessModifier(diesWithTest);
    m_keyring.setChildProcessModifier(diesWithTest);
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    QStringList busArguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address=1")};
    // Puts the socket at a known path, runtime/bus. Otherwise dbus-daemon picks the address
    // itself.
    if (options.busInRuntimeFolder)
        busArguments.append(QStringLiteral("--address=unix:path=") + runtime + QStringLiteral("/bus"));
    m_bus.setArguments(busArguments);
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.setStandardErrorFile(QProcess::nullDevice());
    m_bus.start();
    if (!m_bus.waitForStarted(10000)) {
        m_failure = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // One deadline covers the readiness waits that follow, so a slow step leaves less time for the
    // later ones.
    QDeadlineTimer deadline(faultDeadlineMs);
    // Waits for a complete line, since output can arrive in pieces and half an address would be
    // useless.
    while (!m_bus.canReadLine() && !deadline.hasExpired())
        m_bus.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon printed no address");
        return false;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Without a display the daemon can't open a password dialog on the developer's X desktop.
    environment.remove(QStringLiteral("DISPLAY"));
    m_keyring.setProcessEnvironment(environment);
    if (options.service == Service::stalled) {
        m_keyring.setProgram(QStringLiteral(STALLED_SECRET_SERVICE));
        m_keyring.setStandardErrorFile(QProcess::nullDevice());
        m_keyring.start();
        if (!m_keyring.waitForStarted(10000)) {
            m_failure = QStringLiteral("the stalled service did not start");
            return false;
        }
        // It prints one line once it owns the name.
        while (!m_keyring.canReadLine() && !deadline.hasExpired())
            m_keyring.waitForReadyRead(100);
        // An expired deadline also ends up here, because the line read is then empty.
        if (m_keyring.readLine().trimmed() != "owned") {
            m_failure = QStringLiteral("the stalled service did not take the name");
            return false;
        }
        return true;
    }
    m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    // Staying in the foreground keeps the daemon our direct child, so killing it works. With
    // --unlock it reads the password from its standard input.
    m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                            QStringLiteral("--components=secrets")});
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.start();
    if (!m_keyring.waitForStarted(10000)) {
        m_failure = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // A throw-away password: the login collection is created with it and left unlocked.
    m_keyring.write("quillnest-test-keyring");
    m_keyring.waitForBytesWritten(10000);
    // The daemon reads the password up to the end of input, so it would go on waiting if the
    // channel stayed open.
    m_keyring.closeWriteChannel();

    // Asking the keyring before it owns its name would make the bus start another, locked one.
    const int left = int(std::max<qint64>(0, deadline.remainingTime()));
    // The bus itself answers NameHasOwner, so asking does not start any service.
    if (!waitFor([&] {
            return busCall({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")})
                .contains("boolean true");
        }, left)) {
        m_failure = QStringLiteral("gnome-keyring-daemon did not join the bus");
        return false;
    }
    // Ready once the default alias names the unlocked login collection.
    const bool ready = waitFor([&] {
        const QByteArray reply = busCall({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                          QStringLiteral("org.freedesktop.Secret.Service.ReadAlias"), QStringLiteral("string:default")});
        // The reply contains a quoted path such as "/org/freedesktop/secrets/collection/login",
        // and the text up to the closing quote is kept. An alias that isn't set yet gives the path
        // "/", which doesn't match, so the wait goes on.
        const qsizetype at = reply.indexOf("/org/freedesktop/secrets/collection/");
        if (at >= 0)
            m_collection = QString::fromUtf8(reply.mid(at, reply.indexOf('"', at) - at));
        return at >= 0;
    }, int(std::max<qint64>(0, deadline.remainingTime())));
    if (!ready)
        m_failure = QStringLiteral("the keyring offered no default collection");
    return ready;
}

QByteArray PrivateKeyring::busCall(const QStringList &arguments)
{
    QProcess call;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    call.setProcessEnvironment(environment);
    call.setStandardErrorFile(QProcess::nullDevice());
    call.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply")} + arguments);
    // A timeout, a failed start and an error reply all give an empty result, which callers treat
    // as "no answer".
    if (!call.waitForFinished(10000) || call.exitCode() != 0)
        return {};
    return call.readAllStandardOutput();
}

bool PrivateKeyring::lockDefaultCollection()
{
    const QByteArray reply = busCall({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                      QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                      QStringLiteral("array:objpath:") + m_collection});
    // A successful call prints at least a reply header, so output of any kind means that the
    // service answered. It does not show which collections were locked.
    return !reply.isEmpty();
}

PrivateKeyring::ToolResult PrivateKeyring::secretTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.remove(QStringLiteral("DISPLAY"));
    tool.setProcessEnvironment(environment);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!input.isEmpty()) {
        tool.write(input);
        tool.waitForBytesWritten(10000);
    }
    // Closed even without input, so a command that reads a secret from standard input sees its end
    // and does not hang.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000))
        return {};
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

namespace {
std::optional<QByteArray> variable(const char *name)
{
    // qgetenv returns an empty array both for an unset variable and for an empty one. The optional
    // keeps them apart, so restore() can unset what was not set before.
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}
void restore(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
}  // namespace

BusVariables::BusVariables() : m_address(variable("DBUS_SESSION_BUS_ADDRESS")), m_runtime(variable("XDG_RUNTIME_DIR")) {}

BusVariables::~BusVariables()
{
    restore("DBUS_SESSION_BUS_ADDRESS", m_address);
    restore("XDG_RUNTIME_DIR", m_runtime);
    // This sets the bus address once more, to that of the shared keyring, so later tests use that
    // one whatever address was saved. The runtime directory keeps its restored value.
    PrivateKeyring::shared();
}

qint64 millisecondsWithStalledKeyring(const std::function<void()> &body)
{
    PrivateKeyring stalled({PrivateKeyring::Service::stalled, false});
    if (!stalled.isRunning()) {
        // ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded and -1 returned without running the body.
        ADD_FAILURE() << stalled.failure().toStdString();
        return -1;
    }
    // Has to be created before activate() changes the address. Being declared after the stalled
    // keyring, it is also destroyed first, so the environment is switched back before that bus
    // goes away.
    const BusVariables restore;
    stalled.activate();
    QElapsedTimer timer;
    timer.start();
    body();
    // The time is taken before the destructors run, so neither starting nor stopping the daemons
    // is included.
    return timer.elapsed();
}
