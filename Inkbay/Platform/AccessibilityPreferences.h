#pragma once

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QVariant>
#include <optional>

namespace Inkbay {

// The desktop settings that change how the interface draws and moves: reduce motion, reduce
// transparency, increased contrast, the application's own "opaque surfaces" choice, and the desktop's
// light or dark preference and accent colour. Values come from the freedesktop settings portal on the
// session bus named by the environment; only when no portal answers are GNOME's keys read, in this
// process where the environment is its own, else through gsettings. Anything the desktop does not say
// is off (no colour preference, no accent). Each preference can be overridden (tests, the settings
// window).
class AccessibilityPreferences : public QObject {
    Q_OBJECT
public:
    enum class Preference { reduceMotion, reduceTransparency, increasedContrast, opaqueSurfaces };

    // An sRGB colour with components from 0 to 1.
    struct Rgb {
        double red = 0, green = 0, blue = 0;
        friend bool operator==(const Rgb &, const Rgb &) = default;
    };

    struct Values {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool increasedContrast = false;
        bool opaqueSurfaces = false;
        // The desktop's colour scheme: true for dark, false for light, nullopt when it states none.
        std::optional<bool> prefersDark;
        std::optional<Rgb> accent;
        friend bool operator==(const Values &, const Values &) = default;
    };

    // Where the desktop values came from in the last read.
    enum class Source { none, portal, gsettings };

    // Starts with every desktop value off and no overrides; call refreshFromDesktop() to read the desktop.
    explicit AccessibilityPreferences(QObject *parent = nullptr);

    // The process-wide instance the views read. It reads the desktop once, when first asked for.
    static AccessibilityPreferences &shared();
    // Starts that read now, on another thread or in other processes, so that the first call to shared()
    // only collects the answers instead of waiting for them. Does nothing once shared() exists, or
    // without an application object.
    static void prefetchDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Where no portal answers, GNOME's keys are read in a child process made now (see
    // GioSettings::readAhead): call at the start of main(), while the process has a single thread.
    static void readGnomeKeysAhead();

    // Desktop values with the overrides applied.
    Values values() const;
    bool reduceMotion() const { return values().reduceMotion; }
    bool reduceTransparency() const { return values().reduceTransparency; }
    bool increasedContrast() const { return values().increasedContrast; }
    bool opaqueSurfaces() const { return values().opaqueSurfaces; }
    std::optional<bool> prefersDark() const { return m_desktop.prefersDark; }
    std::optional<Rgb> accent() const { return m_desktop.accent; }
    Source source() const { return m_source; }

    // An override wins over the desktop value; nullopt removes it. Emits changed() when the effective
    // values change.
    void setOverride(Preference preference, std::optional<bool> value);
    void clearOverrides();

    // Reads the desktop settings anew: from the settings portal on the session bus of `environment`, else
    // GNOME's keys: in this process when `environment` is its own, else through gsettings run with
    // `environment` (one process per key, side by side); anything unreadable counts as off.
    void refreshFromDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // Follows the desktop's changes from now on: the portal's SettingChanged signal, or `gsettings
    // monitor` where no portal answered. The monitors end with the application object. The application
    // calls this once its first frame is on screen; a call while watching does nothing.
    void watchDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    bool isWatchingDesktop() const { return m_watchingPortal || !m_monitors.isEmpty(); }

    // The value of one portal setting as the desktop sends it; false when the key is not one of ours.
    static bool applyPortalSetting(Values &values, const QString &settingNamespace, const QString &key,
                                   const QVariant &value);
    // GNOME's accent names (a string key of its interface settings) as colours.
    static std::optional<Rgb> gnomeAccent(const QString &name);

    // The application's own "opaque surfaces" setting (it has no desktop value).
    void setUsesOpaqueAppSurfaces(bool opaque) { setOverride(Preference::opaqueSurfaces, opaque); }

    // One boolean key through `gsettings get`; nullopt when gsettings is missing, the schema or key is
    // unknown, or the answer is not a boolean.
    static std::optional<bool> readGSettingsBool(const QString &schema, const QString &key,
                                                 const QProcessEnvironment &environment);

    // One string key through `gsettings get`, without GVariant quoting; nullopt as above.
    static std::optional<QString> readGSettingsString(const QString &schema, const QString &key,
                                                      const QProcessEnvironment &environment);

signals:
    void changed();

private:
    friend class PortalListener;
    void portalSettingChanged(const QString &settingNamespace, const QString &key, const QVariant &value);
    void setDesktop(const Values &desktop);
    Values m_desktop;
    Source m_source = Source::none;
    QList<class QProcess *> m_monitors;
    bool m_watchingPortal = false;
    std::optional<bool> m_overrides[4];
};

}  // namespace Inkbay
