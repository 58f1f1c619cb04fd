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

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every column of every row read, kept as it came.
std::vector<std::string> rows;

long long readEveryRow(const char *path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    std::vector<std::string> tables;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    long long bytes = 0;
    for (const std::string &table : tables) {
        const std::string query = "SELECT * FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
                const int size = sqlite3_column_bytes(statement, column);
                rows.emplace_back(data ? data : "", size_t(data ? size : 0));
                bytes += size;
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return bytes;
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
    const long long bytes = readEveryRow(argv[1]);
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
