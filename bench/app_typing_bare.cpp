// The program the whole-program typing cost is measured against: a bare toolkit program with a tray
// icon and a frameless window of the panel's size holding a plain QTextEdit, into which the note is
// pasted and then typed, the same way as into the real program.
#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QSystemTrayIcon tray(application.style()->standardIcon(QStyle::SP_FileIcon));
    tray.show();
    QWidget panel(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    panel.setWindowTitle(QStringLiteral("Bare"));
    auto *column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QTextEdit(&panel);
    column->addWidget(edit);
    QTimer pause;
    pause.setSingleShot(true);
    pause.setInterval(300);
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, &pause, qOverload<>(&QTimer::start));
    QObject::connect(&pause, &QTimer::timeout, [edit] {
        std::printf("length %d\n", edit->document()->characterCount() - 1);
        std::fflush(stdout);
    });
    panel.resize(339, 469);
    panel.show();
    panel.activateWindow();
    edit->setFocus();
    return application.exec();
}
