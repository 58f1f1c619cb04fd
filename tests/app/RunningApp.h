#pragma once

// The shell tests' running Quillnest: an X11RunningApp on the one display of the test program.
#include "X11RunningApp.h"

#include "Inkbay/App/Core/DoubleCommandDetector.h"
#include "Inkbay/App/Core/PanelRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <optional>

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

// Two presses of a button closer together than the toolkit's double-click time make one double click
// (Qt's 400 ms where the desktop sets none, as on the test display); a person's two separate clicks of
// one place lie further apart.
inline void pauseBetweenClicks()
{
    QThread::msleep(400 + 100);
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

// What a library loaded into the program (`preload`) wrote to its log (the file named by `logVariable`)
// before the panel's first frame, on a start that quits once that frame is painted: the program's own
// report of its first paint goes to the same file, after whatever came before it. Nothing, with the
// failure recorded against `row`, when the start fails or reports no first paint.
inline std::optional<QStringList> linesBeforeFirstPaint(const RunningApp &app, const char *preload, const QString &logVariable,
                                                        const char *row)
{
    const QString log = QDir(app.home()).filePath(QStringLiteral("preload.log"));
    QProcessEnvironment environment = app.environment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(preload));
    environment.insert(logVariable, log);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardOutputFile(log, QIODevice::Append);
    program.start(RunningApp::executable(), {QStringLiteral("--quit-after-first-paint")});
    if (!program.waitForFinished(faultDeadlineMs) || program.exitCode() != 0) {
        ADD_FAILURE() << row << ": the start did not end well (exit " << program.exitCode() << ")";
        return std::nullopt;
    }
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << row << ": no log";
        return std::nullopt;
    }
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto painted = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("first-paint "));
    });
    if (painted == lines.cend()) {
        ADD_FAILURE() << row << ": no first paint reported in " << lines.join(QLatin1Char('/')).toStdString();
        return std::nullopt;
    }
    return lines.mid(0, painted - lines.cbegin());
}
