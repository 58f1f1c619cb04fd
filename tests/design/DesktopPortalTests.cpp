// The desktop settings read from a settings portal: a fake portal service on a session bus of the
// test's own, served from a thread of its own so that the blocking reads can be answered.
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QDBusArgument>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "WaitFor.h"

using namespace Inkbay;
using Rgb = AccessibilityPreferences::Rgb;

namespace {

// Packs the three channels as one D-Bus structure of doubles, the form in which the accent colour
// travels. Values are not clamped, so a case can send channels outside 0 to 1.
QVariant rgbValue(double r, double g, double b)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << r << g << b;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

// The portal's settings interface over a table of values. `legacy` answers only the older Read, which
// wraps each value in one more variant.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The mode is fixed here, before the object moves to its thread, so the slots read it without
    // the lock.
    explicit FakeSettingsPortal(bool legacy) : m_legacy(legacy) {}
    void set(const QString &settingNamespace, const QString &key, const QVariant &value)
    {
        // The test's thread writes the table while the portal's thread may be answering a read, so
        // both sides take the mutex.
        QMutexLocker lock(&m_mutex);
        m_values.insert(settingNamespace + QLatin1Char('\n') + key, value);
    }

public slots:
    // Must be reached through a D-Bus call, because sendErrorReply needs the message being
    // answered. Once it has sent the error, the empty value returned after it is not sent as a
    // second reply.
    QDBusVariant ReadOne(const QString &settingNamespace, const QString &key)
    {
        if (m_legacy) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no ReadOne here"));
            return {};
        }
        return lookUp(settingNamespace, key);
    }
    QDBusVariant Read(const QString &settingNamespace, const QString &key)
    {
        // A stored 1u leaves here as a variant holding a variant holding 1u, while ReadOne sends a
        // single variant. If the key is missing, lookUp has already sent the error and the wrapped
        // empty value is dropped.
        const QDBusVariant value = lookUp(settingNamespace, key);
        return QDBusVariant(QVariant::fromValue(value));
    }

private:
    QDBusVariant lookUp(const QString &settingNamespace, const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        // The newline keeps namespace and key apart in the joined string; without it "a.b" with
        // "c" and "a." with "bc" would be the same entry.
        const auto found = m_values.constFind(settingNamespace + QLatin1Char('\n') + key);
        if (found == m_values.constEnd()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(*found);
    }
    bool m_legacy;
    QMutex m_mutex;
    QHash<QString, QVariant> m_values;
};

// A session bus of the test's own.
class PrivateBus {
public:
    // Starts the daemon and waits up to ten seconds for the address it prints. If the program is
    // missing or stays silent the address remains empty, so each test asserts on it before going
    // on.
    PrivateBus()
    {
        // With --nofork the daemon stays the direct child of this process, so the destructor's
        // kill reaches it.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        // Collects the ended process before the QProcess member is destroyed.
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }
    // Copies this process's environment and replaces only the bus address, so programs are still
    // found through the usual PATH.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return env;
    }

private:
    QProcess m_daemon;
    QString m_address;
};

