#pragma once

// The shell tests' running Quillnest: an X11RunningApp on the one display of the test program.
#include "X11RunningApp.h"

#include "Inkbay/App/Core/DoubleCommandDetector.h"
#include "Inkbay/App/Core/PanelRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace RunningAppSupport {
// The display the programs run on (tests/common/X11TestMain.cpp starts it).
inline X11Session *const session = &X11Session::current();
}  // namespace RunningAppSupport

class RunningApp : public X11RunningApp {
public:
    explicit RunningApp(const std::function<void(Inkbay::UserDefaults &)> &prepare = {}) : X11RunningApp(prepare) {}
    void start(const QStringList &arguments) { ASSERT_TRUE(X11RunningApp::start(arguments)); }
};

// The program takes a second toggle within 0.2 s for a bounce of the first, and two taps of Ctrl within
// 0.25 s for one double press: rules of its own, measured by its clock. A person's gestures are further
// apart than either; a test spaces its gestures as a person does.
inline void pauseBetweenToggles()
{
    const double window = std::max(Inkbay::PanelRules::toggleDebounceSeconds, Inkbay::DoubleCommandDetector::doublePressInterval);
    QThread::msleep(int(window * 1000) + 100);
}

// Two taps of Ctrl as a hand makes them (held 0.08 s), `gap` seconds from the first release to the second press.
inline void tapCtrlTwice(const QString &gap)
{
    const QStringList tap{QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("sleep"), QStringLiteral("0.08"),
                          QStringLiteral("keyup"), QStringLiteral("Control_L")};
    RunningAppSupport::session->xdotool(tap + QStringList{QStringLiteral("sleep"), gap} + tap);
}

// The checks the program made of where the keyboard went once the panel had lost it, oldest first, as
// its diagnostics trail has them: where it found the keyboard and what it did about it.
inline QStringList keyboardChecks(const RunningApp &app)
{
    QStringList checks;
    QDirIterator files(QDir(app.libraryFolder()).filePath(QStringLiteral("Diagnostics")), {QStringLiteral("*.jsonl")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
                if (line.contains(QStringLiteral("\"keyboard-check\"")))
                    checks.append(line);
    }
    return checks;
}
