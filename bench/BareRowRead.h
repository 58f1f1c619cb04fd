#pragma once

// Every column of every row of every table of a library database, read with the SQLite C interface
// alone: what the bare baseline programs of the cold-start benchmark do.
#include <sqlite3.h>

#include <string>
#include <vector>

// Calls `column(data, size)` for each column read; the number of bytes read, or -1 when the database
// does not open. A table named `except` is left unread.
template <typename Column>
long long readEveryRow(const char *path, Column &&column, const std::string &except = {})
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
        if (table == except)
            continue;
        const std::string query = "SELECT * FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(statement) == SQLITE_ROW)
            for (int index = 0; index < sqlite3_column_count(statement); ++index) {
                const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, index));
                const int size = sqlite3_column_bytes(statement, index);
                column(data, size);
                bytes += size;
            }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return bytes;
}
