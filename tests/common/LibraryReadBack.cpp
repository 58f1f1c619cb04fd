/*
 * Queries go through a sqlite3 child process whose JSON output is parsed into rows, and column()
 * flattens those rows into strings.
 */
#include "LibraryReadBack.h"

#include "X11Session.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QJsonArray LibraryReadBack::rows(const QString &libraryFile, const QString &sql)
{
    if (!QFile::exists(libraryFile))
        return {};
    const QString out = X11Session::current().run(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-json"), libraryFile, sql});
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

QStringList LibraryReadBack::column(const QString &libraryFile, const QString &sql)
{
    QStringList values;
    for (const QJsonValue &row : rows(libraryFile, sql)) {
        const QJsonObject object = row.toObject();
        if (object.isEmpty())
            continue;
        // QJsonObject orders its keys alphabetically, not as selected, so `sql` should name one
        // column.
        const QJsonValue first = object.begin().value();
        // 17 digits preserve a double: 0.1 gives 0.10000000000000001, 5 gives 5; NULL gives an
        // empty string.
        values.append(first.isString() ? first.toString() : first.isDouble() ? QString::number(first.toDouble(), 'g', 17) : QString());
    }
    return values;
}
