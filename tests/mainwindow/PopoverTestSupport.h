#pragma once

#include "MainWindowTestSupport.h"

#include <QWidget>
#include <memory>

namespace MainWindowTest {

// A window with a note open, virtual time for the popovers, and a header control on screen that a
// popover hangs from.
struct AnchoredWindow {
    Window w;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QWidget host;
    QWidget *anchor = new QWidget(&host);

    AnchoredWindow()
    {
        w.open(w.noteID(w.work, 0));
        host.resize(400, 300);
        anchor->setGeometry(300, 10, 30, 30);
        host.show();
    }
};

}  // namespace MainWindowTest
