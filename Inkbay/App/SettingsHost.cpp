#include "Inkbay/App/SettingsHost.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/GlobalHotKeys.h"
#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include <QGuiApplication>
#include <QScreen>

namespace Inkbay {

SettingsHost::SettingsHost(AppDelegate &shell, QObject *parent) : QObject(parent), m_shell(shell) {}

SettingsHost::~SettingsHost()
{
    ShortcutRecorder::setRecordingObserver({});
    delete m_window;
}

void SettingsHost::install()
{
    m_shell.hooks().showSettings = [this](std::optional<QString> section, AccountPage page) { show(section, page); };
    // However the tour is asked for, it runs in the panel: the settings window steps aside.
    m_shell.notifications().observe(AppNotification::notesTourRequested, this, [this](const QVariant &) {
        if (m_window)
            m_window->hide();
    });
    ShortcutRecorder::setRecordingObserver([this](bool recording) {
        if (GlobalHotKeys *keys = m_shell.globalHotKeys())
            recording ? keys->suspend() : keys->resume();
    });
}

void SettingsHost::show(const std::optional<QString> &section, AccountPage accountPage)
{
    NoteStore *store = m_shell.store();
    if (!store)
        return;
    m_shell.saveNow();
    store->purgeExpiredTrash();  // nothing after a failed load; saves when something went
    if (!m_window) {
        m_window = new SettingsWindow(store, section, accountPage,
                                      makeSettingsPagesFactory(nullptr, CrashDiagnostics::shared().directoryPath()));
        connect(m_window->model(), &SettingsWindowModel::tourRequested, this, [this] {
            // The tour runs in the panel: the settings window steps aside.
            if (m_window)
                m_window->hide();
            m_shell.beginTour();
        });
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        }
    } else if (section == QStringLiteral("account")) {
        m_window->model()->showAccount(QVariant::fromValue(accountPage));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

}  // namespace Inkbay
