#pragma once

#include "Inkbay/Design/DisplayFocus.h"
#include "Inkbay/Design/PopupFocusRules.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <functional>
#include <memory>

class QWindow;

namespace Inkbay {

// Holds the application's popups open while an apparent loss of the keyboard settles (see
// PopupFocusRules): the popups refuse the closing Qt gives every popup when the application goes
// inactive, and close once the display server says the keyboard went to another program. One per
// application, on the application object.
class PopupFocusSettle final : public QObject {
    Q_OBJECT
public:
    // Installs it once (later calls do nothing). `keyboard` tells where the keyboard is; the display
    // server's answer when not given.
    static void install(std::shared_ptr<Scheduler> scheduler = Scheduler::system(), std::function<DisplayFocus::Keyboard()> keyboard = {});
    // An apparent loss of the keyboard is still being watched: the popups' fate is not decided yet.
    static bool isSettling();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopupFocusSettle(std::shared_ptr<Scheduler> scheduler, std::function<DisplayFocus::Keyboard()> keyboard);
    void scheduleCheck();
    void check();

    std::shared_ptr<Scheduler> m_scheduler;
    std::function<DisplayFocus::Keyboard()> m_keyboard;
    PopupFocusRules::DeactivationWatch m_watch;
    ScheduledCall m_check;
    // Between Qt taking the focus window away and its deactivation: the closes it sends now are the
    // ones the watch decides about.
    bool m_holding = false;
};

}  // namespace Inkbay
