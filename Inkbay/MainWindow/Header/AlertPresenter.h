#pragma once

#include "Inkbay/MainWindow/Header/DialogController.h"

#include "Inkbay/Design/AlertSheet.h"

#include <QPointer>

namespace Inkbay::MainWindow {

// Shows the window's alerts as window-modal alert sheets, one at a time in attachment order, while
// their field is set. The destructive button confirms; any other way of closing only clears the field;
// a field cleared elsewhere closes its box without acting.
class AlertPresenter : public QObject {
    Q_OBJECT
public:
    AlertPresenter(DialogController &dialogs, QWidget *window);
    AlertSheet *box() const { return m_box; }
    std::optional<AlertKind> shownKind() const { return m_kind; }

private:
    void follow();
    DialogController &m_dialogs;
    QPointer<QWidget> m_window;
    QPointer<AlertSheet> m_box;
    std::optional<AlertKind> m_kind;
    bool m_closing = false;
};

}  // namespace Inkbay::MainWindow
