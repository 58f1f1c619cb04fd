/*
 * Gives store tests a temporary library folder, a clock that stands still and predictable ids. A
 * test builds a Library with note(), space() and library(), passes it to open(), which writes it
 * to disk and constructs a NoteStore there, and later reads the database back with stored(). Ids
 * come from one counter, shared by the builders and the store's environment.
 */
#pragma once

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace StoreTest {

using namespace Inkbay;

// A store over a library given as a value: it is written as the legacy file and migrated, as a real
// older installation would be.
struct StoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    Timestamp now{800000000};
    int nextID = 1;

    QString folder() const { return dir.filePath(QStringLiteral("Quillnest")); }

    // Pads the counter to twelve decimal digits, so the first id ends in 000000000001 and the next
    // in 000000000002. The ids a test sees depend on the order of its calls.
    QUuid id() { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(nextID++, 12, 10, QLatin1Char('0'))); }

    NoteStoreEnvironment environment()
    {
        NoteStoreEnvironment env;
        // Both callbacks hold `this`: a change to `now` reaches a store that is already open, and
        // the fixture must neither move nor go away while the store can call them.
        env.clock = [this] { return now; };
        env.newID = [this] { return id(); };
        return env;
    }

    // `adjust` changes the environment the store is given.
    std::unique_ptr<NoteStore> open(const Library &library, const std::function<void(NoteStoreEnvironment &)> &adjust = {})
    {
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        file.write(Json::write(library.toJson()));
        // Closing flushes the buffered JSON to disk before the store below looks for it.
        file.close();
        NoteStoreEnvironment env = environment();
        if (adjust)
            adjust(env);
        return std::make_unique<NoteStore>(folder(), *defaults, false, 0x1000000, 0x1800000, std::move(env));
    }

    // A library database that cannot be read, so that a store opened over it fails to load.
    void writeUnreadableDatabase() const
    {
        QDir().mkpath(folder());
        QFile corrupt(QDir(folder()).filePath(QStringLiteral("library.sqlite")));
        corrupt.open(QIODevice::WriteOnly);
        corrupt.write(QByteArray(4096, 'x'));
    }

    Library stored() const
    {
        LibraryDatabase db(QDir(folder()).filePath(QStringLiteral("library.sqlite")), 0x1000000, 0x1800000);
        return db.load();
    }

    Note note(const QString &text, double updatedAt = 1)
    {
        Note n = Note::make(id(), Timestamp{updatedAt});
        n.text = text;
        return n;
    }

    Space space(const QString &name, QList<Note> notes = {}, bool archived = false)
    {
        Space s;
        s.id = id();
        s.name = name;
        s.notes = std::move(notes);
        s.isArchived = archived;
        return s;
    }

    // `spaces` must not be empty, since the first one becomes the selected space.
    Library library(QList<Space> spaces)
    {
        Library lib;
        lib.spaces = std::move(spaces);
        lib.selectedSpace = lib.spaces.first().id;
        return lib;
    }
};

inline QStringList names(const QList<Space> &spaces)
{
    QStringList out;
    for (const Space &s : spaces)
        out << s.name;
    return out;
}

inline QStringList texts(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out << n.text;
    return out;
}

}  // namespace StoreTest
