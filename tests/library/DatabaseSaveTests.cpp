#include "DatabaseTestSupport.h"

#include "Inkbay/Library/ImageAssetStore.h"
#include "Inkbay/Platform/Json.h"
#include "TableRows.h"

#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DatabaseTest;

namespace {

class DatabaseSave : public DatabaseTest::DatabaseTest {
protected:
    void SetUp() override
    {
        db = open();
        library = libraryOf({makeNote(1, QStringLiteral("one"), QByteArray("{\\rtf1 one}")),
                             makeNote(2, QStringLiteral("two"), std::nullopt, {{QStringLiteral("I"), imageBytes('a')}}),
                             makeNote(3, QStringLiteral("three"), QByteArray())});
        db->save(library);
        recordWrites();
    }
    Note &note(int index) { return library.spaces[0].notes[index]; }
    QString manifestText() const { return sql(QStringLiteral("SELECT CAST(value AS TEXT) FROM metadata WHERE key = 'manifest';")); }
    // A second connection to the database that has run the given statements (null on failure).
    sqlite3 *otherConnection(const char *statements) const
    {
        sqlite3 *other = nullptr;
        if (sqlite3_open(dbPath().toUtf8().constData(), &other) != SQLITE_OK
            || sqlite3_exec(other, statements, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(other);
            return nullptr;
        }
        return other;
    }
    QString rowsText() const { return sql(QStringLiteral("SELECT id, hex(details), quote(rich_text) FROM notes ORDER BY id;")); }

    std::unique_ptr<LibraryDatabase> db;
    Library library;
};

const QString manifestOnly = QStringLiteral("metadata:manifest");

}  // namespace

TEST_F(DatabaseSave, OnlyChangedOrForcedNotesAreWritten)
{
    // Nothing changed: the manifest alone, in its own transaction.
    db->save(library);
    EXPECT_EQ(takeWrites(), QStringList{manifestOnly});

    // Arrangement only: reordering notes and adding a group rewrites no note.
    std::swap(note(0), note(2));
    library.spaces[0].groups.append(NoteGroup{uuid(700), QStringLiteral("G"), {uuid(1)}, false});
    db->save(library);
    EXPECT_EQ(takeWrites(), QStringList{manifestOnly});

    // Each of the four compared values marks a note as changed.
    note(0).text = QStringLiteral("three!");
    note(1).updatedAt = Timestamp{5000};
    note(2).richText = QByteArray("{\\rtf1 one!}");
    db->save(library);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(3)), QStringLiteral("note:") + uuidText(uuid(2)),
                                         QStringLiteral("note:") + uuidText(uuid(1)), manifestOnly}));
    note(1).imageOriginals.insert(QStringLiteral("J"), imageBytes('b'));
    db->save(library);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(2)), manifestOnly}));

    // An appearance change alone is not seen; naming the note writes it. Unknown ids change nothing.
    note(0).appearance.fontSize = 30;
    db->save(library, false, {uuid(4242)});
    EXPECT_EQ(takeWrites(), QStringList{manifestOnly});
    db->save(library, false, {uuid(3), uuid(4242)});
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(3)), manifestOnly}));
    db->save(library, true);
    EXPECT_EQ(takeWrites().size(), 4);

    auto fresh = open();
    EXPECT_EQ(notesByID(fresh->load())[uuid(3)].appearance.fontSize, 30);
}

TEST_F(DatabaseSave, EveryNamedNoteIsWrittenHoweverManyAreNamed)
{
    // A library of twenty notes, saved twice so that the second save finds every note at its place.
    QList<Note> notes;
    for (int n = 1; n <= 20; ++n)
        notes.append(makeNote(n, QStringLiteral("note %1").arg(n), std::nullopt, {{QStringLiteral("I"), imageBytes(char('a' + n))}}));
    library = libraryOf(notes);
    db->save(library);
    db->save(library);
    takeWrites();
    forEachRow({0, 1, 2, 7, 8, 9, 12, 20}, [&](const int named) {
        SCOPED_TRACE(named);
        QSet<QUuid> ids{uuid(4242)};  // an id the library does not hold changes nothing
        QStringList expected;
        for (int i = 0; i < named; ++i) {
            // Every other note from the end, then the rest, so that the named notes lie apart.
            const int n = i < 10 ? 20 - 2 * i : 39 - 2 * i;
            ids.insert(uuid(n));
            expected.append(QStringLiteral("note:") + uuidText(uuid(n)));
        }
        db->save(library, false, ids);
        QStringList written = takeWrites();
        ASSERT_FALSE(written.isEmpty());
        EXPECT_EQ(written.takeLast(), manifestOnly);
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
    });

    // An image map equal to the stored one but made anew is the same note; one image more is a change.
    note(4).imageOriginals = {{QStringLiteral("I"), imageBytes(char('a' + 5))}};
    db->save(library);
    EXPECT_EQ(takeWrites(), QStringList{manifestOnly});
    note(4).imageOriginals.insert(QStringLiteral("J"), imageBytes('z'));
    db->save(library);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(5)), manifestOnly}));
}

TEST_F(DatabaseSave, NullAndEmptyRichTextStayDistinct)
{
    note(0).richText = QByteArray();
    note(2).richText.reset();
    db->save(library, true);
    EXPECT_EQ(sql(QStringLiteral("SELECT quote(rich_text) FROM notes ORDER BY id;")), QStringLiteral("X''\nNULL\nNULL"));
    const auto loaded = notesByID(open()->load());
    EXPECT_EQ(loaded[uuid(1)].richText, QByteArray());
    EXPECT_FALSE(loaded[uuid(3)].richText.has_value());
}

