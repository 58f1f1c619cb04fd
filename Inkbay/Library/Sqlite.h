#pragma once

#include "Inkbay/Platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace Inkbay {

// One SQLite connection. Failures become `Error` values in the owner's domain with SQLite's result
// code and the description "<step>: <SQLite's message>", so every caller reports the same shape.
class SqliteConnection {
public:
    explicit SqliteConnection(QString errorDomain);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens with the given sqlite3_open_v2 flags and the default VFS; a failure fails with step "open"
    // and leaves no handle behind. While another program reads the file (a backup, a database
    // browser), a write waits up to `busyTimeoutMs` for it before it fails as busy.
    static constexpr int busyTimeoutMs = 1000;
    void open(const QString &path, int flags);
    bool isOpen() const { return m_db != nullptr; }
    // How long a statement waits for another program's lock before it fails as busy (0: not at all).
    void setBusyTimeout(int milliseconds);
    sqlite3 *handle() const { return m_db; }

    // Runs one statement text without results; a failure fails with the text itself as the step.
    void exec(const char *sql);
    // Runs one statement and reports only whether it succeeded (for ROLLBACK after a failure, whose
    // own result must not hide the error that caused it).
    bool tryExec(const char *sql) noexcept;

    // The error value for a failed step. `resultCode` overrides the connection's current code when a
    // call failed without recording its error on the connection (bindings refused before SQLite saw them).
    Error error(const QString &step, int resultCode = 0) const;

private:
    QString m_domain;
    sqlite3 *m_db = nullptr;
};

// A prepared statement that is finalised when it goes out of scope, on every path.
class SqliteStatement {
public:
    // Prepares the text; a failure fails with the text as the step.
    SqliteStatement(const SqliteConnection &connection, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    enum class Step { row, done, failed };
    Step step();
    // Readies the statement for another set of parameters.
    void reset();

    // Bindings copy their values into SQLite. Failures fail with "bind text", "bind null" or "bind blob".
    void bindText(int index, const QString &text);
    void bindText(int index, QByteArrayView utf8);
    // Absent bytes bind NULL; empty bytes bind a zero-length blob, never NULL.
    void bindBytes(int index, const std::optional<QByteArray> &bytes);

    bool columnIsNull(int column) const;
    qint64 columnInteger(int column) const;
    // A copy of a blob column (empty for NULL or zero length).
    QByteArray columnBytes(int column) const;
    // The blob without a copy; valid only until the next step, reset or destruction.
    QByteArray columnBytesUnsafe(int column) const;

    const SqliteConnection &connection() const { return m_connection; }

private:
    const SqliteConnection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
};

}  // namespace Inkbay
