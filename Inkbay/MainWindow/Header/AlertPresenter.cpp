#include "Inkbay/MainWindow/Header/AlertPresenter.h"

#include <QPushButton>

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
    const QList<AlertSpec> alerts = m_dialogs.pendingAlerts();
    const auto pending = [&](AlertKind kind) {
        return std::any_of(alerts.cbegin(), alerts.cend(), [kind](const AlertSpec &a) { return a.kind == kind; });
    };
    if (m_box && m_kind && !pending(*m_kind)) {
        // The field was cleared elsewhere: the box goes without acting.
        m_closing = true;
        m_box->done(QMessageBox::Cancel);
        m_closing = false;
        m_box->deleteLater();
        m_box = nullptr;
        m_kind.reset();
    }
    if (m_box || alerts.isEmpty())
        return;
    const AlertSpec alert = alerts.first();
    auto *box = new QMessageBox(alert.destructiveTitle.isEmpty() ? QMessageBox::Warning : QMessageBox::Question, alert.title,
                                alert.title, QMessageBox::NoButton, m_window);
    box->setObjectName(QStringLiteral("alert%1").arg(int(alert.kind)));
    box->setInformativeText(alert.message);
    box->setTextFormat(Qt::PlainText);
    QPushButton *cancel = box->addButton(alert.cancelTitle, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("alertCancel"));
    QPushButton *destroy = nullptr;
    if (!alert.destructiveTitle.isEmpty()) {
        destroy = box->addButton(alert.destructiveTitle, QMessageBox::DestructiveRole);
        destroy->setObjectName(QStringLiteral("alertConfirm"));
    }
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    m_box = box;
    m_kind = alert.kind;
    const AlertKind kind = alert.kind;
    connect(box, &QMessageBox::finished, this, [this, box, destroy, kind] {
        if (m_closing || m_box != box)
            return;
        const bool confirmed = destroy && box->clickedButton() == destroy;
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
