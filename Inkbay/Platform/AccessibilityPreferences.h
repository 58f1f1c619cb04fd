#pragma once

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <optional>

namespace Inkbay {

// The accessibility settings that change how the interface draws and moves: reduce motion, reduce
// transparency, increased contrast, and the application's own "opaque surfaces" choice. Values come
// from the desktop where it has such a setting (GNOME's enable-animations and high-contrast keys, read
// through gsettings), else they are off; each can be overridden (tests, the settings window).
class AccessibilityPreferences : public QObject {
    Q_OBJECT
public:
    enum class Preference { reduceMotion, reduceTransparency, increasedContrast, opaqueSurfaces };

    struct Values {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool increasedContrast = false;
        bool opaqueSurfaces = false;
        friend bool operator==(const Values &, const Values &) = default;
    };

    // Starts with every desktop value off and no overrides; call refreshFromDesktop() to read the desktop.
    explicit AccessibilityPreferences(QObject *parent = nullptr);

    // The process-wide instance the views read. It reads the desktop once, when first asked for.
    static AccessibilityPreferences &shared();
    // Starts that read now, in other processes, so that the first call to shared() only collects the
    // answers instead of waiting for them. Does nothing once shared() exists, or without an
    // application object.
    static void prefetchDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // Desktop values with the overrides applied.
    Values values() const;
    bool reduceMotion() const { return values().reduceMotion; }
    bool reduceTransparency() const { return values().reduceTransparency; }
    bool increasedContrast() const { return values().increasedContrast; }
    bool opaqueSurfaces() const { return values().opaqueSurfaces; }

    // An override wins over the desktop value; nullopt removes it. Emits changed() when the effective
    // values change.
    void setOverride(Preference preference, std::optional<bool> value);
    void clearOverrides();

    // Reads the desktop settings anew (gsettings run with `environment`, one process per key, side by
    // side); anything unreadable counts as off.
    void refreshFromDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // Follows the desktop's changes from now on (`gsettings monitor`), reading the settings again when one
    // changes. The monitors end with the application object. The application calls this once at launch.
    void watchDesktop(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    bool isWatchingDesktop() const { return !m_monitors.isEmpty(); }

    // The application's own "opaque surfaces" setting (it has no desktop value).
    void setUsesOpaqueAppSurfaces(bool opaque) { setOverride(Preference::opaqueSurfaces, opaque); }

    // One boolean key through `gsettings get`; nullopt when gsettings is missing, the schema or key is
    // unknown, or the answer is not a boolean.
    static std::optional<bool> readGSettingsBool(const QString &schema, const QString &key,
                                                 const QProcessEnvironment &environment);

signals:
    void changed();

private:
    void setDesktop(const Values &desktop);
    Values m_desktop;
    QList<class QProcess *> m_monitors;
    std::optional<bool> m_overrides[4];
};

}  // namespace Inkbay
