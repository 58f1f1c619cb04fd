#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QProcess>
#include <QStandardPaths>

namespace Inkbay {

AccessibilityPreferences::AccessibilityPreferences(QObject *parent) : QObject(parent) {}

AccessibilityPreferences &AccessibilityPreferences::shared()
{
    static AccessibilityPreferences *instance = [] {
        auto *preferences = new AccessibilityPreferences;
        preferences->refreshFromDesktop();
        return preferences;
    }();
    return *instance;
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
    Values desktop;
    // GNOME keeps one switch for animations; off means the user asked for less motion.
    if (auto animations = readGSettingsBool(QStringLiteral("org.gnome.desktop.interface"),
                                            QStringLiteral("enable-animations"), environment))
        desktop.reduceMotion = !*animations;
    if (auto highContrast = readGSettingsBool(QStringLiteral("org.gnome.desktop.a11y.interface"),
                                              QStringLiteral("high-contrast"), environment))
        desktop.increasedContrast = *highContrast;
    // No desktop here has a "reduce transparency" setting; high contrast asks for solid surfaces too,
    // which the glass rendition already covers through increased contrast.
    setDesktop(desktop);
}

std::optional<bool> AccessibilityPreferences::readGSettingsBool(const QString &schema, const QString &key,
                                                                const QProcessEnvironment &environment)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"),
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    const QString found = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("gsettings")) : program;
    if (found.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(found, {QStringLiteral("get"), schema, key});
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

}  // namespace Inkbay
