// The library file read on a worker before its store is made (the program reads it while its tray icon
// shows): the store made for that file takes what the worker read, a read that failed is the store's
// failure with the message it would have given, and a read of another file or of none is left alone.

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryReadAhead.h"
#include "Inkbay/Library/NoteStore.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

constexpr qint64 imageThreshold = 0x1000000;
constexpr qint64 richTextThreshold = 0x1800000;

// What a library folder holds when the program starts.
enum class Holds { library, brokenFile, nothing };

struct Folder {
    QTemporaryDir dir;
    QString path;

    Folder(QTemporaryDir &parent, const QString &name, Holds holds, const QString &text) : path(parent.filePath(name))
    {
        QDir().mkpath(path);
        if (holds == Holds::library) {
            Library library = Library::makeDefault();
            Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
            note.text = text;
            library.spaces[0].notes.append(note);
            LibraryDatabase(file(), imageThreshold, richTextThreshold).save(library, true);
        } else if (holds == Holds::brokenFile) {
            QFile broken(file());
            broken.open(QIODevice::WriteOnly);
            broken.write("not a database");
        }
    }
    QString file() const { return LibraryDatabase::filePathIn(path); }
};

std::unique_ptr<NoteStore> storeOf(const QString &folder, UserDefaults &defaults, std::shared_ptr<LibraryReadAhead> ahead)
{
    NoteStoreEnvironment env;
    env.clock = [] { return Timestamp{800000000}; };
    env.readAhead = std::move(ahead);
    return std::make_unique<NoteStore>(folder, defaults, false, imageThreshold, richTextThreshold, env);
}

QStringList textsOf(const NoteStore &store)
{
    QStringList texts;
    for (const Note &note : store.library().spaces.value(0).notes)
        texts.append(note.text);
    return texts;
}

}  // namespace

TEST(LibraryReadAhead, TheStoreTakesTheReadOfItsOwnFileAndGivesItsFailureAsItsOwn)
{
    struct Row {
        const char *name;
        Holds holds;
        // The read ahead is of another library folder, which holds a library of its own.
        bool ofAnotherFolder;
        // The store has the read's database and library: nothing is left for another to take.
        bool taken;
    };
    forEachRow(
        {
            Row{"its own library", Holds::library, false, true},
            Row{"its own file that is no library", Holds::brokenFile, false, true},
            Row{"no library file yet", Holds::nothing, false, true},
            Row{"another folder's library", Holds::library, true, false},
        },
        [](const Row &row) {
            SCOPED_TRACE(row.name);
            QTemporaryDir parent, elsewhere;
            UserDefaults defaults(parent.filePath(QStringLiteral("defaults.json")));
            const Folder folder(parent, QStringLiteral("Quillnest"), row.holds, QStringLiteral("kept in the store's file"));
            const Folder other(parent, QStringLiteral("Other"), Holds::library, QStringLiteral("another library's note"));
            const QString readFile = row.ofAnotherFolder ? other.file() : folder.file();

            // A folder alike opened the usual way: what the store must be with the read ahead too.
            UserDefaults referenceDefaults(elsewhere.filePath(QStringLiteral("defaults.json")));
            const Folder reference(elsewhere, QStringLiteral("Quillnest"), row.holds, QStringLiteral("kept in the store's file"));
            const auto expected = storeOf(reference.path, referenceDefaults, nullptr);
            const auto ahead = LibraryReadAhead::start(readFile, imageThreshold, richTextThreshold);
            ASSERT_TRUE(ahead);
            const auto store = storeOf(folder.path, defaults, ahead);

            EXPECT_EQ(textsOf(*store), textsOf(*expected));
            EXPECT_EQ(store->loadFailed(), expected->loadFailed());
            EXPECT_EQ(store->saveError(), expected->saveError());
            if (row.holds == Holds::brokenFile) {
                EXPECT_TRUE(store->saveError().value_or(QString()).startsWith(NoteStore::loadFailedText));
            }
            // Whatever is left of the read goes to nobody else.
            std::optional<LibraryReadAhead::Read> left;
            try {
                left = ahead->take(readFile, imageThreshold, richTextThreshold);
            } catch (const std::exception &error) {
                ADD_FAILURE() << "the failure was left in the read: " << error.what();
            }
            EXPECT_EQ(!left.has_value(), row.taken);
            if (left) {
                EXPECT_EQ(left->library.spaces.value(0).notes.value(0).text, QStringLiteral("another library's note"));
            }
        });
}

// A read made with other lazy thresholds than the store's would leave other content on the disk: the
// store reads its file itself.
TEST(LibraryReadAhead, AReadWithOtherThresholdsIsNotTaken)
{
    QTemporaryDir parent;
    UserDefaults defaults(parent.filePath(QStringLiteral("defaults.json")));
    const Folder folder(parent, QStringLiteral("Quillnest"), Holds::library, QStringLiteral("a note"));
    const auto ahead = LibraryReadAhead::start(folder.file(), 0, 0);
    ASSERT_TRUE(ahead);
    const auto store = storeOf(folder.path, defaults, ahead);
    EXPECT_EQ(textsOf(*store), QStringList{QStringLiteral("a note")});
    EXPECT_TRUE(ahead->take(folder.file(), 0, 0).has_value());
}
