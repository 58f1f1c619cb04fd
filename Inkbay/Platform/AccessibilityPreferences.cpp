#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <utility>

namespace Inkbay {

AccessibilityPreferences::AccessibilityPreferences(QObject *parent) : QObject(parent) {}

namespace {

// The desktop keys behind the preferences: GNOME keeps one switch for animations (off means the user
// asked for less motion) and one for high contrast.
const std::pair<const char *, const char *> animationsKey{"org.gnome.desktop.interface", "enable-animations"};
const std::pair<const char *, const char *> highContrastKey{"org.gnome.desktop.a11y.interface", "high-contrast"};

QString gsettingsProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gsettings"));
}

QProcess *startGSettingsGet(const QString &program, const QString &schema, const QString &key,
                            const QProcessEnvironment &environment, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->setProcessEnvironment(environment);
    process->start(program, {QStringLiteral("get"), schema, key});
    return process;
}

std::optional<bool> gsettingsAnswer(QProcess &process)
{
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    const QByteArray answer = process.readAllStandardOutput().trimmed();
    if (answer == "true")
        return true;
    if (answer == "false")
        return false;
    return std::nullopt;
}

// One read of the desktop's settings: the gsettings processes run side by side, and their answers
// are collected when asked for, so that whatever runs meanwhile does not wait for them.
class DesktopRead final : public QObject {
public:
    DesktopRead(const QProcessEnvironment &environment, QObject *parent) : QObject(parent)
    {
        const QString program = gsettingsProgram();
        if (program.isEmpty())
            return;
        m_animations = startGSettingsGet(program, QString::fromLatin1(animationsKey.first),
                                         QString::fromLatin1(animationsKey.second), environment, this);
        m_highContrast = startGSettingsGet(program, QString::fromLatin1(highContrastKey.first),
                                           QString::fromLatin1(highContrastKey.second), environment, this);
    }

    // Anything unreadable counts as off.
    AccessibilityPreferences::Values values()
    {
        AccessibilityPreferences::Values desktop;
        if (const auto animations = m_animations ? gsettingsAnswer(*m_animations) : std::nullopt)
            desktop.reduceMotion = !*animations;
        if (const auto highContrast = m_highContrast ? gsettingsAnswer(*m_highContrast) : std::nullopt)
            desktop.increasedContrast = *highContrast;
        // No desktop here has a "reduce transparency" setting; high contrast asks for solid surfaces
        // too, which the glass rendition already covers through increased contrast.
        return desktop;
    }

private:
    QProcess *m_animations = nullptr;
    QProcess *m_highContrast = nullptr;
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
            delete read.data();
        } else {
            preferences->refreshFromDesktop();
        }
        return preferences;
    }();
    return *instance;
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
    setDesktop(read.values());
}

void AccessibilityPreferences::watchDesktop(const QProcessEnvironment &environment)
{
    if (!m_monitors.isEmpty())
        return;
    const QString program = gsettingsProgram();
    if (program.isEmpty())
        return;
    const std::pair<const char *, const char *> keys[] = {animationsKey, highContrastKey};
    for (const auto &[schema, key] : keys) {
        // Owned by the application object so that the monitors end with it even if this object lives on.
        auto *monitor = new QProcess(QCoreApplication::instance() ? QCoreApplication::instance() : static_cast<QObject *>(this));
        monitor->setProcessEnvironment(environment);
        connect(monitor, &QProcess::readyReadStandardOutput, this, [this, monitor, environment] {
            monitor->readAllStandardOutput();
            refreshFromDesktop(environment);
        });
        connect(this, &QObject::destroyed, monitor, [monitor] {
            monitor->kill();
            monitor->waitForFinished(1000);
            monitor->deleteLater();
        });
        monitor->start(program, {QStringLiteral("monitor"), QString::fromLatin1(schema), QString::fromLatin1(key)});
        m_monitors.append(monitor);
    }
}

std::optional<bool> AccessibilityPreferences::readGSettingsBool(const QString &schema, const QString &key,
                                                                const QProcessEnvironment &environment)
{
    const QString program = gsettingsProgram();
    if (program.isEmpty())
        return std::nullopt;
    std::unique_ptr<QProcess> process(startGSettingsGet(program, schema, key, environment, nullptr));
    return gsettingsAnswer(*process);
}

}  // namespace Inkbay