// The fake portal, registered under the portal's name and served from its own thread.
class PortalService {
public:
    // Connects to the given bus and puts the portal on it. Callers must check registered() before
    // relying on the service, since a failed connection is reported only there.
    PortalService(const QString &address, bool legacy = false) : m_portal(new FakeSettingsPortal(legacy))
    {
        m_thread.start();
        // Calls are delivered in the thread the object belongs to. The test's thread blocks while
        // it reads the settings, so a portal living there could not answer. The object has no
        // parent, which moveToThread requires.
        m_portal->moveToThread(&m_thread);
        // The connection name is fixed and connectToBus returns an existing connection of that
        // name, so only one PortalService should exist at a time in a process.
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")));
        m_connection->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal,
                                     QDBusConnection::ExportAllSlots);
        // The name is claimed after the object is registered, so a client that sees the name also
        // finds the object behind it.
        m_registered = m_connection->registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Leaves the bus first, so that no new calls arrive, and only then takes down the object and
    // its thread.
    ~PortalService()
    {
        m_connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        // Our reference to the connection has to go as well as the named entry, because
        // QDBusConnection objects share one underlying connection.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        // The portal belongs to the other thread, so its deletion is requested there and not
        // carried out from here.
        QMetaObject::invokeMethod(m_portal, &QObject::deleteLater);
        m_thread.quit();
        // Destroying a QThread that is still running aborts the program, so the thread must have
        // finished before the members go.
        m_thread.wait();
    }
    bool registered() const { return m_registered; }
    FakeSettingsPortal &portal() { return *m_portal; }
    // What a desktop does when the user changes a setting.
    void change(const QString &settingNamespace, const QString &key, const QVariant &value)
    {
        // The table changes before the signal goes out, so a listener that answers the signal with
        // a fresh read gets the new value.
        m_portal->set(settingNamespace, key, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The value is wrapped in a QDBusVariant to give the signal two strings and a variant as
        // its arguments; unwrapped, its signature would vary with the type of the setting.
        signal << settingNamespace << key << QVariant::fromValue(QDBusVariant(value));
        m_connection->send(signal);
    }

private:
    QThread m_thread;
    // A raw pointer, because the destructor hands the object to deleteLater in its own thread.
    FakeSettingsPortal *m_portal;
    std::unique_ptr<QDBusConnection> m_connection;
    bool m_registered = false;
};

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// One row of the table: first what the portal serves, then what the preferences must make of it.
struct PortalCase {
    const char *name;
    bool legacy;
    // In these cases 1 stands for dark, 2 for light and 0 for no preference, which is read as
    // nullopt and not as light.
    uint colorScheme;
    std::optional<Rgb> accentSent;  // nullopt: the key is absent
    uint contrast;
    // The opposite sense of reduceMotion: false here must give true there, and an absent key
    // counts as motion allowed.
    std::optional<bool> animations;
    // expected
    std::optional<bool> prefersDark;
    // Can be nullopt although a colour was sent, when its channels are out of range.
    std::optional<Rgb> accent;
    bool increasedContrast;
    bool reduceMotion;
    // GoogleTest finds this function by argument lookup and prints the case's name in failures
    // instead of the raw bytes of the struct.
    friend void PrintTo(const PortalCase &c, std::ostream *os) { *os << c.name; }
};

// The cases run as the suite Portal/PortalSettings, so the plain tests below that also use the
// name PortalSettings form a separate suite and do not mix fixtures with it.
class PortalSettings : public ::testing::TestWithParam<PortalCase> {};

TEST_P(PortalSettings, AreReadFromThePortalWithoutGsettings)
{
    const PortalCase &c = GetParam();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon is missing (package dbus)";
    PortalService service(bus.address(), c.legacy);
    ASSERT_TRUE(service.registered());
    service.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(c.colorScheme));
    // With no accent the key is never stored, so the portal answers with its NotFound error. The
    // reader has to take that as no accent and still read the other settings.
    if (c.accentSent)
        service.portal().set(appearance, QStringLiteral("accent-color"), rgbValue(c.accentSent->red, c.accentSent->green, c.accentSent->blue));
    service.portal().set(appearance, QStringLiteral("contrast"), QVariant::fromValue(c.contrast));
    if (c.animations)
        service.portal().set(gnomeInterface, QStringLiteral("enable-animations"), *c.animations);

    // An instance of its own, not the shared one, so that no case sees values read in another.
    AccessibilityPreferences preferences;
    preferences.refreshFromDesktop(bus.environment());
    // Checked first, because matching values alone would not show that they came from the portal.
    EXPECT_EQ(preferences.source(), AccessibilityPreferences::Source::portal);
    EXPECT_EQ(preferences.prefersDark(), c.prefersDark);
    // The channels cross the bus as 64-bit doubles and lose nothing, so exact equality can be
    // asked for.
    EXPECT_EQ(preferences.accent(), c.accent);
    EXPECT_EQ(preferences.increasedContrast(), c.increasedContrast);
    EXPECT_EQ(preferences.reduceMotion(), c.reduceMotion);
}

