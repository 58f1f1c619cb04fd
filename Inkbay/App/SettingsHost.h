#pragma once

#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/Settings/Core/AccountPage.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

namespace Inkbay {

class AppDelegate;


// Makes the settings window on first request and keeps it for the rest of the run: later requests
// raise it with its page as it was, except the account deep link, which switches to the account page.
class SettingsHost : public QObject {
    Q_OBJECT
public:
    explicit SettingsHost(AppDelegate &shell, QObject *parent = nullptr);
    ~SettingsHost() override;
    // Installs the host in the shell's hooks, and pauses the global hot keys while a shortcut is
    // being recorded, so that the current show/hide combination itself can be recorded.
    void install();
    void show(const std::optional<QString> &section, AccountPage accountPage);
    SettingsWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restoreFrame();
    void saveFrame();
    void keepClearOfPinnedPanel();
    void watchPresses();
    AppDelegate &m_shell;
    QPointer<SettingsWindow> m_window;
    QTimer m_frameSave;
    PanelRules::FrameChoice m_frameChoice;
};

}  // namespace Inkbay
