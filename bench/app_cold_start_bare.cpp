// The baseline a cold start is measured against: a bare toolkit program that does what any program
// of this kind must before its window shows something. It opens the library database, reads every
// row of every table with the SQLite C interface and keeps what it read (a notes program holds its
// notes), shows a tray icon and a frameless window of the
// panel's size, and quits at that window's first paint (with "--stay", it stays up: its memory is
// measured after it has been idle).
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

#include "BareRowRead.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every column of every row read, kept as it came.
std::vector<std::string> rows;

long long readAndKeepEveryRow(const char *path)
{
    return readEveryRow(path, [](const char *data, int size) { rows.emplace_back(data ? data : "", size_t(data ? size : 0)); });
}

class Panel final : public QWidget {
public:
    explicit Panel(bool stay) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool), m_painted(stay) { resize(339, 469); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Quillnest"));
        if (!m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

private:
    bool m_painted;
};

}  // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const bool stay = argc == 3 && std::strcmp(argv[2], "--stay") == 0;
    if (argc != 2 && !stay) {
        std::fprintf(stderr, "usage: %s library.sqlite [--stay]\n", argv[0]);
        return 2;
    }
    const long long bytes = readAndKeepEveryRow(argv[1]);
    if (bytes < 0)
        return 1;
    QSystemTrayIcon tray(application.style()->standardIcon(QStyle::SP_FileIcon));
    tray.show();
    Panel panel(stay);
    panel.show();
    const int status = application.exec();
    std::printf("%lld\n", bytes);
    return status;
}