// The second row, for example, serves scheme 2, contrast 1 and animations off, and expects a light
// preference, increased contrast and reduced motion. The last row repeats such reading through
// Read alone, since ReadOne is refused there.
INSTANTIATE_TEST_SUITE_P(
    Portal, PortalSettings,
    ::testing::Values(
        PortalCase{"dark_with_accent", false, 1, Rgb{0.2, 0.6, 0.3}, 0, true, true, Rgb{0.2, 0.6, 0.3}, false, false},
        PortalCase{"light_high_contrast_no_animations", false, 2, std::nullopt, 1, false, false, std::nullopt, true, true},
        PortalCase{"no_preference", false, 0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, false, false},
        // Out of range: the desktop sets no accent.
        PortalCase{"accent_unset", false, 1, Rgb{-1, -1, -1}, 0, std::nullopt, true, std::nullopt, false, false},
        PortalCase{"older_portal", true, 1, Rgb{0.9, 0.3, 0.1}, 1, false, true, Rgb{0.9, 0.3, 0.1}, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortalSettings, WithoutAPortalGsettingsIsRead)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_FAIL() << "gsettings is missing (libglib2.0-bin, gsettings-desktop-schemas)";
    // No PortalService is put on this bus, so the reader has to fall back.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("glib-2.0/settings"));
    // GSettings' keyfile backend looks for its file at this path below XDG_CONFIG_HOME. The group
    // is the schema's path, and strings keep their inner quotes.
    TestFiles::writeFile(dir.filePath(QStringLiteral("glib-2.0/settings/keyfile")),
                         "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\nenable-animations=false\n");
    // Both variables go into the copy handed to the reader, so the settings of the user running
    // the test are neither read nor changed.
    QProcessEnvironment env = bus.environment();
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    AccessibilityPreferences preferences;
    preferences.refreshFromDesktop(env);
    EXPECT_EQ(preferences.source(), AccessibilityPreferences::Source::gsettings);
    EXPECT_EQ(preferences.prefersDark(), std::optional<bool>(true));
    EXPECT_TRUE(preferences.reduceMotion());
}

TEST(PortalSettings, GnomeAccentNamesAreColours)
{
    // Both sides divide the same byte by 255, so the doubles match exactly; 0x35 is 53, which
    // gives about 0.208.
    EXPECT_EQ(AccessibilityPreferences::gnomeAccent(QStringLiteral("blue")), (Rgb{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0}));
    EXPECT_TRUE(AccessibilityPreferences::gnomeAccent(QStringLiteral("slate")).has_value());
    // An unknown name gives no accent, not a default colour.
    EXPECT_EQ(AccessibilityPreferences::gnomeAccent(QStringLiteral("chartreuse")), std::nullopt);
}

// The shared preferences follow the portal's change signal, and the accent that every view draws with
// follows them. (Each test runs in a process of its own, so the shared instance reads this bus.)
TEST(PortalSettings, TheAccentFollowsAChangedPortalValue)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    PortalService service(bus.address());
    ASSERT_TRUE(service.registered());
    // The suffix matters: 2u is sent as an unsigned D-Bus integer, while a plain 2 would go out as
    // a signed one.
    service.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    service.portal().set(appearance, QStringLiteral("accent-color"), rgbValue(0.1, 0.5, 0.9));
    // Runs before shared() is first used in this test, so that the shared instance is built on
    // what this bus serves.
    AccessibilityPreferences::prefetchDesktop(bus.environment());
    AccessibilityPreferences &shared = AccessibilityPreferences::shared();
    ASSERT_EQ(shared.source(), AccessibilityPreferences::Source::portal);
    // Reading once does not subscribe to changes; from here on the SettingChanged signal is
    // followed.
    shared.watchDesktop(bus.environment());
    ASSERT_TRUE(shared.isWatchingDesktop());
    // This palette is built once and used again after the change. A new accent from the same
    // palette therefore shows that accent() follows the shared preferences and not a colour stored
    // in the palette.
    const QPalette light = AppDesign::Colours::windowPalette(false);
    const QColor before = AppDesign::Colours::accent(light);
    // Only the hue is compared, about 0.583 (210 degrees) for this blue, so the accent may differ
    // in lightness.
    EXPECT_NEAR(before.hslHueF(), QColor::fromRgbF(0.1f, 0.5f, 0.9f).hslHueF(), 0.02);

    // A red accent, and then the dark scheme.
    service.change(appearance, QStringLiteral("accent-color"), rgbValue(0.9, 0.1, 0.1));
    // The signal arrives through the event loop, which qWaitFor keeps running; a direct check
    // after change() could come too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.accent() == Rgb{0.9, 0.1, 0.1}; }, faultDeadlineMs));
    const QColor after = AppDesign::Colours::accent(light);
    // Hue is a circle with red at both ends: 0.99 and 0.01 are equally close to red, and taking
    // the smaller of hue and 1 minus hue gives 0.01 for both.
    EXPECT_LT(std::min(after.hslHueF(), 1 - after.hslHueF()), 0.03) << "red hue";
    // The accent's signal must leave the scheme as it was, still light.
    EXPECT_FALSE(AppDesign::Colours::systemPrefersDark());
    service.change(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(1u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.prefersDark() == std::optional<bool>(true); }, faultDeadlineMs));
    // Only the system choice follows the desktop; an explicit light choice stays light under a
    // dark scheme.
    EXPECT_TRUE(AppDesign::Colours::usesDarkAppearance(AppAppearance::system));
    EXPECT_FALSE(AppDesign::Colours::usesDarkAppearance(AppAppearance::light));
}

