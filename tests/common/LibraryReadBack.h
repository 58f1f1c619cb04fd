#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The library as another process finds it on disk: read with the sqlite3 program, read-only, while the
// program under test may still be writing it.
namespace LibraryReadBack {

// One JSON object per row `sql` selects (none when the file is missing or the query fails).
QJsonArray rows(const QString &libraryFile, const QString &sql);
// The one column `sql` selects, row by row, as text.
QStringList column(const QString &libraryFile, const QString &sql);

}  // namespace LibraryReadBack