TEST_F(DatabaseSave, DeletedNotesLoseTheirRowsAndSharedImagesStayWhileUsed)
{
    const QByteArray shared = imageBytes('a');
    note(0).imageOriginals.insert(QStringLiteral("S"), shared);  // same bytes as note 2's image
    note(0).updatedAt = Timestamp{2000};
    db->save(library);
    EXPECT_EQ(assetFiles(), QStringList{sha256Hex(shared)}) << "identical images share one file";
    takeWrites();

    // Deleting one of the two notes removes its row but not the file the other still uses.
    library.spaces[0].notes.removeAt(1);
    db->save(library);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("delete:") + uuidText(uuid(2)), manifestOnly}));
    EXPECT_EQ(assetFiles(), QStringList{sha256Hex(shared)});

    // Replacing the last use drops the file, and the temporaries of a save that never finished go too;
    // what the store did not write (a letter of the user's, a hidden file, a file named like an asset in
    // upper case), links and folders are never followed or removed.
    const QString leftover = QStringLiteral(".") + sha256Hex(imageBytes('q')) + QStringLiteral(".0123456789abcdef0123456789abcdef");
    for (const QString &name : {QStringLiteral(".hidden-leftover"), QStringLiteral("my-letter.txt"), sha256Hex(imageBytes('u')).toUpper()}) {
        QFile stray(assetsPath() + QLatin1Char('/') + name);
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.close();
    }
    QFile finished(assetsPath() + QLatin1Char('/') + leftover);
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.write(imageBytes('q'));
    finished.close();
    QDir(assetsPath()).mkdir(QStringLiteral("folder"));
    QFile inner(assetsPath() + QStringLiteral("/folder/inner"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    QFile outside(folder() + QStringLiteral("/outside"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_EQ(::symlink("../outside", (assetsPath() + QStringLiteral("/link")).toUtf8().constData()), 0);

    note(0).imageOriginals.insert(QStringLiteral("S"), imageBytes('z'));
    note(0).updatedAt = Timestamp{3000};
    db->save(library);
    QStringList expected{QStringLiteral(".hidden-leftover"), sha256Hex(imageBytes('u')).toUpper(), sha256Hex(imageBytes('z')),
                         QStringLiteral("link"), QStringLiteral("my-letter.txt")};
    expected.sort();
    QStringList left = assetFiles();
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/outside")));
    EXPECT_TRUE(QFile::exists(assetsPath() + QStringLiteral("/folder/inner")));
    const auto loaded = notesByID(open()->load());
    EXPECT_EQ(loaded[uuid(1)].imageOriginals.value(QStringLiteral("S")), imageBytes('z'));
}

// The clean-up deletes a file only when the store wrote it: its bytes hash to the address its name
// holds and it has no other name. A file of the user's named like an address, a second name of a
// user's file, a temporary that never got its whole bytes stay, and the save names them.
TEST_F(DatabaseSave, TheCleanUpKeepsWhatItsNameDoesNotProveTheStoreWrote)
{
    QStringList removed, kept;
    db->setAssetsRemovedHandler([&](const QString &, const QStringList &r, const QStringList &k) {
        removed += r;
        kept += k;
    });
    db->save(library, true);
    const QString picture = sha256Hex(imageBytes('a'));
    ASSERT_TRUE(QFile::exists(assetsPath() + QLatin1Char('/') + picture));

    struct Stray {
        const char *what;
        QString name;
        QByteArray bytes;
        bool hardLinked;  // a second name of a file that lives elsewhere too
        bool removed;
    };
    const QByteArray image = imageBytes('h', 300);
    const QList<Stray> strays{
        {"a look-alike: named like an address its bytes are not", sha256Hex(imageBytes('l')), QByteArray("my own words"), false, false},
        {"a look-alike of the folder's own picture's bytes", sha256Hex(imageBytes('m')), imageBytes('a'), false, false},
        {"a second name of the user's picture", sha256Hex(image), image, true, false},
        {"a temporary that never got its whole bytes",
         QStringLiteral(".") + sha256Hex(imageBytes('p', 300)) + QStringLiteral(".0123456789abcdef0123456789abcdef"),
         imageBytes('p', 300).left(100), false, false},
        {"a temporary with another name", QStringLiteral(".") + sha256Hex(image) + QStringLiteral(".fedcba9876543210fedcba9876543210"),
         image, true, false},
        {"a file the store wrote and nothing names", sha256Hex(imageBytes('w')), imageBytes('w'), false, true},
        {"a finished temporary", QStringLiteral(".") + sha256Hex(imageBytes('t')) + QStringLiteral(".00112233445566778899aabbccddeeff"),
         imageBytes('t'), false, true},
    };
    const QString elsewhere = folder() + QStringLiteral("/users-pictures");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (const Stray &stray : strays) {
        const QString path = assetsPath() + QLatin1Char('/') + stray.name;
        const QString written = stray.hardLinked ? elsewhere + QLatin1Char('/') + stray.name : path;
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stray.bytes);
        file.close();
        if (stray.hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()), 0);
        }
    }

    // Replacing the picture lets go of its file: the folder is cleaned.
    note(1).imageOriginals.insert(QStringLiteral("I"), imageBytes('z'));
    note(1).updatedAt = Timestamp{4000};
    db->save(library);
    EXPECT_FALSE(QFile::exists(assetsPath() + QLatin1Char('/') + picture)) << "the store's own unreferenced file goes";
    forEachRow(strays, [&](const Stray &stray) {
        SCOPED_TRACE(stray.what);
        EXPECT_EQ(QFile::exists(assetsPath() + QLatin1Char('/') + stray.name), !stray.removed);
        EXPECT_EQ(removed.contains(stray.name), stray.removed);
        EXPECT_EQ(kept.contains(stray.name), !stray.removed) << "named in the trail";
        if (stray.hardLinked) {
            QFile other(elsewhere + QLatin1Char('/') + stray.name);
            ASSERT_TRUE(other.open(QIODevice::ReadOnly));
            EXPECT_EQ(other.readAll(), stray.bytes) << "the user's other name keeps its bytes";
        }
    });
    EXPECT_TRUE(removed.contains(picture));
}

