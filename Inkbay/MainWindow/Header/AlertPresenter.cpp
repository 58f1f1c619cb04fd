/*
 * Keeps at most one alert sheet open and matches it to the window's pending alerts. Each change
 * runs follow(), which first closes a sheet whose alert is no longer pending, then opens the first
 * pending one if no sheet is left. The sheet's answer goes back through confirm() or dismiss().
 */
#include "Inkbay/MainWindow/Header/AlertPresenter.h"


namespace Inkbay::MainWindow {

AlertPresenter::AlertPresenter(DialogController &dialogs, QWidget *window) : QObject(window), m_dialogs(dialogs), m_window(window)
{
    connect(&dialogs.window(), &ContentController::changed, this, &AlertPresenter::follow);
    follow();
}

void AlertPresenter::follow()
{
    if (m_closing)
        return;
    const QList<PendingAlert> alerts = m_dialogs.pendingAlerts();
    const auto pending = [&](AlertKind kind) {
        return std::any_of(alerts.cbegin(), alerts.cend(), [kind](const PendingAlert &a) { return a.kind == kind; });
    };
    if (m_box && m_kind && !pending(*m_kind)) {
        // The field was cleared elsewhere: the box goes without acting.
        m_closing = true;
        // done() emits finished at once. m_closing makes the handler below ignore it, so this
        // close neither confirms nor dismisses, and it also stops follow() from re-entering.
        m_box->done(QDialog::Rejected);
        m_closing = false;
        m_box->deleteLater();
        m_box = nullptr;
        m_kind.reset();
    }
    if (m_box || alerts.isEmpty())
        return;
    const PendingAlert alert = alerts.first();
    AlertContent content{alert.title, alert.message, {{alert.cancelTitle, AlertButton::Role::cancel, QStringLiteral("alertCancel")}}, 0};
    if (!alert.destructiveTitle.isEmpty())
        content.buttons.append(AlertButton{alert.destructiveTitle, AlertButton::Role::destructive, QStringLiteral("alertConfirm")});
    auto *box = new AlertSheet(content, m_window);
    box->setObjectName(QStringLiteral("alert%1").arg(int(alert.kind)));
    m_box = box;
    m_kind = alert.kind;
    const AlertKind kind = alert.kind;
    const bool asks = !alert.destructiveTitle.isEmpty();
    connect(box, &QDialog::finished, this, [this, box, asks, kind] {
        if (m_closing || m_box != box)
            return;
        // Cancel is button 0 and the destructive button, when there is one, is button 1.
        const bool confirmed = asks && box->clickedIndex() == 1;
        // Cleared before confirm() or dismiss(), whose edits can run follow() again to open the
        // next alert.
        m_box = nullptr;
        m_kind.reset();
        box->deleteLater();
        if (confirmed)
            m_dialogs.confirm(kind);
        else
            m_dialogs.dismiss(kind);
    });
    box->open();
}

}  // namespace Inkbay::MainWindow
