// The baseline a cold start is measured against: a bare toolkit program that does what any program
// of this kind must before its window shows something. It opens the library database, reads every
// row of every table with the SQLite C interface and keeps what a notes program keeps of it: every
// note's text, decoded from its record, in one hash by id, and the other tables' rows as they came
// (the notes' rich text is read only when a note opens, as the program does). It shows a tray icon and
// a frameless window of the panel's size, and quits at that window's first paint (with "--stay", it
// stays up: its memory is measured after it has been idle).
#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

#include "BareRowRead.h"
#include "BareTrayIcon.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every column of every row of the other tables, kept as it came; every note's text by its id.
std::vector<std::string> rows;
QHash<QString, QString> texts;

long long readAndKeepEveryRow(const char *path)
{
    const long long others = readEveryRow(path, [](const char *data, int size) { rows.emplace_back(data ? data : "", size_t(data ? size : 0)); },
                                          "notes");
    if (others < 0)
        return -1;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    long long bytes = others;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, details, length(rich_text) FROM notes", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *details = static_cast<const char *>(sqlite3_column_blob(statement, 1));
            const int size = sqlite3_column_bytes(statement, 1);
            const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromRawData(details, size)).object();
            texts.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))),
                         record.value(QStringLiteral("text")).toString());
            bytes += size;
        }
    }
    sqlite3_finalize(statement);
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
    const long long bytes = readAndKeepEveryRow(argv[1]);
    if (bytes < 0)
        return 1;
    QSystemTrayIcon tray(bareTrayIcon());
    tray.show();
    Panel panel(stay);
    panel.show();
    const int status = application.exec();
    std::printf("%lld\n", bytes);
    return status;
}
