#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QLineEdit>
#include <functional>

namespace Inkbay::MainWindow {

// The header's search input. Escape belongs to it while it has the focus: the key press is consumed
// (also as a shortcut override, so no window shortcut sees it) and the owner's close action runs on
// the next turn. The field takes the focus `focusDelay` after it is shown in a window, unless it is
// hidden or destroyed first. The shell finds it with qobject_cast to let Escape through to it.
class SearchInputField final : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchInputField(Scheduler &scheduler, QWidget *parent = nullptr);
    ~SearchInputField() override;

    void setFocusDelay(double seconds) { m_focusDelay = seconds; }
    double focusDelay() const { return m_focusDelay; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    bool hasPendingFocus() const { return m_focusWork.isPending(); }
    // Shows `text` unless the field already holds it, so typing never moves the caret.
    void showQuery(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Scheduler &m_scheduler;
    double m_focusDelay = 0;
    std::function<void()> m_onClose;
    ScheduledCall m_focusWork;
};

}  // namespace Inkbay::MainWindow
