// The program the whole-program typing cost is measured against: a bare toolkit program with a tray
// icon and a frameless window of the panel's size holding a plain QTextEdit. Given a folder, it loads
// the note from it with setHtml (note.html) and adds its pictures (images.txt: one "name<TAB>file" a
// line) before it shows; then it is typed into the same way as the real program.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "BareTrayIcon.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QSystemTrayIcon tray(bareTrayIcon());
    tray.show();
    QWidget panel(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    panel.setWindowTitle(QStringLiteral("Bare"));
    auto *column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QTextEdit(&panel);
    column->addWidget(edit);
    if (argc > 1) {
        const QDir folder(QString::fromLocal8Bit(argv[1]));
        QFile list(folder.filePath(QStringLiteral("images.txt")));
        QFile html(folder.filePath(QStringLiteral("note.html")));
        if (!list.open(QIODevice::ReadOnly) || !html.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "no note in %s\n", argv[1]);
            return 1;
        }
        for (const QByteArray &line : list.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split('\t');
            if (parts.size() == 2)
                edit->document()->addResource(QTextDocument::ImageResource, QUrl(QString::fromUtf8(parts[0])),
                                              QImage(folder.filePath(QString::fromUtf8(parts[1]))));
        }
        edit->setHtml(QString::fromUtf8(html.readAll()));
    }
    QTimer pause;
    pause.setSingleShot(true);
    pause.setInterval(300);
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, &pause, qOverload<>(&QTimer::start));
    QObject::connect(&pause, &QTimer::timeout, [edit] {
        std::printf("length %d\n", edit->document()->characterCount() - 1);
        std::fflush(stdout);
    });
    pause.start();  // the length of the note it was given
    panel.resize(339, 469);
    panel.show();
    panel.activateWindow();
    edit->setFocus();
    return application.exec();
}
