#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace Inkbay {

// How the desktop serves the show/hide key and the double press of Ctrl, as the shell finds it at
// launch; the keyboard page describes it. The shell writes it, the page only reads it.
struct ShortcutServiceState {
    enum class ShowHide {
        keyGrab,         // an X11 key grab, held by this program
        portal,          // the desktop's global-shortcuts portal
        desktopCommand,  // none of ours works: the desktop's own shortcut must run the toggle command
    };
    ShowHide showHide = ShowHide::keyGrab;
    // Through the portal: the key as the desktop described it once it accepted the binding.
    std::optional<QString> acceptedTrigger;
    // False where the double press cannot be seen (a Wayland session shows us no key of other apps).
    bool doublePressAvailable = true;

    bool operator==(const ShortcutServiceState &) const = default;
};

class ShortcutService final : public QObject {
    Q_OBJECT

public:
    static ShortcutService &shared();
    const ShortcutServiceState &state() const { return m_state; }
    void setState(const ShortcutServiceState &state);

    // The status icon's tool tip where only the desktop's own shortcut can reach the program.
    static inline const QString desktopCommandToolTip = QStringLiteral("Quillnest (desktop shortcut: Inkbay --toggle)");
    // The notice at the top of the keyboard page, when there is one.
    static std::optional<QString> notice(const ShortcutServiceState &state);
    // The show/hide row's detail: the key the desktop accepted.
    static std::optional<QString> showHideDetail(const ShortcutServiceState &state);
    // The double-press row's detail.
    static QString doublePressDetail(const ShortcutServiceState &state);
    // The keys that show or hide Quillnest on this desktop, as a text names them: the recorded
    // combination (`recorded`) where the program holds it, the desktop's own key where the portal
    // told it, else the desktop's shortcut that runs the toggle command.
    static QString showHideKeys(const ShortcutServiceState &state, const QString &recorded);
    static inline const QString desktopCommandKeys = QStringLiteral("A desktop shortcut running “Inkbay --toggle”");

signals:
    void changed();

private:
    ShortcutServiceState m_state;
};

}  // namespace Inkbay