// The connections this process holds to the bus at `address`, as the bus counts them.
int connectionsOfThisProcess(const QDBusConnection &bus)
{
    // The bus lists unique names such as :1.5 together with well-known ones. Each connection has
    // exactly one unique name, so counting those that start with a colon counts the fake portal's
    // connection once although it also owns the portal's name.
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    int count = 0;
    for (const QString &name : names.value())
        if (name.startsWith(u':') && bus.interface()->servicePid(name).value() == uint(QCoreApplication::applicationPid()))
            ++count;
    return count;
}

// On the program's own session bus the portal is read, and followed, over the connection the toolkit
// makes for its tray icon anyway: the bus takes the program in once, not once more for its settings.
TEST(PortalSettings, AreReadOverTheProgramsOwnBusConnection)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    PortalService service(bus.address());
    ASSERT_TRUE(service.registered());
    service.portal().set(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(1u));
    // Must come before the first use of QDBusConnection::sessionBus(), which connects to the
    // address it finds then and keeps that connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // Called without an environment, unlike the tests above, so the process's own session bus is
    // used.
    AccessibilityPreferences::prefetchDesktop();
    AccessibilityPreferences &shared = AccessibilityPreferences::shared();
    ASSERT_EQ(shared.source(), AccessibilityPreferences::Source::portal);
    EXPECT_EQ(shared.prefersDark(), std::optional<bool>(true));
    shared.watchDesktop();
    ASSERT_TRUE(shared.isWatchingDesktop());
    // Shows that changes, too, arrive over the shared connection, before the connections are
    // counted.
    service.change(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shared.prefersDark() == std::optional<bool>(false); }, faultDeadlineMs))
        << "the change reaches the program";
    // The fake portal's connection and the toolkit's.
    EXPECT_EQ(connectionsOfThisProcess(QDBusConnection::sessionBus()), 2);
}

}  // namespace

#include "DesktopPortalTests.moc"
