#include "Inkbay/Platform/AccessibilityPreferences.h"

#include "Inkbay/Platform/GioSettings.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace Inkbay {

AccessibilityPreferences::AccessibilityPreferences(QObject *parent) : QObject(parent) {}

namespace {

// The desktop keys behind the preferences where no portal answers: GNOME keeps one switch for
// animations (off means the user asked for less motion), one for high contrast, its colour scheme and,
// in newer versions, an accent name.
enum GnomeKey { animationsKey, highContrastKey, colorSchemeKey, accentKey, gnomeKeyCount };
constexpr GioSettings::Key gnomeKeys[gnomeKeyCount] = {
    {"org.gnome.desktop.interface", "enable-animations"},
    {"org.gnome.desktop.a11y.interface", "high-contrast"},
    {"org.gnome.desktop.interface", "color-scheme"},
    {"org.gnome.desktop.interface", "accent-color"},
};

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
// The portal's keys read at start: the appearance namespace every desktop's portal serves, and GNOME's
// animation switch, which its portal passes on.
const std::pair<QString, QString> portalKeys[] = {
    {appearanceNamespace, QStringLiteral("color-scheme")},
    {appearanceNamespace, QStringLiteral("accent-color")},
    {appearanceNamespace, QStringLiteral("contrast")},
    {gnomeInterfaceNamespace, QStringLiteral("enable-animations")},
};
constexpr int portalTimeoutMs = 2000;

QString gsettingsProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gsettings"));
}

// A gsettings process that its owner may drop at any time, also while it still runs (a monitor runs
// until the program ends, a read nobody collected may still be waiting): it is ended and reaped first,
// so no process is left behind and nothing is reported. However the program ends, killed included, the
// kernel ends the process with it: it is asked to send the child SIGKILL when the thread that started it
// goes, which for the monitors is the interface thread, and so the program's life.
class GSettingsProcess final : public QProcess {
public:
    explicit GSettingsProcess(QObject *parent) : QProcess(parent)
    {
        const pid_t program = ::getpid();
        setChildProcessModifier([program] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The program may have ended before the request was made: nobody would end the child then.
            if (::getppid() != program)
                ::_exit(127);
        });
    }
    ~GSettingsProcess() override { end(); }
    void end()
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForFinished(1000);
    }
};