// A file named like one of the store's that the clean-up cannot judge stays, and is named: one larger
// than any the store writes (a sparse file of 40 GB, which must neither stop the clean-up part-way nor
// be read), and one that cannot be read (here its owner has no right to read it; a root run gives the
// clean-up to the user nobody in a process of its own). The files the clean-up deleted beside them are
// all said in the trail, with the files kept.
TEST_F(DatabaseSave, TheCleanUpKeepsAndNamesWhatItCannotReadOrWhatIsTooLarge)
{
    QStringList removed, kept;
    int trails = 0;
    db->setAssetsRemovedHandler([&](const QString &, const QStringList &r, const QStringList &k) {
        ++trails;
        removed += r;
        kept += k;
    });
    db->save(library, true);
    const QString picture = sha256Hex(imageBytes('a'));
    ASSERT_TRUE(QFile::exists(assetsPath() + QLatin1Char('/') + picture));
    // Files of the store's that nothing names any more, before and after the large one in the folder's order.
    QStringList orphans;
    for (const char fill : {'1', '2', '3', '4', '5', '6'}) {
        const QString name = sha256Hex(imageBytes(fill));
        QFile file(assetsPath() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(imageBytes(fill));
        orphans << name;
    }
    const QString sparse = sha256Hex(imageBytes('s'));
    {
        QFile file(assetsPath() + QLatin1Char('/') + sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(40) << 30)) << "the file system takes no sparse file of 40 GB";
    }

    note(1).imageOriginals.insert(QStringLiteral("I"), imageBytes('z'));
    note(1).updatedAt = Timestamp{4000};
    ASSERT_NO_THROW(db->save(library));
    EXPECT_EQ(trails, 1);
    EXPECT_TRUE(QFile::exists(assetsPath() + QLatin1Char('/') + sparse));
    EXPECT_EQ(QFileInfo(assetsPath() + QLatin1Char('/') + sparse).size(), qint64(40) << 30);
    EXPECT_TRUE(kept.contains(sparse)) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(removed.contains(picture));
    for (const QString &name : orphans) {
        EXPECT_FALSE(QFile::exists(assetsPath() + QLatin1Char('/') + name)) << name.toStdString();
        EXPECT_TRUE(removed.contains(name)) << name.toStdString() << " deleted without a word";
    }
}

