/*
 * Builds notes, spaces and libraries with predictable ids and times, and gives tests a fixture
 * that opens a database in a folder of its own. The fixture looks at the result from two sides:
 * through LibraryDatabase objects, and through a separate sqlite3 process reading the same file.
 * To see what a save touches, a test calls recordWrites once the database has its tables, saves,
 * and then calls takeWrites, which returns the log and empties it.
 */
#pragma once
// Shared helpers of the library database tests: a temporary library folder, small libraries, and the
// sqlite3 command-line tool as an outside view of the stored form.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace DatabaseTest {

using namespace Inkbay;

// The number is padded with zeros to twelve decimal digits, so uuid(7) ends in 000000000007. Equal
// numbers give equal ids, which lets a test name a note again without keeping it.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Four opening bytes and a run of the fill character, 68 bytes by default; there is no image
// behind them to decode. Another fill or size gives other bytes, and so another asset name.
inline QByteArray imageBytes(char fill, int size = 64)
{
    return QByteArray("\x89PNG") + QByteArray(size, fill);
}

inline Note makeNote(int n, const QString &text, std::optional<QByteArray> richText = std::nullopt,
                     QMap<QString, QByteArray> images = {})
{
    // The time follows from the number: note 5 is stamped 1005 seconds, so a higher number is a
    // newer note.
    Note note = Note::make(uuid(n), Timestamp{1000.0 + n});
    note.text = text;
    note.richText = std::move(richText);
    note.imageOriginals = std::move(images);
    return note;
}

inline Space makeSpace(int n, const QString &name, QList<Note> notes)
{
    Space space;
    // Space ids start above 900 to stay apart from low note numbers: makeSpace(1) has the id of
    // uuid(901), which a note numbered 901 would share.
    space.id = uuid(900 + n);
    space.name = name;
    space.notes = std::move(notes);
    return space;
}

inline Library libraryOf(QList<Note> notes)
{
    Library library;
    library.spaces.append(makeSpace(1, QStringLiteral("Work"), std::move(notes)));
    return library;
}

// Every note of a library by id (spaces, then trash).
inline QMap<QUuid, Note> notesByID(const Library &library)
{
    QMap<QUuid, Note> result;
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            result.insert(note.id, note);
    for (const TrashedNote &trashed : library.trashedNotes)
        result.insert(trashed.note.id, trashed.note);
    return result;
}

inline void expectSameNote(const Note &a, const Note &b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.updatedAt, b.updatedAt);
    EXPECT_EQ(a.appearance, b.appearance);
    // Presence is compared before the contents, since the values may be read only when both sides
    // hold one; a one-sided rich text fails here and names the note by its text.
    EXPECT_EQ(a.richText.has_value(), b.richText.has_value()) << a.text.toStdString();
    if (a.richText && b.richText) {
        EXPECT_EQ(*a.richText, *b.richText);
    }
    EXPECT_EQ(a.imageOriginals, b.imageOriginals);
    EXPECT_EQ(a.deferredRichTextByteCount, b.deferredRichTextByteCount);
    EXPECT_EQ(a.deferredImageIDs, b.deferredImageIDs);
}

// A library folder in a temporary directory.
class DatabaseTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture is destroyed, so tests share no files. The
    // library folder below it is only a path here; the fixture does not create it.
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/Quillnest"); }
    QString dbPath() const { return LibraryDatabase::filePathIn(folder()); }
    QString assetsPath() const { return folder() + QStringLiteral("/Assets"); }
    QString assetPath(const QByteArray &bytes) const { return assetsPath() + QLatin1Char('/') + sha256Hex(bytes); }

    std::unique_ptr<LibraryDatabase> open(qint64 imageThreshold = LibraryDatabase::defaultLazyImageThresholdBytes,
                                          qint64 richTextThreshold = LibraryDatabase::defaultLazyRichTextThresholdBytes) const
    {
        return std::make_unique<LibraryDatabase>(dbPath(), imageThreshold, richTextThreshold);
    }

    // Runs SQL through the sqlite3 command-line tool; fails the test when the tool fails.
    QString sql(const QString &statements) const
    {
        QProcess process;
        // The statements are passed as one argument, so several can run in a single call,
        // separated by semicolons.
        process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), dbPath(), statements});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QStringList assetFiles() const
    {
        // Hidden and system entries are listed too, so a leftover file with a leading dot shows
        // up. Names are sorted for comparison with a fixed list, and a missing folder gives an
        // empty list.
        return QDir(assetsPath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Records every row written from now on into a table "written" (key, kind) via triggers.
    void recordWrites() const
    {
        // Triggers are stored in the database file, so they also fire for writes made through the
        // library's own connection. The tables notes and metadata must exist by now; calling this
        // again changes nothing.
        sql(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS written (key TEXT, kind TEXT);"
            "CREATE TRIGGER IF NOT EXISTS log_note AFTER INSERT ON notes BEGIN INSERT INTO written VALUES (NEW.id, 'note'); END;"
            "CREATE TRIGGER IF NOT EXISTS log_meta AFTER INSERT ON metadata BEGIN INSERT INTO written VALUES (NEW.key, 'metadata'); END;"
            "CREATE TRIGGER IF NOT EXISTS log_delete AFTER DELETE ON notes BEGIN INSERT INTO written VALUES (OLD.id, 'delete'); END;"));
    }
    QStringList takeWrites() const
    {
        const QString out = sql(QStringLiteral("SELECT kind || ':' || key FROM written ORDER BY rowid; DELETE FROM written;"));
        // Splitting an empty string would give a list with one empty entry, so no writes is
        // handled apart. Otherwise entries read like "note:" followed by the id, in the order
        // written.
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }
};

// Runs the call and returns the Error it throws (fails the test when it throws nothing).
inline Error thrownError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        // Returned by value as an Error: whatever a derived type adds is cut off.
        return error;
    }
    ADD_FAILURE() << "expected an error";
    return Error(QString(), 0, QString());
}

}  // namespace DatabaseTest