// Whether a gsettings monitor in `environment` can hear anything: the desktop's settings store announces
// its changes on the session bus, so without one a monitor would only wait (another settings backend,
// such as a key file, is watched without the bus).
bool monitorCanHear(const QProcessEnvironment &environment)
{
    const QString backend = environment.value(QStringLiteral("GSETTINGS_BACKEND"));
    if (!backend.isEmpty() && backend != QStringLiteral("dconf"))
        return true;
    if (!environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        return true;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

QProcess *startGSettingsGet(const QString &program, const GioSettings::Key &key, const QProcessEnvironment &environment,
                            QObject *parent)
{
    auto *process = new GSettingsProcess(parent);
    process->setProcessEnvironment(environment);
    process->start(program, {QStringLiteral("get"), QString::fromLatin1(key.schema), QString::fromLatin1(key.name)});
    return process;
}

// What a `gsettings get` printed: a boolean, or a GVariant string ('text'); nothing when it failed.
GioSettings::Value gsettingsAnswer(QProcess *process)
{
    if (!process)
        return {};
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(1000);
        return {};
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        return {};
    const QByteArray answer = process->readAllStandardOutput().trimmed();
    if (answer == "true")
        return true;
    if (answer == "false")
        return false;
    if (answer.size() >= 2 && answer.startsWith('\'') && answer.endsWith('\''))
        return QString::fromUtf8(answer.mid(1, answer.size() - 2));
    return {};
}

template <typename T>
std::optional<T> answerAs(const GioSettings::Value &value)
{
    if (const T *answer = std::get_if<T>(&value))
        return *answer;
    return std::nullopt;
}

// GNOME's keys as the preferences they stand for.
AccessibilityPreferences::Values gnomeValues(std::span<const GioSettings::Value, gnomeKeyCount> answers)
{
    AccessibilityPreferences::Values desktop;
    if (const auto animations = answerAs<bool>(answers[animationsKey]))
        desktop.reduceMotion = !*animations;
    if (const auto highContrast = answerAs<bool>(answers[highContrastKey]))
        desktop.increasedContrast = *highContrast;
    if (const auto scheme = answerAs<QString>(answers[colorSchemeKey])) {
        if (*scheme == QStringLiteral("prefer-dark"))
            desktop.prefersDark = true;
        else if (*scheme == QStringLiteral("prefer-light"))
            desktop.prefersDark = false;
    }
    if (const auto accent = answerAs<QString>(answers[accentKey]))
        desktop.accent = AccessibilityPreferences::gnomeAccent(*accent);
    // No desktop here has a "reduce transparency" setting; high contrast asks for solid surfaces
    // too, which the glass rendition already covers through increased contrast.
    return desktop;
}

// The session bus of `environment`, one connection per address for the whole process. This process's own
// bus is the connection the toolkit makes for its tray icon and menus: a second one would have the bus
// take this process in twice, one after the other on the toolkit's bus thread, while the tray icon waits
// for its turn.
std::optional<QDBusConnection> sessionBus(const QProcessEnvironment &environment)
{
    const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (address.isEmpty())
        return std::nullopt;
    QDBusConnection connection = address == qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
                                     ? QDBusConnection::sessionBus()
                                     : QDBusConnection::connectToBus(address, QStringLiteral("inkbay-desktop ") + address);
    if (!connection.isConnected())
        return std::nullopt;
    return connection;
}

// The portal's older method wraps the value in one more variant.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// An answer came from a portal (a value, or the portal's own "no such key").
bool portalAnswered(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage || reply.errorName().startsWith(QStringLiteral("org.freedesktop.portal."));
}

// One read of the desktop's settings, started at once and collected when asked for, so that whatever
// runs meanwhile does not wait: the portal's answers when a portal is on the bus, else GNOME's keys,
// read on a thread of its own where `environment` is this process's own, else by gsettings processes
// side by side.
class DesktopRead final : public QObject {
public:
    DesktopRead(const QProcessEnvironment &environment, QObject *parent) : QObject(parent), m_environment(environment)
    {
        if (m_environment == QProcessEnvironment::systemEnvironment()) {
            // Connecting to the bus, the wait for the portal and, where none answers, the read of
            // GNOME's keys happen on a thread of their own: the caller goes on meanwhile.
            m_inProcess = std::thread([this] {
                askPortal();
                m_inProcessAnswer = readInProcess();
            });
            return;
        }
        askPortal();
        if (!m_bus)
            startGSettings();
    }

    AccessibilityPreferences::Source source() const { return m_source; }

    // Anything unreadable counts as off.
    AccessibilityPreferences::Values values()
    {
        if (m_inProcess.joinable())
            m_inProcess.join();
        if (m_inProcessAnswer) {
            m_source = m_inProcessAnswer->second;
            return m_inProcessAnswer->first;
        }
        AccessibilityPreferences::Values desktop;
        if (m_bus) {
            if (portalValues(desktop)) {
                m_source = AccessibilityPreferences::Source::portal;
                return desktop;
            }
            startGSettings();
        }
        if (!m_processes[0])
            return desktop;
        GioSettings::Value answers[gnomeKeyCount];
        for (int key = 0; key < gnomeKeyCount; ++key)
            answers[key] = gsettingsAnswer(m_processes[key]);
        m_source = AccessibilityPreferences::Source::gsettings;
        return gnomeValues(answers);
    }

    ~DesktopRead() override
    {
        if (m_inProcess.joinable())
            m_inProcess.join();
    }

private:
    static QDBusMessage portalCall(const QString &method, const QString &settingNamespace, const QString &key)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
        call << settingNamespace << key;
        return call;
    }

    // Connects to the session bus and asks the portal for every key, without waiting for the answers.
    void askPortal()
    {
        m_bus = sessionBus(m_environment);
        if (!m_bus)
            return;
        for (const auto &[settingNamespace, key] : portalKeys)
            m_calls.append(m_bus->asyncCall(portalCall(QStringLiteral("ReadOne"), settingNamespace, key), portalTimeoutMs));
    }

    // The portal's answers into `desktop`; false when no portal answered.
    bool portalValues(AccessibilityPreferences::Values &desktop)
    {
        bool answered = false;
        for (qsizetype i = 0; i < m_calls.size(); ++i) {
            m_calls[i].waitForFinished();
            QDBusMessage reply = m_calls[i].reply();
            const auto &[settingNamespace, key] = portalKeys[i];
            if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
                reply = m_bus->call(portalCall(QStringLiteral("Read"), settingNamespace, key), QDBus::Block, portalTimeoutMs);
            if (!portalAnswered(reply))
                continue;
            answered = true;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                AccessibilityPreferences::applyPortalSetting(desktop, settingNamespace, key, reply.arguments().constFirst());
        }
        return answered;
    }

    // The whole read where `environment` is this process's own: the portal, else GIO, which costs less
    // than a gsettings process.
    std::pair<AccessibilityPreferences::Values, AccessibilityPreferences::Source> readInProcess()
    {
        AccessibilityPreferences::Values desktop;
        if (m_bus && portalValues(desktop)) {
            GioSettings::dropReadAhead();
            return {desktop, AccessibilityPreferences::Source::portal};
        }
        if (const auto answers = GioSettings::read(gnomeKeys))
            return {gnomeValues(std::span<const GioSettings::Value, gnomeKeyCount>(*answers)), AccessibilityPreferences::Source::gsettings};
        return {desktop, AccessibilityPreferences::Source::none};
    }

    // Only a read in another environment than this process's (a test's settings store) needs them.
    void startGSettings()
    {
        const QString program = gsettingsProgram();
        if (program.isEmpty())
            return;
        for (int key = 0; key < gnomeKeyCount; ++key)
            m_processes[key] = startGSettingsGet(program, gnomeKeys[key], m_environment, this);
    }

    QProcessEnvironment m_environment;
    std::optional<QDBusConnection> m_bus;
    QList<QDBusPendingCall> m_calls;
    AccessibilityPreferences::Source m_source = AccessibilityPreferences::Source::none;
    QProcess *m_processes[gnomeKeyCount] = {};
    std::thread m_inProcess;
    std::optional<std::pair<AccessibilityPreferences::Values, AccessibilityPreferences::Source>> m_inProcessAnswer;
};

// The read prefetchDesktop() started for the shared instance; it belongs to the application object,
// so that an unused one ends with it.
QPointer<DesktopRead> &prefetchedRead()
{
    static QPointer<DesktopRead> read;
    return read;
}

bool sharedExists = false;

}  // namespace