TEST(ImageAssetStoreSweep, AFileThatCannotBeReadIsKeptAndNamed)
{
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(3);
        }
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sweep-XXXXXX"));
        const QString folder = dir.filePath(QStringLiteral("Assets"));
        QDir().mkpath(folder);
        // Its bytes are its name's address, but nothing can read them to see so.
        const QString unreadable = sha256Hex(imageBytes('u'));
        const QString orphan = sha256Hex(imageBytes('o'));
        for (const auto &[name, fill] : {std::pair{unreadable, 'u'}, std::pair{orphan, 'o'}}) {
            QFile file(folder + QLatin1Char('/') + name);
            file.open(QIODevice::WriteOnly);
            file.write(imageBytes(fill));
        }
        ::chmod(QFile::encodeName(folder + QLatin1Char('/') + unreadable).constData(), 0);
        const ImageAssetStore::Sweep sweep = ImageAssetStore(folder).removeUnreferenced({});
        const QByteArray said = (QStringLiteral("removed:") + sweep.removed.join(QLatin1Char(',')) + QStringLiteral(" kept:")
                                 + sweep.kept.join(QLatin1Char(',')) + QStringLiteral(" left:")
                                 + QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')))
                                    .toUtf8();
        [[maybe_unused]] const auto written = ::write(answer[1], said.constData(), size_t(said.size()));
        dir.remove();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(answer[1]);
    QByteArray said;
    char bytes[4096];
    ssize_t got = 0;
    while ((got = ::read(answer[0], bytes, sizeof bytes)) > 0)
        said.append(bytes, got);
    ::close(answer[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const QString unreadable = sha256Hex(imageBytes('u'));
    const QString orphan = sha256Hex(imageBytes('o'));
    EXPECT_EQ(QString::fromUtf8(said), QStringLiteral("removed:%1 kept:%2 left:%2").arg(orphan, unreadable));
}

TEST_F(DatabaseSave, TrashedNotesAreStoredLikeOthers)
{
    TrashedNote trashed{note(1), library.spaces[0].id, QStringLiteral("Work"), 1, Timestamp{77}};
    library.spaces[0].notes.removeAt(1);
    library.trashedNotes.append(trashed);
    db->save(library);
    EXPECT_EQ(takeWrites(), QStringList{manifestOnly}) << "moving to the trash is an arrangement change";
    const Library loaded = open()->load();
    ASSERT_EQ(loaded.trashedNotes.size(), 1);
    EXPECT_EQ(loaded.trashedNotes[0].note.imageOriginals.value(QStringLiteral("I")), imageBytes('a'));
    EXPECT_EQ(loaded.trashedNotes[0].deletedAt, Timestamp{77});
}

TEST_F(DatabaseSave, DeferredContentRules)
{
    // A lazily loaded database: both kinds of content deferred.
    db->markLegacyImagesNormalized();
    auto lazy = open(0, 0);
    Library loaded = lazy->load();
    ASSERT_TRUE(lazy->lazyImagesEnabled());
    ASSERT_TRUE(lazy->lazyRichTextEnabled());
    takeWrites();

    // Deferred rich text cannot be written: the whole save fails before any table is touched.
    const QString rowsBefore = rowsText();
    Error error = thrownError([&] { lazy->save(loaded, true); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("cannot save unloaded rich text: "))) << error.what();
    EXPECT_TRUE(takeWrites().isEmpty());

    // With the rich text read, deferred images are written back as their stored references without
    // being read: a changed file under the same name is not noticed.
    lazy->materializeContent(loaded);
    for (Note &n : loaded.spaces[0].notes)
        if (n.id == uuid(2)) {
            n.deferredImageIDs = {QStringLiteral("I")};
            n.imageOriginals.clear();
        }
    QFile asset(assetPath(imageBytes('a')));
    ASSERT_TRUE(asset.open(QIODevice::WriteOnly | QIODevice::Truncate));
    asset.write("different");
    asset.close();
    lazy->save(loaded, true);
    EXPECT_EQ(takeWrites().size(), 4);
    EXPECT_EQ(assetFiles(), QStringList{sha256Hex(imageBytes('a'))});
    EXPECT_EQ(rowsText(), rowsBefore);

    // Deferred images whose ids no longer match what is stored cannot be written.
    for (Note &n : loaded.spaces[0].notes)
        if (n.id == uuid(2)) {
            n.deferredImageIDs.insert(QStringLiteral("new"));
            n.updatedAt = Timestamp{9};
        }
    error = thrownError([&] { lazy->save(loaded); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("unloaded image references changed: "))) << error.what();
    EXPECT_TRUE(takeWrites().isEmpty());
}

// However large the library, one changed note costs one row and the manifest: nothing else is
// written, whether the note is named by the caller, found by its markers, or moved to the trash.
TEST_F(DatabaseSave, OneChangedNoteWritesOneRowAndTheManifest)
{
    QList<Note> many;
    for (int i = 0; i < 2000; ++i)
        many.append(makeNote(100 + i, QStringLiteral("note %1").arg(i), QByteArray("{\\rtf1 x}")));
    Library large = libraryOf(many);
    db->save(large);
    takeWrites();
    const QString manifest = QStringLiteral("metadata:manifest");
    const auto row = [](int n) { return QStringLiteral("note:") + uuidText(uuid(n)); };

    const struct {
        const char *what;
        std::function<QSet<QUuid>(Library &)> change;
        QStringList writes;
    } cases[] = {
        {"edited and named", [](Library &l) { l.spaces[0].notes[700].text = QStringLiteral("edited"); return QSet<QUuid>{uuid(800)}; },
         {row(800), manifest}},
        {"found by its date", [](Library &l) { l.spaces[0].notes[1500].updatedAt = Timestamp{99999}; return QSet<QUuid>{}; },
         {row(1600), manifest}},
        {"appearance only, named", [](Library &l) { l.spaces[0].notes[3].appearance.fontSize = 20; return QSet<QUuid>{uuid(103)}; },
         {row(103), manifest}},
        {"moved to the trash", [](Library &l) {
             l.trashedNotes.prepend(TrashedNote{l.spaces[0].notes.takeAt(10), l.spaces[0].id, QStringLiteral("Work"), 10, Timestamp{5}});
             return QSet<QUuid>{};
         }, {manifest}},
        {"deleted for good", [](Library &l) { l.trashedNotes.clear(); return QSet<QUuid>{}; },
         {QStringLiteral("delete:") + uuidText(uuid(110)), manifest}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QSet<QUuid> named = c.change(large);
        db->save(large, false, named);
        EXPECT_EQ(takeWrites(), c.writes);
    }
    const Library loaded = open()->load();
    EXPECT_EQ(loaded.spaces[0].notes.size(), 1999);
    EXPECT_EQ(loaded.spaces[0].notes[3].appearance.fontSize, 20);
    EXPECT_EQ(loaded.spaces[0].notes[699].text, QStringLiteral("edited"));
}

// A note whose deferred rich text no longer exists anywhere must not keep the rest of the library from
// being saved: everything else is written, the note keeps its text, and the caller learns its id.
TEST_F(DatabaseSave, DeferredRichTextThatIsGoneDoesNotBlockTheSave)
{
    db->markLegacyImagesNormalized();
    const struct {
        const char *what;
        std::function<void(LibraryDatabase &, const Library &)> loseRow;
    } cases[] = {
        {"a save of this object dropped the row",
         [](LibraryDatabase &lazy, const Library &loaded) {
             Library without = loaded;
             without.spaces[0].notes.removeAt(0);
             lazy.save(without);
         }},
        {"the row was deleted behind its back",
         [this](LibraryDatabase &, const Library &) { sql(QStringLiteral("DELETE FROM notes WHERE id = '%1';").arg(uuidText(uuid(1)))); }},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.what);
        db->save(library, true);
        auto lazy = open(0, 0);
        const Library loaded = lazy->load();
        ASSERT_TRUE(lazy->lazyRichTextEnabled());
        ASSERT_EQ(loaded.spaces[0].notes[0].deferredRichTextByteCount, 11);
        c.loseRow(*lazy, loaded);

        // An older copy of the library comes back with the deferred note, and another note is edited.
        Library back = loaded;
        back.spaces[0].notes[2].text = QStringLiteral("three, edited");
        back.spaces[0].notes[2].updatedAt = Timestamp{5000};
        const QList<QUuid> missing = lazy->save(back, false, {uuid(1)});
        EXPECT_EQ(missing, QList<QUuid>{uuid(1)});

        const Library reopened = open()->load();
        ASSERT_EQ(reopened.spaces[0].notes.size(), 3);
        EXPECT_EQ(reopened.spaces[0].notes[0].text, QStringLiteral("one"));
        EXPECT_FALSE(reopened.spaces[0].notes[0].richText.has_value());
        EXPECT_EQ(reopened.spaces[0].notes[2].text, QStringLiteral("three, edited"));
        EXPECT_EQ(reopened.spaces[0].notes[2].richText, QByteArray()) << "deferred and stored: the row keeps it";
        EXPECT_EQ(reopened.spaces[0].notes[1].imageOriginals.value(QStringLiteral("I")), imageBytes('a'));

        // Once the caller drops the deferred marker, the note equals what is stored.
        back.spaces[0].notes[0].deferredRichTextByteCount.reset();
        takeWrites();
        EXPECT_TRUE(lazy->save(back).isEmpty());
        EXPECT_EQ(takeWrites(), QStringList{QStringLiteral("metadata:manifest")});
    });
}

// A failure inside the transaction leaves rows, manifest and change memory as they were; the retry
// writes the same notes.
TEST_F(DatabaseSave, MidTransactionFailureRollsBackEverything)
{
    const struct {
        const char *trigger;
        const char *step;
    } cases[] = {
        {"CREATE TRIGGER fail BEFORE INSERT ON notes WHEN NEW.id = '00000000-0000-4000-8000-000000000003' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "save note: refused"},
        {"CREATE TRIGGER fail BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END;", "remove note: refused"},
        {"CREATE TRIGGER fail BEFORE INSERT ON metadata WHEN NEW.key = 'manifest' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         "save metadata: refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        Library changed = library;
        changed.spaces[0].notes[0].text = QStringLiteral("changed one");
        changed.spaces[0].notes[2].text = QStringLiteral("changed three");
        changed.spaces[0].notes.removeAt(1);  // note 2 and its image leave
        changed.spaces[0].name = QStringLiteral("Renamed");
        const QString rows = rowsText();
        const QString manifest = manifestText();
        const QStringList files = assetFiles();
        takeWrites();

        sql(QString::fromLatin1(c.trigger));
        const Error error = thrownError([&] { db->save(changed); });
        EXPECT_EQ(error.description(), QString::fromLatin1(c.step));
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(rowsText(), rows);
        EXPECT_EQ(manifestText(), manifest);
        EXPECT_EQ(assetFiles(), files);
        EXPECT_TRUE(takeWrites().isEmpty());

        // The same object still knows the old state: the retry writes the same two notes and deletes.
        sql(QStringLiteral("DROP TRIGGER fail;"));
        db->save(changed);
        EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(1)), QStringLiteral("note:") + uuidText(uuid(3)),
                                             QStringLiteral("delete:") + uuidText(uuid(2)), manifestOnly}));
        EXPECT_TRUE(assetFiles().isEmpty()) << "the dropped image's file goes after the commit";

        // Back to the original for the next case.
        db->save(library);
        takeWrites();
    }
}

