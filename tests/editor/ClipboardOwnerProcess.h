#pragma once

// The part of a test program that runs as another program owning the clipboard: it offers `data`,
// says "owned" on its output once it does, and quits when its input closes.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

namespace EditorTest {

inline int ownClipboardUntilInputCloses(QGuiApplication &application, QMimeData *data, QClipboard::Mode mode)
{
    QGuiApplication::clipboard()->setMimeData(data, mode);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write("owned\n");
    out.flush();
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, [&] {
        if (in.read(1).isEmpty())
            application.quit();
    });
    return application.exec();
}

}  // namespace EditorTest
