#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// A session bus and an unlocked gnome-keyring of the test process's own, so that keyring tests never
// touch the user's keyring and parallel test processes never share the one session item. The bus
// address is put into the process environment, where the keychain helper finds it.
class PrivateKeyring {
public:
    // The keyring most tests share; made the active one each time it is asked for.
    static PrivateKeyring &shared();

    enum class Service {
        gnomeKeyring,  // a real, unlocked Secret Service
        stalled,       // a peer that owns the Secret Service's name and never answers a call
    };
    struct Options {
        Service service = Service::gnomeKeyring;
        // The bus listens at "<runtime folder>/bus", where clients look when no address is given.
        bool busInRuntimeFolder = false;
    };
    PrivateKeyring() : PrivateKeyring(Options{}) {}
    explicit PrivateKeyring(Options options);
    ~PrivateKeyring();

    const QString &address() const { return m_address; }
    QString runtimeFolder() const { return m_folder.filePath(QStringLiteral("runtime")); }

    // Points this process (and the helpers it starts) at this keyring's bus.
    void activate() const;

    bool isRunning() const { return m_running; }
    const QString &failure() const { return m_failure; }

    // Locks the default collection; nothing can unlock it again without a prompt.
    bool lockDefaultCollection();
    // Runs secret-tool with the given arguments against this keyring; the exit code and what it printed.
    struct ToolResult {
        int exitCode = -1;
        QByteArray output;
    };
    ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {});

private:
    bool start(const Options &options);
    QByteArray busCall(const QStringList &arguments);

    QTemporaryDir m_folder;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QString m_collection;
    bool m_running = false;
    QString m_failure;
};

// Keeps this process's bus variables (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR) as they are now and
// puts them back when it goes, with the shared keyring active again, so that a test may point the
// helpers it starts at another bus or at none.
class BusVariables {
public:
    BusVariables();
    ~BusVariables();
    BusVariables(const BusVariables &) = delete;
    BusVariables &operator=(const BusVariables &) = delete;

private:
    std::optional<QByteArray> m_address;
    std::optional<QByteArray> m_runtime;
};

// Runs `body` while a Secret Service that never answers is the active one; the milliseconds it took,
// or -1 (and a test failure) when that service could not be started.
qint64 millisecondsWithStalledKeyring(const std::function<void()> &body);