TEST_F(DatabaseSave, LockedDatabaseFailsAtOnceAndRetryWritesTheSameNotes)
{
    sqlite3 *other = otherConnection("BEGIN IMMEDIATE TRANSACTION");
    ASSERT_TRUE(other);

    Library changed = library;
    changed.spaces[0].notes[1].text = QStringLiteral("edited");
    const QString rows = rowsText();
    QElapsedTimer timer;
    timer.start();
    const Error error = thrownError([&] { db->save(changed); });
    EXPECT_LT(timer.elapsed(), 3000) << "no busy timeout";
    EXPECT_EQ(error.code(), SQLITE_BUSY);
    EXPECT_EQ(error.description(), QStringLiteral("BEGIN IMMEDIATE TRANSACTION: database is locked"));

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(rowsText(), rows);
    EXPECT_TRUE(takeWrites().isEmpty());
    db->save(changed);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(2)), manifestOnly}));
}

TEST_F(DatabaseSave, CommitBlockedByAReaderRollsBack)
{
    // A reader holding a shared lock lets the transaction write but not commit in DELETE journal mode.
    sqlite3 *reader = otherConnection("BEGIN; SELECT count(*) FROM notes;");
    ASSERT_TRUE(reader);
    Library changed = library;
    changed.spaces[0].notes[0].text = QStringLiteral("edited");
    const Error error = thrownError([&] { db->save(changed); });
    EXPECT_EQ(error.code(), SQLITE_BUSY);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("COMMIT: "))) << error.what();
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM written;")), QStringLiteral("0")) << "rolled back";
    db->save(changed);
    EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(1)), manifestOnly}));
}