AccessibilityPreferences &AccessibilityPreferences::shared()
{
    static AccessibilityPreferences *instance = [] {
        sharedExists = true;
        auto *preferences = new AccessibilityPreferences;
        if (QPointer<DesktopRead> read = std::exchange(prefetchedRead(), nullptr)) {
            preferences->setDesktop(read->values());
            preferences->m_source = read->source();
            delete read.data();
        } else {
            preferences->refreshFromDesktop();
        }
        return preferences;
    }();
    return *instance;
}

void AccessibilityPreferences::readGnomeKeysAhead()
{
    GioSettings::readAhead(gnomeKeys);
}

void AccessibilityPreferences::prefetchDesktop(const QProcessEnvironment &environment)
{
    if (sharedExists || prefetchedRead() || !QCoreApplication::instance())
        return;
    prefetchedRead() = new DesktopRead(environment, QCoreApplication::instance());
}

AccessibilityPreferences::Values AccessibilityPreferences::values() const
{
    Values v = m_desktop;
    bool *fields[4] = {&v.reduceMotion, &v.reduceTransparency, &v.increasedContrast, &v.opaqueSurfaces};
    for (int i = 0; i < 4; ++i) {
        if (m_overrides[i])
            *fields[i] = *m_overrides[i];
    }
    return v;
}

void AccessibilityPreferences::setOverride(Preference preference, std::optional<bool> value)
{
    const Values before = values();
    m_overrides[int(preference)] = value;
    if (values() != before)
        emit changed();
}

void AccessibilityPreferences::clearOverrides()
{
    const Values before = values();
    for (auto &o : m_overrides)
        o.reset();
    if (values() != before)
        emit changed();
}

void AccessibilityPreferences::setDesktop(const Values &desktop)
{
    const Values before = values();
    m_desktop = desktop;
    if (values() != before)
        emit changed();
}

void AccessibilityPreferences::refreshFromDesktop(const QProcessEnvironment &environment)
{
    DesktopRead read(environment, nullptr);
    const Values desktop = read.values();
    m_source = read.source();
    setDesktop(desktop);
}

// Receives the portal's change signal (QtDBus delivers signals to slots only) for its preferences.
class PortalListener final : public QObject {
    Q_OBJECT
public:
    explicit PortalListener(AccessibilityPreferences *preferences) : QObject(preferences), m_preferences(preferences) {}

public slots:
    void settingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value)
    {
        m_preferences->portalSettingChanged(settingNamespace, key, value.variant());
    }

private:
    AccessibilityPreferences *m_preferences;
};

