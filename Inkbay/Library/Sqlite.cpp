#include "Inkbay/Library/Sqlite.h"

#include <sqlite3.h>

#include <limits>

namespace Inkbay {

SqliteConnection::SqliteConnection(QString errorDomain) : m_domain(std::move(errorDomain)) {}

SqliteConnection::~SqliteConnection()
{
    if (m_db)
        sqlite3_close(m_db);
}

void SqliteConnection::open(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    m_db = db;
    if (rc != SQLITE_OK) {
        // The handle (when SQLite could allocate one) carries the reason; read it before closing.
        const Error failure = error(QStringLiteral("open"), rc);
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        throw failure;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

void SqliteConnection::setBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

void SqliteConnection::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw error(QString::fromUtf8(sql));
}

bool SqliteConnection::tryExec(const char *sql) noexcept
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Error SqliteConnection::error(const QString &step, int resultCode) const
{
    if (!m_db)
        return Error(m_domain, resultCode ? resultCode : sqlite3_errcode(nullptr),
                     step + QStringLiteral(": database unavailable"));
    const int current = sqlite3_errcode(m_db);
    const int code = resultCode ? resultCode : current;
    // A call that SQLite refused without touching the connection leaves an older message there; name
    // the code that was actually returned instead.
    const QString message = code == current ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    return Error(m_domain, code, step + QStringLiteral(": ") + message);
}

SqliteStatement::SqliteStatement(const SqliteConnection &connection, const char *sql) : m_connection(connection)
{
    if (sqlite3_prepare_v2(connection.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK || !m_stmt) {
        const Error failure = connection.error(QString::fromUtf8(sql));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw failure;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement::Step SqliteStatement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW: return Step::row;
    case SQLITE_DONE: return Step::done;
    default: return Step::failed;
    }
}

void SqliteStatement::reset()
{
    // The result of reset repeats the previous step's failure, which was already reported.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SqliteStatement::bindText(int index, const QString &text)
{
    bindText(index, QByteArrayView(text.toUtf8()));
}

void SqliteStatement::bindText(int index, QByteArrayView utf8)
{
    if (utf8.size() > std::numeric_limits<int>::max())
        throw m_connection.error(QStringLiteral("bind text"), SQLITE_TOOBIG);
    // A null pointer would bind NULL; empty text stays text.
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.isNull() ? "" : utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw m_connection.error(QStringLiteral("bind text"), rc);
}

void SqliteStatement::bindBytes(int index, const std::optional<QByteArray> &bytes)
{
    if (!bytes) {
        const int rc = sqlite3_bind_null(m_stmt, index);
        if (rc != SQLITE_OK)
            throw m_connection.error(QStringLiteral("bind null"), rc);
        return;
    }
    // SQLite's length parameter is a signed 32-bit integer; larger data cannot be bound.
    if (bytes->size() > std::numeric_limits<int>::max())
        throw m_connection.error(QStringLiteral("bind blob"), SQLITE_TOOBIG);
    // A null data pointer would bind NULL, so an empty value is bound as an explicit zero-length blob.
    const int rc = bytes->isEmpty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                                    : sqlite3_bind_blob(m_stmt, index, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw m_connection.error(QStringLiteral("bind blob"), rc);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInteger(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QByteArray SqliteStatement::columnBytes(int column) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data && size > 0 ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

QByteArray SqliteStatement::columnBytesUnsafe(int column) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data && size > 0 ? QByteArray::fromRawData(static_cast<const char *>(data), size) : QByteArray();
}

}  // namespace Inkbay