TEST_F(DatabaseSave, AssetFolderFailurePropagatesBeforeTheTransaction)
{
    // Something that is not a folder where the asset folder belongs.
    ASSERT_TRUE(QDir(assetsPath()).removeRecursively());
    QFile blocker(assetsPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString rows = rowsText();
    note(0).imageOriginals.insert(QStringLiteral("N"), imageBytes('n'));
    note(0).updatedAt = Timestamp{4};
    EXPECT_THROW(db->save(library), FileSystemError);
    EXPECT_TRUE(takeWrites().isEmpty());
    EXPECT_EQ(rowsText(), rows);
}

TEST_F(DatabaseSave, AssetFilesAreWrittenOnceAndNeverRewritten)
{
    const QString path = assetPath(imageBytes('a'));
    // The file dated long ago: a rewrite, however soon, would date it now.
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), longAgo, 0), 0);
    const auto written = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    // Another note with the same bytes, and a forced full save, leave the existing file alone.
    library.spaces[0].notes.append(makeNote(4, QStringLiteral("four"), std::nullopt, {{QStringLiteral("K"), imageBytes('a')}}));
    db->save(library, true);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), written);
    EXPECT_EQ(assetFiles(), QStringList{sha256Hex(imageBytes('a'))});
    struct stat info {};
    ASSERT_EQ(::stat(path.toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An import brings many new images at once. Flushing each file on its own made an import of 20,000
// images take half a minute; the files are flushed together, and only then take their names.
TEST_F(DatabaseSave, ManyNewImagesAreFlushedTogetherBeforeTheCommitThatNamesThem)
{
    struct Case {
        const char *name;
        int images;
        quint64 mostFlushes;  // the files' data, then the folder's names
    };
    const Case cases[] = {{"one new image", 1, 2}, {"an import of 400 images", 400, 2}};
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QUuid, QByteArray> expected;
        for (int i = 0; i < c.images; ++i) {
            const QByteArray bytes = imageBytes('i', 32) + QByteArray::number(++serial);
            library.spaces[0].notes.append(
                makeNote(1000 + serial, QStringLiteral("image %1").arg(serial), std::nullopt, {{QStringLiteral("I"), bytes}}));
            expected.insert(uuid(1000 + serial), bytes);
        }
        const quint64 before = ImageAssetStore::flushCount();
        db->save(library, true);
        EXPECT_LE(ImageAssetStore::flushCount() - before, c.mostFlushes);
        // Every image is in place under its name, and no temporary is left beside them.
        for (const QByteArray &bytes : std::as_const(expected)) {
            QFile file(assetPath(bytes));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), bytes);
        }
        EXPECT_TRUE(assetFiles().filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty());
        const Library loaded = open()->load();
        const QMap<QUuid, Note> notes = notesByID(loaded);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(notes.value(it.key()).imageOriginals.value(QStringLiteral("I")), it.value());
    }
}

namespace {
// Every row of the two tables, row ids included, read through a connection of its own.
QString storedState(const QString &path)
{
    sqlite3 *db = nullptr;
    QStringList lines;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char *query : {"SELECT rowid, id, hex(details), quote(rich_text) FROM notes ORDER BY rowid",
                                  "SELECT rowid, key, hex(value) FROM metadata ORDER BY rowid"}) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
                lines.append(QStringLiteral("cannot read: ") + QString::fromUtf8(sqlite3_errmsg(db)));
                continue;
            }
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                for (int c = 0; c < sqlite3_column_count(statement); ++c)
                    columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c))));
                lines.append(columns.join(QLatin1Char('|')));
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