void AccessibilityPreferences::watchDesktop(const QProcessEnvironment &environment)
{
    if (isWatchingDesktop())
        return;
    if (m_source == Source::portal) {
        if (auto bus = sessionBus(environment))
            m_watchingPortal = bus->connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
                                            new PortalListener(this), SLOT(settingChanged(QString, QString, QDBusVariant)));
        return;
    }
    const QString program = gsettingsProgram();
    if (program.isEmpty() || !monitorCanHear(environment))
        return;
    for (const auto &[schema, key] : gnomeKeys) {
        // Owned by the application object so that the monitors end with it even if this object lives on;
        // they end when the event loop does, before the application object goes.
        QCoreApplication *application = QCoreApplication::instance();
        auto *monitor = new GSettingsProcess(application ? static_cast<QObject *>(application) : this);
        monitor->setProcessEnvironment(environment);
        connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor, environment] {
            monitor->readAllStandardOutput();
            refreshFromDesktop(environment);
        });
        connect(this, &QObject::destroyed, monitor, [monitor] {
            monitor->end();
            monitor->deleteLater();
        });
        if (application)
            connect(application, &QCoreApplication::aboutToQuit, monitor, [monitor] { monitor->end(); });
        monitor->start(program, {QStringLiteral("monitor"), QString::fromLatin1(schema), QString::fromLatin1(key)});
        m_monitors.append(monitor);
    }
}

namespace {
// One key through `gsettings get`.
template <typename T>
std::optional<T> readGSettings(const QString &schema, const QString &key, const QProcessEnvironment &environment)
{
    const QString program = gsettingsProgram();
    if (program.isEmpty())
        return std::nullopt;
    const QByteArray s = schema.toLatin1(), k = key.toLatin1();
    std::unique_ptr<QProcess> process(startGSettingsGet(program, {s.constData(), k.constData()}, environment, nullptr));
    return answerAs<T>(gsettingsAnswer(process.get()));
}
}  // namespace

std::optional<bool> AccessibilityPreferences::readGSettingsBool(const QString &schema, const QString &key,
                                                                const QProcessEnvironment &environment)
{
    return readGSettings<bool>(schema, key, environment);
}

std::optional<QString> AccessibilityPreferences::readGSettingsString(const QString &schema, const QString &key,
                                                                     const QProcessEnvironment &environment)
{
    return readGSettings<QString>(schema, key, environment);
}

void AccessibilityPreferences::portalSettingChanged(const QString &settingNamespace, const QString &key,
                                                    const QVariant &value)
{
    Values desktop = m_desktop;
    if (applyPortalSetting(desktop, settingNamespace, key, value))
        setDesktop(desktop);
}


bool AccessibilityPreferences::applyPortalSetting(Values &values, const QString &settingNamespace, const QString &key,
                                                  const QVariant &wrapped)
{
    const QVariant value = unwrapped(wrapped);
    if (settingNamespace == appearanceNamespace && key == QStringLiteral("color-scheme")) {
        // 0: no preference, 1: dark, 2: light.
        const uint scheme = value.toUInt();
        values.prefersDark = scheme == 1 ? std::optional<bool>(true) : scheme == 2 ? std::optional<bool>(false) : std::nullopt;
        return true;
    }
    if (settingNamespace == appearanceNamespace && key == QStringLiteral("contrast")) {
        values.increasedContrast = value.toUInt() == 1;
        return true;
    }
    if (settingNamespace == appearanceNamespace && key == QStringLiteral("accent-color")) {
        // Three doubles from 0 to 1; anything outside that range means the desktop sets no accent.
        values.accent.reset();
        if (value.userType() != qMetaTypeId<QDBusArgument>())
            return true;
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() != QDBusArgument::StructureType)
            return true;
        Rgb rgb;
        argument.beginStructure();
        argument >> rgb.red >> rgb.green >> rgb.blue;
        argument.endStructure();
        const auto inRange = [](double c) { return c >= 0.0 && c <= 1.0; };
        if (inRange(rgb.red) && inRange(rgb.green) && inRange(rgb.blue))
            values.accent = rgb;
        return true;
    }
    if (settingNamespace == gnomeInterfaceNamespace && key == QStringLiteral("enable-animations")) {
        values.reduceMotion = value.typeId() == QMetaType::Bool && !value.toBool();
        return true;
    }
    return false;
}

std::optional<AccessibilityPreferences::Rgb> AccessibilityPreferences::gnomeAccent(const QString &name)
{
    // GNOME's own accent palette.
    static const std::pair<const char *, quint32> accents[] = {
        {"blue", 0x3584e4}, {"teal", 0x2190a4}, {"green", 0x3a944a}, {"yellow", 0xc88800}, {"orange", 0xed5b00},
        {"red", 0xe62d42},  {"pink", 0xd56199}, {"purple", 0x9141ac}, {"slate", 0x6f8396},
    };
    for (const auto &[accentName, rgb] : accents) {
        if (name == QLatin1String(accentName))
            return Rgb{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
    }
    return std::nullopt;
}

}  // namespace Inkbay

#include "AccessibilityPreferences.moc"
