#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestFiles.h"

using namespace Inkbay;
using Preference = AccessibilityPreferences::Preference;

namespace {

// gsettings with GLib's keyfile backend in a private config folder: a real desktop value without
// touching the user's settings.
QProcessEnvironment keyfileEnvironment(const QTemporaryDir &dir, const QByteArray &keyfile)
{
    QDir(dir.path()).mkpath(QStringLiteral("glib-2.0/settings"));
    TestFiles::writeFile(dir.filePath(QStringLiteral("glib-2.0/settings/keyfile")), keyfile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

struct DesktopCase {
    const char *keyfile;
    bool reduceMotion;
    bool increasedContrast;
    friend void PrintTo(const DesktopCase &c, std::ostream *os)
    {
        *os << "reduce motion " << c.reduceMotion << ", increased contrast " << c.increasedContrast << " from \"" << c.keyfile << '"';
    }
};

class DesktopSettings : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopSettings, AreReadThroughGsettings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_FAIL() << "gsettings is missing (libglib2.0-bin, gsettings-desktop-schemas)";
    QTemporaryDir dir;
    AccessibilityPreferences preferences;
    preferences.refreshFromDesktop(keyfileEnvironment(dir, GetParam().keyfile));
    EXPECT_EQ(preferences.reduceMotion(), GetParam().reduceMotion);
    EXPECT_EQ(preferences.increasedContrast(), GetParam().increasedContrast);
    EXPECT_FALSE(preferences.reduceTransparency());
    EXPECT_FALSE(preferences.opaqueSurfaces());
}

INSTANTIATE_TEST_SUITE_P(
    Keyfiles, DesktopSettings,
    ::testing::Values(DesktopCase{"", false, false},
                      DesktopCase{"[org/gnome/desktop/interface]\nenable-animations=false\n", true, false},
                      DesktopCase{"[org/gnome/desktop/interface]\nenable-animations=true\n", false, false},
                      DesktopCase{"[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n", false, true},
                      DesktopCase{"[org/gnome/desktop/interface]\nenable-animations=false\n"
                                  "[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n",
                                  true, true}));

// The shared instance, read ahead while the application starts, holds what the desktop says. (Each
// case runs in a process of its own, so the shared instance does not exist yet.)
TEST_P(DesktopSettings, AreReadAheadForTheSharedInstance)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_FAIL() << "gsettings is missing (libglib2.0-bin, gsettings-desktop-schemas)";
    QTemporaryDir dir;
    AccessibilityPreferences::prefetchDesktop(keyfileEnvironment(dir, GetParam().keyfile));
    // A second read ahead, with other values, changes nothing: the first one is collected.
    QTemporaryDir other;
    AccessibilityPreferences::prefetchDesktop(keyfileEnvironment(
        other, "[org/gnome/desktop/interface]\nenable-animations=true\n[org/gnome/desktop/a11y/interface]\nhigh-contrast=false\n"));
    const AccessibilityPreferences &shared = AccessibilityPreferences::shared();
    EXPECT_EQ(shared.reduceMotion(), GetParam().reduceMotion);
    EXPECT_EQ(shared.increasedContrast(), GetParam().increasedContrast);
    EXPECT_FALSE(shared.reduceTransparency());
}

// GNOME's keys as the program itself reads them, from the store its own environment names, also where
// the gsettings program is not installed. Each case sets its process's environment (it runs in a
// process of its own) and writes the store with gsettings first: a key file, or the dconf store through
// its service on a bus of the test's own, read afterwards with no bus at all.
struct InProgramCase {
    const char *name;
    const char *store;  // "keyfile", "dconf", or "none": no GNOME schemas installed
    std::vector<std::array<const char *, 3>> settings;  // schema, key, value as gsettings takes it
    bool reduceMotion;
    bool increasedContrast;
    std::optional<bool> prefersDark;
    friend void PrintTo(const InProgramCase &c, std::ostream *os) { *os << c.name; }
};

class GnomeSettingsInTheProgram : public ::testing::TestWithParam<InProgramCase> {};

TEST_P(GnomeSettingsInTheProgram, AreReadWithoutTheGsettingsProgram)
{
    const InProgramCase &c = GetParam();
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        GTEST_FAIL() << "gsettings is missing (libglib2.0-bin, gsettings-desktop-schemas)";
    QTemporaryDir config, writerRuntime, runtime, noPrograms, noSchemas;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const bool dconf = qstrcmp(c.store, "dconf") == 0;
    QProcessEnvironment writer = QProcessEnvironment::systemEnvironment();
    writer.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    writer.insert(QStringLiteral("XDG_RUNTIME_DIR"), writerRuntime.path());
    writer.remove(QStringLiteral("GSETTINGS_BACKEND"));
    if (!dconf)
        writer.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    // The dconf store is written by its service, which the bus starts with the bus's own environment.
    QProcess bus;
    if (dconf) {
        bus.setProcessEnvironment(writer);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(bus.waitForReadyRead(10000)) << "dbus-daemon is missing (package dbus)";
        writer.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine().trimmed()));
    }
    const auto run = [&](const QProcessEnvironment &environment, const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(gsettings, arguments);
        process.waitForFinished(10000);
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().trimmed();
    };
    for (const auto &[schema, key, value] : c.settings)
        run(writer, {QStringLiteral("set"), QString::fromLatin1(schema), QString::fromLatin1(key), QString::fromLatin1(value)});
    bus.kill();
    bus.waitForFinished(3000);

    QProcessEnvironment reader = writer;
    reader.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    reader.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // What gsettings reads there, the oracle.
    for (const auto &[schema, key, value] : c.settings)
        ASSERT_EQ(run(reader, {QStringLiteral("get"), QString::fromLatin1(schema), QString::fromLatin1(key)}), QByteArray(value));

    if (qstrcmp(c.store, "none") == 0)
        reader.insert(QStringLiteral("XDG_DATA_DIRS"), noSchemas.path());
    reader.insert(QStringLiteral("PATH"), noPrograms.path());
    const QStringList names = {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("GSETTINGS_BACKEND"),
                               QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("PATH")};
    for (const QString &name : names) {
        if (reader.contains(name))
            qputenv(name.toLatin1().constData(), reader.value(name).toLocal8Bit());
        else
            qunsetenv(name.toLatin1().constData());
    }
    AccessibilityPreferences::prefetchDesktop();
    const AccessibilityPreferences &shared = AccessibilityPreferences::shared();
    EXPECT_EQ(shared.reduceMotion(), c.reduceMotion);
    EXPECT_EQ(shared.increasedContrast(), c.increasedContrast);
    EXPECT_EQ(shared.prefersDark(), c.prefersDark);
    EXPECT_FALSE(shared.reduceTransparency());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, GnomeSettingsInTheProgram,
    ::testing::Values(
        InProgramCase{"keyfile",
                      "keyfile",
                      {{"org.gnome.desktop.interface", "enable-animations", "false"},
                       {"org.gnome.desktop.a11y.interface", "high-contrast", "true"},
                       {"org.gnome.desktop.interface", "color-scheme", "'prefer-dark'"}},
                      true,
                      true,
                      true},
        InProgramCase{"dconf_without_a_bus",
                      "dconf",
                      {{"org.gnome.desktop.interface", "enable-animations", "false"},
                       {"org.gnome.desktop.a11y.interface", "high-contrast", "true"},
                       {"org.gnome.desktop.interface", "color-scheme", "'prefer-light'"}},
                      true,
                      true,
                      false},
        // The store's values for keys it holds nothing for: the schema's defaults.
        InProgramCase{"dconf_defaults", "dconf", {{"org.gnome.desktop.interface", "color-scheme", "'prefer-dark'"}}, false, false, true},
        // A desktop without GNOME's schemas says nothing, and the program does not stop over it.
        InProgramCase{"no_schemas", "none", {}, false, false, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// A session bus that takes the connection and then says nothing until it is told to hang up: the
// start's read of the desktop's settings must go on past it, and take GNOME's keys once it is gone.
TEST(AccessibilityPreferences, TheStartDoesNotWaitForASilentBus)
{
    QTemporaryDir dir;
    const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    int hangUp[2];
    ASSERT_EQ(::pipe2(hangUp, O_CLOEXEC), 0);
    // The bus: every connection is held, unanswered, until the test writes to the pipe; whether a
    // client left first is recorded.
    std::atomic<bool> clientLeftFirst = false;
    std::thread bus([&] {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> watched{{hangUp[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const int client : clients)
                watched.push_back({client, POLLIN, 0});
            if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0)
                break;
            if (watched[0].revents)
                break;
            if (watched[1].revents & POLLIN) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    clients.push_back(client);
            }
            for (size_t i = 2; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char bytes[256];
                const ssize_t read = ::recv(watched[i].fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (read == 0 || (watched[i].revents & POLLHUP))
                    clientLeftFirst = true;
            }
            if (clientLeftFirst)
                break;
        }
        for (const int client : clients)
            ::close(client);
    });

    const QByteArray keyfile = "[org/gnome/desktop/interface]\nenable-animations=false\n";
    QDir(dir.path()).mkpath(QStringLiteral("glib-2.0/settings"));
    TestFiles::writeFile(dir.filePath(QStringLiteral("glib-2.0/settings/keyfile")), keyfile);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    AccessibilityPreferences::prefetchDesktop();
    // Here the bus has still answered nothing; now it goes away.
    ASSERT_EQ(::write(hangUp[1], "x", 1), 1);
    bus.join();
    ::close(listener);
    ::close(hangUp[0]);
    ::close(hangUp[1]);
    EXPECT_FALSE(clientLeftFirst) << "the start waited for the bus until it gave up on it";
    EXPECT_TRUE(AccessibilityPreferences::shared().reduceMotion());
}

TEST(AccessibilityPreferences, UnknownSchemaAndMissingProgramReadAsNothing)
{
    QTemporaryDir dir;
    const auto env = keyfileEnvironment(dir, "");
    EXPECT_EQ(AccessibilityPreferences::readGSettingsBool(QStringLiteral("org.example.none"), QStringLiteral("x"), env),
              std::nullopt);
    // A string key is not a boolean.
    EXPECT_EQ(AccessibilityPreferences::readGSettingsBool(QStringLiteral("org.gnome.desktop.interface"),
                                                          QStringLiteral("gtk-theme"), env),
              std::nullopt);
}

TEST(AccessibilityPreferences, OverridesWinAndNotifyOnlyOnChange)
{
    QTemporaryDir dir;
    AccessibilityPreferences preferences;
    preferences.refreshFromDesktop(keyfileEnvironment(dir, "[org/gnome/desktop/interface]\nenable-animations=false\n"));
    ASSERT_TRUE(preferences.reduceMotion());
    QSignalSpy spy(&preferences, &AccessibilityPreferences::changed);

    preferences.setOverride(Preference::reduceMotion, false);
    EXPECT_FALSE(preferences.reduceMotion());
    preferences.setOverride(Preference::reduceMotion, false);
    EXPECT_EQ(spy.count(), 1);

    preferences.setOverride(Preference::opaqueSurfaces, true);
    EXPECT_TRUE(preferences.opaqueSurfaces());
    EXPECT_EQ(spy.count(), 2);

    preferences.setOverride(Preference::reduceMotion, std::nullopt);
    EXPECT_TRUE(preferences.reduceMotion());
    EXPECT_EQ(spy.count(), 3);

    // Reading the desktop again with the same values tells nobody.
    preferences.refreshFromDesktop(keyfileEnvironment(dir, "[org/gnome/desktop/interface]\nenable-animations=false\n"));
    EXPECT_EQ(spy.count(), 3);
}

// The desktop's settings store tells of changes over the session bus: without one there is nothing to
// follow, and no monitor is started that would only wait until the program ends.
TEST(AccessibilityPreferences, WatchesNothingWithoutASessionBus)
{
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("GSETTINGS_BACKEND"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    AccessibilityPreferences preferences;
    preferences.refreshFromDesktop(env);
    preferences.watchDesktop(env);
    EXPECT_FALSE(preferences.isWatchingDesktop());
}

TEST(AccessibilityPreferences, FollowsADesktopChange)
{
    QTemporaryDir dir;
    const auto env = keyfileEnvironment(dir, "[org/gnome/desktop/interface]\nenable-animations=true\n");
    auto preferences = std::make_unique<AccessibilityPreferences>();
    preferences->refreshFromDesktop(env);
    preferences->watchDesktop(env);
    ASSERT_TRUE(preferences->isWatchingDesktop());
    ASSERT_FALSE(preferences->reduceMotion());
    QSignalSpy spy(preferences.get(), &AccessibilityPreferences::changed);
    auto setAnimations = [&](bool on) {
        QProcess set;
        set.setProcessEnvironment(env);
        set.start(QStandardPaths::findExecutable(QStringLiteral("gsettings")),
                  {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                   on ? QStringLiteral("true") : QStringLiteral("false")});
        set.waitForFinished(5000);
    };
    // The monitor may not watch yet when the first change lands; change the value until it is heard.
    bool heard = false;
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
        setAnimations(true);
        setAnimations(false);
        heard = QTest::qWaitFor([&] { return preferences->reduceMotion(); }, 1000);
    }
    EXPECT_TRUE(heard);
    EXPECT_GE(spy.count(), 1);
    preferences.reset();  // ends the monitors
}

}  // namespace