// A database object that keeps saving one library compares each note with the one that stood at its
// place in the last save; one that has just loaded looks every note up by id. Both must write the
// same rows, in the same order, and the same manifest, through any sequence of edits.
TEST_F(DatabaseSave, SavesInPlaceWriteWhatAFreshlyLoadedDatabaseWrites)
{
    QList<Note> notes;
    for (int i = 0; i < 12; ++i)
        notes.append(makeNote(100 + i, QStringLiteral("note %1").arg(i), QByteArray("{\\rtf1 x}")));
    Library edited = libraryOf(notes);
    edited.spaces.append(makeSpace(2, QStringLiteral("Home"), {makeNote(200, QStringLiteral("home"))}));
    edited.trashedNotes.append(TrashedNote{makeNote(300, QStringLiteral("trashed")), uuid(901), QStringLiteral("Work"), 3, Timestamp{7}});

    // Two new files, so that the row ids of both start alike.
    QTemporaryDir dirs;
    const QString keptPath = LibraryDatabase::filePathIn(dirs.path() + QStringLiteral("/kept"));
    const QString otherPath = LibraryDatabase::filePathIn(dirs.path() + QStringLiteral("/other"));
    LibraryDatabase kept(keptPath);
    kept.save(edited);
    LibraryDatabase(otherPath).save(edited);

    const auto work = [](Library &l) -> QList<Note> & { return l.spaces[0].notes; };
    const struct {
        const char *what;
        std::function<QSet<QUuid>(Library &)> change;
    } steps[] = {
        {"one note edited", [&](Library &l) { work(l)[4].text += QStringLiteral(" more"); return QSet<QUuid>{}; }},
        {"nothing changed", [](Library &) { return QSet<QUuid>{}; }},
        {"equal text in a new buffer", [&](Library &l) {
             work(l)[2].text = QString(work(l)[2].text.constData(), work(l)[2].text.size());
             return QSet<QUuid>{};
         }},
        {"same length, other characters", [&](Library &l) { work(l)[3].text[0] = QLatin1Char('N'); return QSet<QUuid>{}; }},
        {"appearance alone, not named", [&](Library &l) { work(l)[5].appearance.fontSize = 21; return QSet<QUuid>{}; }},
        {"appearance alone, named", [&](Library &l) { work(l)[6].appearance.fontSize = 22; return QSet<QUuid>{uuid(106), uuid(999)}; }},
        {"rich text and an image", [&](Library &l) {
             work(l)[7].richText = QByteArray("{\\rtf1 y}");
             work(l)[8].imageOriginals.insert(QStringLiteral("I"), imageBytes('q'));
             return QSet<QUuid>{};
         }},
        {"two notes share one image buffer", [&](Library &l) {
             const QByteArray shared = imageBytes('s', 4096);
             work(l)[9].imageOriginals.insert(QStringLiteral("S"), shared);
             work(l)[10].imageOriginals.insert(QStringLiteral("S"), shared);
             return QSet<QUuid>{};
         }},
        {"one of them gets other bytes of the same size", [&](Library &l) {
             work(l)[10].imageOriginals[QStringLiteral("S")] = imageBytes('t', 4096);
             return QSet<QUuid>{uuid(110)};
         }},
        {"a note added at the top", [&](Library &l) { work(l).prepend(makeNote(120, QStringLiteral("new"))); return QSet<QUuid>{}; }},
        {"the new note edited", [&](Library &l) { work(l)[0].text = QStringLiteral("new, typed"); return QSet<QUuid>{}; }},
        {"a note deleted for good", [&](Library &l) { work(l).removeAt(5); return QSet<QUuid>{}; }},
        {"notes reordered", [&](Library &l) { work(l).move(1, 9); return QSet<QUuid>{}; }},
        {"the last note moved to the next space", [&](Library &l) {
             l.spaces[1].notes.prepend(work(l).takeLast());
             return QSet<QUuid>{};
         }},
        {"a new empty space", [](Library &l) {
             l.spaces.append(makeSpace(3, QStringLiteral("Empty"), {}));
             return QSet<QUuid>{};
         }},
        {"the last note of the spaces moved to the trash", [](Library &l) {
             l.trashedNotes.prepend(TrashedNote{l.spaces[1].notes.takeLast(), l.spaces[1].id, QStringLiteral("Home"), 1, Timestamp{8}});
             return QSet<QUuid>{};
         }},
        {"a trashed note edited", [](Library &l) { l.trashedNotes[1].note.updatedAt = Timestamp{4444}; return QSet<QUuid>{}; }},
        {"an id repeated", [&](Library &l) { work(l).append(work(l)[0]); return QSet<QUuid>{}; }},
        {"the repeat removed, one edit", [&](Library &l) {
             work(l).removeLast();
             work(l)[2].text = QStringLiteral("after the repeat");
             return QSet<QUuid>{};
         }},
        {"groups and names", [&](Library &l) {
             l.spaces[0].groups.append(NoteGroup{uuid(700), QStringLiteral("G"), {work(l)[0].id}, false});
             l.spaces[1].name = QStringLiteral("Home!");
             return QSet<QUuid>{};
         }},
        {"everything forced", [](Library &) { return QSet<QUuid>{}; }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const QSet<QUuid> named = step.change(edited);
        const bool forceAll = std::string_view(step.what) == "everything forced";
        LibraryDatabase fresh(otherPath);
        fresh.load();
        const auto save = [&](LibraryDatabase &database) -> QString {
            try {
                database.save(edited, forceAll, named);
                return QString();
            } catch (const Error &error) {
                return error.description();
            }
        };
        const QString keptResult = save(kept);
        EXPECT_EQ(keptResult, save(fresh));
        EXPECT_EQ(storedState(keptPath), storedState(otherPath));
        EXPECT_EQ(keptResult.isEmpty(), std::string_view(step.what) != "an id repeated") << keptResult.toStdString();
    }
    EXPECT_EQ(notesByID(LibraryDatabase(keptPath).load())[uuid(103)].text, QStringLiteral("Note 3"));
}

// A save of many notes encodes their records side by side: a record that cannot be written still
// fails the whole save before any table is touched, and the retry writes every note.
TEST_F(DatabaseSave, ARecordThatCannotBeWrittenFailsALargeSave)
{
    QList<Note> many;
    for (int i = 0; i < 3000; ++i)
        many.append(makeNote(100 + i, QStringLiteral("note %1").arg(i)));
    Library large = libraryOf(many);
    large.spaces[0].notes[2500].appearance.lineHeight = qQNaN();
    const QString rows = rowsText();
    EXPECT_THROW(db->save(large), JsonEncodeError);
    EXPECT_TRUE(takeWrites().isEmpty());
    EXPECT_EQ(rowsText(), rows);

    large.spaces[0].notes[2500].appearance.lineHeight = 1.5;
    db->save(large);
    EXPECT_EQ(takeWrites().size(), 3000 + 3 + 1);  // every note, the three that left, the manifest
    EXPECT_EQ(open()->load().spaces[0].notes[2500].appearance.lineHeight, 1.5);
}

// A save of a whole large library encodes and writes its records a batch at a time: a record that
// cannot be written in any batch, the first or one after others were written, leaves every row as
// it was, and the change memory too, so that the retry writes every note.
TEST_F(DatabaseSave, ARecordThatCannotBeWrittenInAnyBatchLeavesEveryRowAsItWas)
{
    forEachRow({10, 8500}, [&](const int broken) {
        SCOPED_TRACE(broken);
        QList<Note> many;
        for (int i = 0; i < 9000; ++i)
            many.append(makeNote(100 + i, QStringLiteral("note %1 of a batch-spanning save").arg(i)));
        Library large = libraryOf(many);
        large.spaces[0].notes[broken].appearance.lineHeight = qQNaN();
        const QString rows = rowsText();
        EXPECT_THROW(db->save(large, true), JsonEncodeError);
        EXPECT_TRUE(takeWrites().isEmpty());
        EXPECT_EQ(rowsText(), rows);
        EXPECT_EQ(open()->load().spaces[0].notes.size(), library.spaces[0].notes.size());

        large.spaces[0].notes[broken].appearance.lineHeight = 1.5;
        db->save(large);
        EXPECT_EQ(takeWrites().size(), 9000 + 3 + 1);  // every note, the three that left, the manifest
        const Library stored = open()->load();
        ASSERT_EQ(stored.spaces[0].notes.size(), 9000);
        EXPECT_EQ(stored.spaces[0].notes[broken].appearance.lineHeight, 1.5);
        EXPECT_EQ(stored.spaces[0].notes[8999].text, many[8999].text);
        // The next round starts from the three notes again.
        db->save(library);
        takeWrites();
    });
}

// Every edit after a save reaches the database with the next save, whichever way that save finds the
// note: at its place after a save, by its id after a load, or by its id when the notes moved too. Each
// save leaves the stored content of every note known, images or none.
TEST(DatabaseSaveMemory, EveryEditAfterASaveIsWrittenByTheNext)
{
    const auto later = [](Note &note) { note.updatedAt = Timestamp{note.updatedAt.seconds + 100}; };
    struct Edit {
        const char *name;
        std::function<void(Library &)> apply;
    };
    const auto work = [](Library &library, int index) -> Note & { return library.spaces[0].notes[index]; };
    const std::vector<Edit> edits{
        {"text", [&](Library &l) { work(l, 2).text += QStringLiteral(" and more"); later(work(l, 2)); }},
        {"rich text added", [&](Library &l) { work(l, 2).richText = QByteArray("{\\rtf1 now rich}"); later(work(l, 2)); }},
        {"rich text changed", [&](Library &l) { work(l, 0).richText = QByteArray("{\\rtf1 longer one}"); later(work(l, 0)); }},
        {"image added to a note without", [&](Library &l) { work(l, 2).imageOriginals.insert(QStringLiteral("N"), imageBytes('n')); later(work(l, 2)); }},
        {"every image removed", [&](Library &l) { work(l, 1).imageOriginals.clear(); later(work(l, 1)); }},
        {"image replaced", [&](Library &l) { work(l, 1).imageOriginals[QStringLiteral("I")] = imageBytes('r'); later(work(l, 1)); }},
        {"moved to another space", [&](Library &l) { l.spaces[1].notes.append(l.spaces[0].notes.takeAt(2)); }},
        {"note with an image moved", [&](Library &l) { l.spaces[1].notes.prepend(l.spaces[0].notes.takeAt(1)); }},
        {"trashed", [&](Library &l) {
             l.trashedNotes.append({l.spaces[0].notes.takeAt(2), l.spaces[0].id, l.spaces[0].name, 2, Timestamp{9000}});
         }},
        {"note with an image trashed", [&](Library &l) {
             l.trashedNotes.append({l.spaces[0].notes.takeAt(1), l.spaces[0].id, l.spaces[0].name, 1, Timestamp{9000}});
         }},
        {"deleted", [&](Library &l) { l.spaces[0].notes.removeAt(1); }},
    };
    enum class Route { atItsPlace, afterALoad, withTheNotesReordered };
    for (const Route route : {Route::atItsPlace, Route::afterALoad, Route::withTheNotesReordered}) {
        forEachRow(edits, [&](const Edit &edit) {
            SCOPED_TRACE(std::string(edit.name) + " / route " + std::to_string(int(route)));
            QTemporaryDir dir;
            const QString folder = dir.path() + QStringLiteral("/Quillnest");
            const QString path = LibraryDatabase::filePathIn(folder);
            Library library = libraryOf({makeNote(1, QStringLiteral("one"), QByteArray("{\\rtf1 one}")),
                                         makeNote(2, QStringLiteral("two"), std::nullopt, {{QStringLiteral("I"), imageBytes('a')}}),
                                         makeNote(3, QStringLiteral("three"))});
            library.spaces.append(makeSpace(2, QStringLiteral("Home"), {makeNote(4, QStringLiteral("four"))}));
            auto db = std::make_unique<LibraryDatabase>(path);
            db->save(library, true);
            db->save(library);
            if (route == Route::afterALoad) {
                db = std::make_unique<LibraryDatabase>(path);
                library = db->load();
            }
            edit.apply(library);
            if (route == Route::withTheNotesReordered)
                std::swap(library.spaces[0].notes.first(), library.spaces[0].notes.last());
            db->save(library);

            QSet<QString> used;
            forEachRow(notesByID(library), [&](const Note &note) {
                SCOPED_TRACE(note.text.toStdString());
                const auto stored = db->storedContent(note);
                ASSERT_TRUE(stored.has_value());
                EXPECT_EQ(stored->imageAssets.keys(), note.imageOriginals.keys());
                for (const QByteArray &bytes : note.imageOriginals)
                    used.insert(sha256Hex(bytes));
            });
            const QMap<QUuid, Note> reread = notesByID(LibraryDatabase(path).load());
            const QMap<QUuid, Note> expected = notesByID(library);
            ASSERT_EQ(reread.keys(), expected.keys());
            for (const Note &note : expected)
                expectSameNote(reread[note.id], note);
            const QStringList files = QDir(folder + QStringLiteral("/Assets")).entryList(QDir::Files);
            EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()), used);
        });
    }
}
