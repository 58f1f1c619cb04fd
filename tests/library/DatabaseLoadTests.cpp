/*
 * Checks that a library kept in SQLite and a folder of image files is read back as it was saved,
 * or refused with an error naming the part at fault. A test typically saves through one
 * LibraryDatabase, alters rows or files behind its back, then loads through a fresh object, so
 * nothing held in memory can stand in for what is stored. The manifest lists the spaces and their
 * note ids, the note rows hold the records, and the fixture can rewrite the manifest alone. Later
 * tests demand equal results from eager, deferred, single-core and threaded loads.
 */
#include "DatabaseTestSupport.h"

#include "Inkbay/Platform/Json.h"
#include "TableRows.h"

#include <QJsonArray>
#include <QProcess>

#include <sched.h>
#include <sys/stat.h>

using namespace DatabaseTest;

namespace {

// A library touching every stored field: two spaces (icon, groups, archived), rich text absent, empty
// and present, images (one shared between two notes), a trashed note and a trashed space.
Library fullLibrary()
{
    // Two different contents, so three image references (photo twice, sketch once) must end up as
    // two files.
    const QByteArray photo = imageBytes('p');
    const QByteArray sketch = imageBytes('s', 128);
    Note plain = makeNote(1, QStringLiteral("Plain text only"));
    Note empty = makeNote(2, QStringLiteral("Empty rich text"), QByteArray());
    Note rich = makeNote(3, QStringLiteral("Rich"), QByteArray("{\\rtf1 rich}"), {{QStringLiteral("A"), photo}, {QStringLiteral("B"), sketch}});
    rich.appearance.fontSize = 21;
    rich.appearance.fontStyle = NoteFontStyle::serif;
    // Near 8e8 a double steps by about 1.2e-7, so this fraction uses the full precision. The date
    // is compared exactly later, and a JSON writer that shortened the digits would fail there.
    rich.updatedAt = Timestamp{812345678.123456789};
    Note shared = makeNote(4, QStringLiteral("Shares the photo"), QByteArray("{\\rtf1 x}"), {{QStringLiteral("C"), photo}});
    Note trashed = makeNote(5, QStringLiteral("In the trash"), QByteArray("{\\rtf1 t}"));

    Library library;
    Space work = makeSpace(1, QStringLiteral("Work"), {plain, rich});
    work.icon = SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("briefcase.fill")};
    // The group names a note of its own space and is collapsed, so both the membership and the
    // flag have a value that a default could not imitate.
    work.groups.append(NoteGroup{uuid(700), QStringLiteral("Group"), {rich.id}, true});
    Space home = makeSpace(2, QStringLiteral("Home"), {empty, shared});
    home.isArchived = true;
    library.spaces = {work, home};
    // The second space is selected, so a load that simply fell back to the first one would be
    // noticed.
    library.selectedSpace = home.id;
    // Position 3 lies beyond the two notes that Work holds here. The number has to come back
    // exactly as written, not fitted to the space.
    library.trashedNotes.append(TrashedNote{trashed, work.id, QStringLiteral("Work"), 3, Timestamp{55.5}});
    library.trashedSpaces.append(TrashedSpace{uuid(800), QStringLiteral("Old"), std::nullopt, 2, Timestamp{66.0}, true});
    return library;
}

// Compares two libraries field by field. The ASSERT lines guard the indexing after them and leave
// only this helper when they fail; the calling test goes on. That return is also why the helper
// must be void.
void expectSameLibrary(const Library &a, const Library &b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.selectedSpace, b.selectedSpace);
    ASSERT_EQ(a.spaces.size(), b.spaces.size());
    for (qsizetype i = 0; i < a.spaces.size(); ++i) {
        const Space &x = a.spaces[i];
        const Space &y = b.spaces[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.icon, y.icon);
        EXPECT_EQ(x.isArchived, y.isArchived);
        EXPECT_EQ(x.groups.size(), y.groups.size());
        // The size check above is an EXPECT and does not stop, so the loop runs to the shorter
        // list and cannot index past either one.
        for (qsizetype g = 0; g < std::min(x.groups.size(), y.groups.size()); ++g) {
            EXPECT_EQ(x.groups[g].id, y.groups[g].id);
            EXPECT_EQ(x.groups[g].noteIDs, y.groups[g].noteIDs);
            EXPECT_EQ(x.groups[g].isCollapsed, y.groups[g].isCollapsed);
        }
        ASSERT_EQ(x.notes.size(), y.notes.size());
        for (qsizetype n = 0; n < x.notes.size(); ++n)
            expectSameNote(x.notes[n], y.notes[n]);
    }
    ASSERT_EQ(a.trashedNotes.size(), b.trashedNotes.size());
    for (qsizetype i = 0; i < a.trashedNotes.size(); ++i) {
        expectSameNote(a.trashedNotes[i].note, b.trashedNotes[i].note);
        EXPECT_EQ(a.trashedNotes[i].sourceSpaceID, b.trashedNotes[i].sourceSpaceID);
        EXPECT_EQ(a.trashedNotes[i].sourceSpaceName, b.trashedNotes[i].sourceSpaceName);
        EXPECT_EQ(a.trashedNotes[i].sourceNoteIndex, b.trashedNotes[i].sourceNoteIndex);
        EXPECT_EQ(a.trashedNotes[i].deletedAt, b.trashedNotes[i].deletedAt);
    }
    ASSERT_EQ(a.trashedSpaces.size(), b.trashedSpaces.size());
    // Comparing the JSON form covers whatever a trashed space writes out, without a list of its
    // fields here.
    for (qsizetype i = 0; i < a.trashedSpaces.size(); ++i)
        EXPECT_EQ(a.trashedSpaces[i].toJson(), b.trashedSpaces[i].toJson());
}

class DatabaseLoad : public DatabaseTest::DatabaseTest {
protected:
    // Replaces the stored manifest with the given JSON text.
    void setManifest(const QString &json) const
    {
        // OR REPLACE works whether or not the row exists, because key is the primary key. The text
        // is pasted between single quotes, so it must not contain one itself. The cast stores it
        // as a blob, the declared type of the column.
        sql(QStringLiteral("INSERT OR REPLACE INTO metadata (key, value) VALUES ('manifest', CAST('%1' AS BLOB));").arg(json));
    }
    // Replaces the note ids a stored space lists.
    void setListedNotes(int spaceIndex, const QList<QUuid> &ids) const
    {
        // Changes the noteIDs of one space and leaves the note rows alone, so a test can list an
        // id twice or leave a stored row unlisted. The spaces must already have been saved, since
        // the manifest is read back first.
        QJsonObject manifest = Json::parseObject(sql(QStringLiteral("SELECT CAST(value AS TEXT) FROM metadata WHERE key='manifest';")).toUtf8());
        QJsonArray spaces = manifest[QStringLiteral("spaces")].toArray();
        QJsonObject space = spaces[spaceIndex].toObject();
        QJsonArray texts;
        for (const QUuid &id : ids)
            texts.append(uuidText(id));
        space[QStringLiteral("noteIDs")] = texts;
        // Qt's JSON containers are values: space and spaces are copies, so each changed level has
        // to be put back into its parent or the edit is lost.
        spaces[spaceIndex] = space;
        manifest[QStringLiteral("spaces")] = spaces;
        setManifest(QString::fromUtf8(Json::write(manifest)));
    }
};

}  // namespace

TEST_F(DatabaseLoad, OpeningCreatesFolderTablesAndJournalMode)
{
    auto db = open();
    EXPECT_TRUE(QFile::exists(dbPath()));
    EXPECT_FALSE(QDir(assetsPath()).exists()) << "the asset folder waits for the first image";
    // This is a command of the sqlite3 shell and not SQL. The comparison is of the exact text, so
    // a change to the layout or order of the CREATE statements fails here too.
    EXPECT_EQ(sql(QStringLiteral(".schema")),
              QStringLiteral("CREATE TABLE metadata (key TEXT PRIMARY KEY, value BLOB NOT NULL);\n"
                             "CREATE TABLE notes (id TEXT PRIMARY KEY, details BLOB NOT NULL, rich_text BLOB);"));
    // Asked from a separate connection. Write-ahead logging is recorded in the database file and
    // would show up here as wal.
    EXPECT_EQ(sql(QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("delete"));

    // A new database has no library yet.
    const Error error = thrownError([&] { db->load(); });
    EXPECT_EQ(error.domain(), QStringLiteral("Quillnest.LibraryDatabase"));
    // Only the start is compared, since the part after the colon is SQLite's own message.
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing library metadata: "))) << error.what();
}

TEST_F(DatabaseLoad, OpeningAFileThatIsNotADatabaseFails)
{
    // Nothing has been opened yet in this test, so the folder that open would create has to be
    // made by hand.
    QDir().mkpath(folder());
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const Error error = thrownError([&] { open(); });
    EXPECT_EQ(error.code(), 26);  // SQLITE_NOTADB
    EXPECT_EQ(error.description(), QStringLiteral("PRAGMA journal_mode=DELETE: file is not a database"));
}

TEST_F(DatabaseLoad, SavedLibraryLoadsBackIdenticallyInAFreshObject)
{
    const Library library = fullLibrary();
    // The temporary object is gone at the end of this statement, so the load below goes through a
    // new connection and a new object with no memory of the save.
    open()->save(library);
    auto db = open();
    const Library loaded = db->load();
    expectSameLibrary(loaded, library);
    EXPECT_FALSE(db->lazyImagesEnabled());
    EXPECT_FALSE(db->lazyRichTextEnabled());

    // The stored form, seen from outside: upper-case ids, NULL vs zero-length rich text, records
    // without bodies, and one asset file per distinct image named by its digest.
    EXPECT_EQ(sql(QStringLiteral("SELECT id || ' ' || typeof(rich_text) || ' ' || ifnull(length(rich_text), '-') FROM notes ORDER BY id;")),
              QStringLiteral("00000000-0000-4000-8000-000000000001 null -\n"
                             "00000000-0000-4000-8000-000000000002 blob 0\n"
                             "00000000-0000-4000-8000-000000000003 blob 12\n"
                             "00000000-0000-4000-8000-000000000004 blob 9\n"
                             "00000000-0000-4000-8000-000000000005 blob 9"));
    const QJsonObject record = Json::parseObject(
        sql(QStringLiteral("SELECT CAST(details AS TEXT) FROM notes WHERE id = '00000000-0000-4000-8000-000000000003';")).toUtf8());
    // The record names its images under imageAssets and has no member for the rich text, which
    // lives in its own column. QJsonObject returns its keys sorted, so the expected list is
    // alphabetical.
    EXPECT_EQ(QStringList(record.keys()), (QStringList{"appearance", "id", "imageAssets", "text", "updatedAt"}));
    EXPECT_EQ(record[QStringLiteral("imageAssets")].toObject()[QStringLiteral("A")].toString(), sha256Hex(imageBytes('p')));
    EXPECT_EQ(record[QStringLiteral("updatedAt")].toDouble(), 812345678.123456789);
    QStringList expectedAssets{sha256Hex(imageBytes('p')), sha256Hex(imageBytes('s', 128))};
    // Digests have no predictable order, so the expected names are sorted before the lists are
    // compared.
    expectedAssets.sort();
    EXPECT_EQ(assetFiles(), expectedAssets);
    QFile asset(assetPath(imageBytes('s', 128)));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    EXPECT_EQ(asset.readAll(), imageBytes('s', 128));

    const QJsonObject manifest = Json::parseObject(sql(QStringLiteral("SELECT CAST(value AS TEXT) FROM metadata WHERE key = 'manifest';")).toUtf8());
    const QJsonArray spaces = manifest[QStringLiteral("spaces")].toArray();
    EXPECT_EQ(spaces[0].toObject()[QStringLiteral("noteIDs")].toArray(),
              (QJsonArray{QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("00000000-0000-4000-8000-000000000003")}));
    EXPECT_EQ(spaces[0].toObject()[QStringLiteral("isArchived")], QJsonValue(false)) << "always written";
    EXPECT_FALSE(spaces[1].toObject().contains(QStringLiteral("icon")));
    EXPECT_EQ(manifest[QStringLiteral("trashedNotes")].toArray()[0].toObject()[QStringLiteral("noteID")].toString(),
              QStringLiteral("00000000-0000-4000-8000-000000000005"));
}

TEST_F(DatabaseLoad, ManifestIsPlainJsonWithUpperCaseIds)
{
    Library library = fullLibrary();
    // The other ids in these tests consist of digits, which have no case. This one has letters,
    // written in lower case, so the upper-case form in the stored manifest can be told apart from
    // the input.
    library.spaces[0].notes[0].id = QUuid(QStringLiteral("6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60"));
    // A quote, a backslash, a tab and a control character must be escaped in JSON, and the last
    // character lies outside the basic plane, so QString holds it as a surrogate pair. The name
    // has to survive both an independent parser and our own load.
    library.spaces[0].name = QStringLiteral("Quote \" back\\slash \t tab \u0001 \U0001F680");
    open()->save(library);

    // jq reads the stored manifest as JSON and finds the same values.
    QProcess jq;
    jq.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("[.spaces[0].noteIDs, .spaces[0].name, .version, .spaces[1].isArchived]")});
    jq.write(sql(QStringLiteral("SELECT CAST(value AS TEXT) FROM metadata WHERE key = 'manifest';")).toUtf8());
    // jq reads its input to the end. Without closing the channel it would keep waiting, and the
    // wait below would run into its 30 second limit.
    jq.closeWriteChannel();
    ASSERT_TRUE(jq.waitForFinished(30000));
    ASSERT_EQ(jq.exitCode(), 0) << jq.readAllStandardError().toStdString();
    const QJsonArray values = Json::parseArray(jq.readAllStandardOutput());
    EXPECT_EQ(values[0].toArray(), (QJsonArray{QStringLiteral("6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60"), QStringLiteral("00000000-0000-4000-8000-000000000003")}));
    EXPECT_EQ(values[1].toString(), library.spaces[0].name);
    EXPECT_EQ(values[2].toInt(), 3);
    EXPECT_EQ(values[3].toBool(), true);

    const Library loaded = open()->load();
    EXPECT_EQ(loaded.spaces[0].notes[0].id, library.spaces[0].notes[0].id);
    EXPECT_EQ(loaded.spaces[0].name, library.spaces[0].name);
}

TEST_F(DatabaseLoad, ManifestVersionsAndEmptySpaces)
{
    open()->save(libraryOf({makeNote(1, QStringLiteral("a"))}));
    // Leaves out isArchived and selectedSpace on purpose: the versions that load must do so
    // without them. The row of note 1 is still in the table but unlisted, which does not hinder
    // the load.
    const QString spaces = QStringLiteral(R"([{"id":"%1","name":"W","noteIDs":[],"groups":[]}])").arg(uuidText(uuid(901)));
    const struct {
        QString manifest;
        bool loads;
    } cases[] = {
        {QStringLiteral(R"({"version":0,"spaces":%1,"trashedNotes":[],"trashedSpaces":[]})").arg(spaces), false},
        {QStringLiteral(R"({"version":1,"spaces":%1,"trashedNotes":[],"trashedSpaces":[]})").arg(spaces), true},
        {QStringLiteral(R"({"version":2,"spaces":%1,"trashedNotes":[],"trashedSpaces":[]})").arg(spaces), true},
        {QStringLiteral(R"({"version":3,"spaces":%1,"trashedNotes":[],"trashedSpaces":[]})").arg(spaces), true},
        {QStringLiteral(R"({"version":4,"spaces":%1,"trashedNotes":[],"trashedSpaces":[]})").arg(spaces), false},
        {QStringLiteral(R"({"version":3,"spaces":[],"trashedNotes":[],"trashedSpaces":[]})"), false},
    };
    // Versions 1 to 3 load, 0 and 4 on either side are refused. The last row has a supported
    // version but no spaces and is refused with the same message, so that text does not by itself
    // point to the version.
    for (const auto &c : cases) {
        setManifest(c.manifest);
        auto db = open();
        if (c.loads) {
            const Library library = db->load();
            EXPECT_EQ(library.spaces.size(), 1);
            EXPECT_FALSE(library.spaces[0].isArchived) << "an absent isArchived reads as false";
            EXPECT_FALSE(library.selectedSpace.has_value());
        } else {
            EXPECT_TRUE(thrownError([&] { db->load(); }).description().startsWith(QStringLiteral("unsupported library metadata: ")))
                << c.manifest.toStdString();
        }
    }

    // A library without spaces is written, and refused when read back.
    Library empty;
    open()->save(empty);
    EXPECT_TRUE(thrownError([&] { open()->load(); }).description().startsWith(QStringLiteral("unsupported library metadata")));

    // Malformed or zero-length manifests fail with the decoder's error.
    sql(QStringLiteral("UPDATE metadata SET value = x'' WHERE key = 'manifest';"));
    EXPECT_THROW(open()->load(), JsonDecodeError);
    // The version and the space are the ones that loaded above, so only the members left out can
    // cause this failure.
    setManifest(QStringLiteral(R"({"version":3,"spaces":%1})").arg(spaces));
    EXPECT_THROW(open()->load(), JsonDecodeError) << "trashedNotes is required";
}

TEST_F(DatabaseLoad, DanglingSelectedSpaceLoadsUnchecked)
{
    Library library = libraryOf({makeNote(1, QStringLiteral("a"))});
    // No space has this id. The load hands it on unchanged, so code that uses selectedSpace has to
    // expect an id that matches nothing.
    library.selectedSpace = uuid(12345);
    open()->save(library);
    EXPECT_EQ(open()->load().selectedSpace, uuid(12345));
}

TEST_F(DatabaseLoad, MissingRowsAndAssetsFailTheLoadByName)
{
    Library library = fullLibrary();
    open()->save(library);

    sql(QStringLiteral("DELETE FROM notes WHERE id = '00000000-0000-4000-8000-000000000005';"));
    Error error = thrownError([&] { open()->load(); });
    // The words after the colon are SQLite's text for code 0: finding no row is not a failure to
    // SQLite, and the load raises the error itself.
    EXPECT_EQ(error.description(), QStringLiteral("missing trashed note 00000000-0000-4000-8000-000000000005: not an error"));

    sql(QStringLiteral("DELETE FROM notes WHERE id = '00000000-0000-4000-8000-000000000003';"));
    error = thrownError([&] { open()->load(); });
    // The trashed note is still missing as well, yet the error names the listed one: the notes of
    // the spaces are looked up before those of the trash.
    EXPECT_EQ(error.description(), QStringLiteral("missing note 00000000-0000-4000-8000-000000000003: not an error"));
    EXPECT_EQ(error.code(), 0);

    // A missing asset fails eagerly and lazily alike.
    open()->save(fullLibrary());
    QFile::remove(assetPath(imageBytes('s', 128)));
    for (const bool lazy : {false, true}) {
        // The photo is still in the folder, so a threshold of 0 is exceeded and the second pass
        // loads lazily. The eager pass has to come first, because the marker row written for the
        // lazy one stays in the database.
        auto db = open(lazy ? 0 : LibraryDatabase::defaultLazyImageThresholdBytes);
        if (lazy)
            db->markLegacyImagesNormalized();
        error = thrownError([&] { db->load(); });
        // The message part is whatever SQLite last reported on the connection.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing image asset ") + sha256Hex(imageBytes('s', 128)) + QStringLiteral(": ")))
            << error.what();
    }
}

TEST_F(DatabaseLoad, AssetNamesFromRecordsNeverLeaveTheAssetFolder)
{
    open()->save(fullLibrary());
    // A file outside the asset folder that a damaged record tries to name.
    QFile outside(folder() + QStringLiteral("/secret"));
    // The file must really exist: if the load merely joined the folder and the name, it would find
    // this file and succeed, and the test would show it.
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("private");
    outside.close();
    // Only note 4 is altered. Note 3 also uses the photo but keeps the true digest, so the error
    // below can come only from the changed name.
    sql(QStringLiteral("UPDATE notes SET details = CAST(replace(CAST(details AS TEXT), '%1', '../secret') AS BLOB) "
                       "WHERE id = '00000000-0000-4000-8000-000000000004';")
            .arg(sha256Hex(imageBytes('p'))));
    const Error error = thrownError([&] { open()->load(); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing image asset ../secret: "))) << error.what();
}

TEST_F(DatabaseLoad, UnlistedRowsAreLeftOutAndDeletedByTheNextSave)
{
    open()->save(libraryOf({makeNote(1, QStringLiteral("listed")), makeNote(2, QStringLiteral("orphan"))}));
    setListedNotes(0, {uuid(1)});

    auto db = open();
    const Library loaded = db->load();
    ASSERT_EQ(loaded.spaces[0].notes.size(), 1);
    EXPECT_EQ(loaded.spaces[0].notes[0].id, uuid(1));
    // Loading deletes nothing. The unlisted row stays in the table until a save compares the rows
    // with the library it is given.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM notes;")), QStringLiteral("2"));
    db->save(loaded);
    EXPECT_EQ(sql(QStringLiteral("SELECT id FROM notes;")), uuidText(uuid(1)));
}

// A later record naming the same note replaces the earlier one, and with it the files it keeps: a file
// is removed once no kept record names it (a record naming one file twice counts once), never before.
TEST_F(DatabaseLoad, AReplacedRecordStopsKeepingItsFiles)
{
    const QByteArray a = imageBytes('a');
    const QByteArray b = imageBytes('b');
    // After the edit below, note 1 carries b (from the third row) and note 2 carries a twice.
    // Clearing note 2 must remove a, although the replaced first record also named it; clearing
    // note 1 must remove b and leave a, which note 2 still needs.
    const struct {
        const char *name;
        int cleared;          // the note whose images the next save drops
        bool keepsA, keepsB;  // which files are left afterwards
    } cases[] = {
        {"dropping the pair's file", 2, false, true},
        {"dropping the replacement's file", 1, true, false},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        // Starts the row from an empty folder, because the files left by the previous one would
        // distort the existence checks. The open after it creates the folder again.
        QDir(folder()).removeRecursively();
        open()->save(libraryOf({makeNote(1, QStringLiteral("first"), std::nullopt, {{QStringLiteral("i"), a}}),
                                makeNote(2, QStringLiteral("pair"), std::nullopt, {{QStringLiteral("j"), a}, {QStringLiteral("k"), a}}),
                                makeNote(3, QStringLiteral("replacement"), std::nullopt, {{QStringLiteral("m"), b}})}));
        // The third row's record now names the first note.
        sql(QStringLiteral("UPDATE notes SET details = CAST(replace(CAST(details AS TEXT), '%1', '%2') AS BLOB) WHERE id = '%1';")
                .arg(uuidText(uuid(3)), uuidText(uuid(1))));
        // No record carries the id of note 3 any more, so the manifest must stop listing it. The
        // row itself stays and is still read, and that is how its record replaces the first one.
        setListedNotes(0, {uuid(1), uuid(2)});

        auto db = open();
        Library loaded = db->load();
        ASSERT_EQ(loaded.spaces[0].notes.size(), 2);
        EXPECT_EQ(loaded.spaces[0].notes[0].text, QStringLiteral("replacement"));
        EXPECT_EQ(loaded.spaces[0].notes[0].imageOriginals, (QMap<QString, QByteArray>{{QStringLiteral("m"), b}}));
        Note &cleared = loaded.spaces[0].notes[c.cleared == 1 ? 0 : 1];
        cleared.imageOriginals.clear();
        // The later date marks the note as changed for the save, which is not given the ids of
        // edited notes here.
        cleared.updatedAt = Timestamp{cleared.updatedAt.seconds + 1};
        db->save(loaded);
        EXPECT_EQ(QFile::exists(assetPath(a)), c.keepsA);
        EXPECT_EQ(QFile::exists(assetPath(b)), c.keepsB);
    });
}

TEST_F(DatabaseLoad, DuplicateListedIdLoadsTwiceAndIsRefusedBySave)
{
    Library library = fullLibrary();
    open()->save(library);
    // List note 1 in the second space too.
    setListedNotes(1, {uuid(2), uuid(4), uuid(1)});

    auto db = open();
    const Library loaded = db->load();
    // One stored row now fills a place in both spaces. The load follows the manifest without
    // checking for repeats, so uniqueness is enforced when saving, and a library that was loaded
    // without error may still be refused there.
    EXPECT_EQ(loaded.spaces[1].notes.size(), 3);
    EXPECT_EQ(loaded.spaces[1].notes[2].id, uuid(1));
    const Error error = thrownError([&] { db->save(loaded); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("duplicate note ID: "))) << error.what();
    // A note both in a space and in the trash is a duplicate as well.
    Library twice = library;
    // Starts from the library built in memory, not the loaded one, so the id shared with the trash
    // is its only duplicate.
    twice.trashedNotes[0].note.id = uuid(1);
    EXPECT_TRUE(thrownError([&] { db->save(twice); }).description().startsWith(QStringLiteral("duplicate note ID")));
}

TEST_F(DatabaseLoad, LazyModesSwitchOnlyAboveThresholdsAndOnlyWhenNormalised)
{
    // Both notes use the same image, so the folder holds one file and measures 1000, not 2000. The
    // rich text adds up to 500 + 0 bytes, with NULL for the third note. The thresholds below sit
    // exactly on these sums and one below them.
    const QByteArray image = imageBytes('i', 996);  // 1000 bytes in total
    const QByteArray rich(500, 'r');
    const Library library = libraryOf({makeNote(1, QStringLiteral("one"), rich, {{QStringLiteral("X"), image}}),
                                       makeNote(2, QStringLiteral("two"), QByteArray(), {{QStringLiteral("Y"), image}}),
                                       makeNote(3, QStringLiteral("three"))});
    open()->save(library);
    ASSERT_EQ(QFileInfo(assetPath(image)).size(), 1000);

    const struct {
        qint64 imageThreshold, richThreshold;
        bool marker, lazyImages, lazyRich;
    } cases[] = {
        {0, 0, false, false, false},      // never before normalisation, however large
        {1000, 500, true, false, false},  // exactly equal: not above
        {999, 500, true, true, false},
        {1000, 499, true, false, true},
        {999, 499, true, true, true},
    };
    for (const auto &c : cases) {
        // The marker is stored in the database and would carry over from the row before, so it is
        // removed first. On the first pass there is nothing to delete.
        sql(QStringLiteral("DELETE FROM metadata WHERE key = 'legacy-images-normalized';"));
        auto db = open(c.imageThreshold, c.richThreshold);
        if (c.marker)
            db->markLegacyImagesNormalized();
        // The thresholds are given when opening, but the modes are settled by the load, so they
        // are asked for only after it.
        const Library loaded = db->load();
        EXPECT_EQ(db->lazyImagesEnabled(), c.lazyImages);
        EXPECT_EQ(db->lazyRichTextEnabled(), c.lazyRich);
        const auto notes = notesByID(loaded);
        const Note &one = notes[uuid(1)];
        const Note &two = notes[uuid(2)];
        const Note &three = notes[uuid(3)];
        if (c.lazyImages) {
            EXPECT_TRUE(one.imageOriginals.isEmpty());
            EXPECT_EQ(one.deferredImageIDs, QSet<QString>{QStringLiteral("X")});
        } else {
            EXPECT_EQ(one.imageOriginals.value(QStringLiteral("X")), image);
            EXPECT_TRUE(one.deferredImageIDs.isEmpty());
        }
        if (c.lazyRich) {
            EXPECT_FALSE(one.richText.has_value());
            EXPECT_EQ(one.deferredRichTextByteCount, 500);
            EXPECT_EQ(two.deferredRichTextByteCount, 0) << "a zero-length blob defers as a count of 0";
            EXPECT_FALSE(two.richText.has_value());
        } else {
            EXPECT_EQ(one.richText, rich);
            EXPECT_EQ(two.richText, QByteArray()) << "zero-length reads as empty, not absent";
            EXPECT_FALSE(two.deferredRichTextByteCount.has_value());
        }
        EXPECT_FALSE(three.richText.has_value()) << "NULL reads as no rich text";
        EXPECT_FALSE(three.deferredRichTextByteCount.has_value());
    }
}

TEST_F(DatabaseLoad, MissingAssetFolderMeasuresZero)
{
    open()->save(libraryOf({makeNote(1, QStringLiteral("a"), QByteArray(100, 'r'))}));
    // The library has no image, so the folder was never created. The rich text threshold of 1000
    // is well above the 100 bytes stored, so the two modes are seen to be decided separately.
    auto db = open(-1, 1000);
    db->markLegacyImagesNormalized();
    db->load();
    EXPECT_FALSE(QDir(assetsPath()).exists());
    EXPECT_TRUE(db->lazyImagesEnabled()) << "a threshold below 0 is exceeded even by an absent folder (size 0)";
    EXPECT_FALSE(db->lazyRichTextEnabled());
}

// A normalised library measures its asset folder before loading and reads the image files while
// measuring them. The sum is the folder's size however its entries are found, and only plain asset files
// read whole are taken: a link, a folder, a pipe or any other name is measured and left to the load.
TEST_F(DatabaseLoad, MeasuringTheAssetFolderReadsOnlyWhatALoadWouldRead)
{
    ASSERT_TRUE(QDir().mkpath(assetsPath()));
    // An ASSERT inside the lambda leaves only the lambda. The file is flushed and closed when the
    // QFile goes out of scope, so its size is final when the folder is measured.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(assetsPath() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray small = imageBytes('s', 996), large = imageBytes('l', 2996);
    // Three plain assets of 1000, 3000 and 0 bytes. The empty one takes nothing from a limit and
    // still has to appear among the files read.
    for (const QByteArray &bytes : {small, large, QByteArray()})
        write(ImageAssetStore::nameOf(bytes), bytes);
    write(QStringLiteral("notes.txt"), QByteArray(500, 'n'));
    write(QStringLiteral(".") + ImageAssetStore::nameOf("hidden"), QByteArray(700, 'h'));
    const QString linked = ImageAssetStore::nameOf("linked");
    // The link, the folder and the pipe all have valid asset names, so it is their kind and not
    // their name that must keep them from being read.
    ASSERT_TRUE(QFile::link(assetPath(small), assetsPath() + QLatin1Char('/') + linked));
    ASSERT_TRUE(QDir(assetsPath()).mkdir(ImageAssetStore::nameOf("folder")));
    const QString pipe = ImageAssetStore::nameOf("pipe");
    // Opening a pipe to read blocks until a writer appears. A measuring pass that tried it would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(assetsPath() + QLatin1Char('/') + pipe).constData(), 0600), 0);

    const ImageAssetStore store(assetsPath());
    const qint64 total = store.totalSize();
    // A lower bound: the two images, notes.txt with 500 and another 1000 for the link to the small
    // image. The exact sum is left open, because the size of a folder entry depends on the file
    // system.
    ASSERT_GT(total, 1000 + 3000 + 500 + 1000);
    const QSet<QString> plain{ImageAssetStore::nameOf(small), ImageAssetStore::nameOf(large), ImageAssetStore::nameOf(QByteArray())};
    // The limits lie around the file sizes: 999 is too little for the small image and 1000 just
    // enough. From total upwards all three plain files must be read; below that, only the number
    // of bytes is checked and not which files were chosen. The shift needs 64 bits, as 1 << 40
    // overflows an int.
    for (const qint64 limit : {qint64(-1), qint64(0), qint64(999), qint64(1000), qint64(4000), total, qint64(1) << 40}) {
        SCOPED_TRACE(limit);
        QHash<QString, QByteArray> files;
        EXPECT_EQ(store.totalSizeReading(limit, files), total);
        qint64 read = 0;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            EXPECT_TRUE(plain.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(it.value(), store.read(it.key()));
            read += it.value().size();
        }
        // A limit of -1 still allows a sum of 0, hence the maximum.
        EXPECT_LE(read, std::max<qint64>(limit, 0));
        if (limit >= total) {
            EXPECT_EQ(QSet<QString>(files.keyBegin(), files.keyEnd()), plain);
        }
        if (limit < 0) {
            EXPECT_TRUE(files.isEmpty());
        }
    }
    QHash<QString, QByteArray> none;
    EXPECT_EQ(ImageAssetStore(folder() + QStringLiteral("/nowhere")).totalSizeReading(1 << 20, none), 0);
    EXPECT_TRUE(none.isEmpty());

    // Loaded through the measuring pass or not, a library has the same notes and fails the same way.
    QDir(assetsPath()).removeRecursively();
    open()->save(libraryOf({makeNote(1, QStringLiteral("one"), QByteArray("r"), {{QStringLiteral("A"), small}, {QStringLiteral("B"), large}}),
                            makeNote(2, QStringLiteral("two"), std::nullopt, {{QStringLiteral("C"), small}}),
                            makeNote(3, QStringLiteral("three"))}));
    const Library plainLoad = open()->load();
    auto normalised = open();
    normalised->markLegacyImagesNormalized();
    const Library measuredLoad = normalised->load();
    // If this load had deferred the images, the comparison of full notes below would not test the
    // files read while measuring.
    ASSERT_FALSE(normalised->lazyImagesEnabled());
    const auto expected = notesByID(plainLoad);
    const auto loaded = notesByID(measuredLoad);
    ASSERT_EQ(loaded.keys(), expected.keys());
    for (const QUuid &id : expected.keys())
        expectSameNote(loaded[id], expected[id]);
    // The same object loads a second time after this. The bytes it read before must not hide that
    // the file is gone, and the error must match that of a fresh object word for word.
    QFile::remove(assetPath(large));
    const QString unmarked = thrownError([&] { open()->load(); }).description();
    EXPECT_TRUE(unmarked.contains(QStringLiteral("missing image asset ") + sha256Hex(large))) << unmarked.toStdString();
    EXPECT_EQ(thrownError([&] { normalised->load(); }).description(), unmarked);
}

TEST_F(DatabaseLoad, MarkerRowAndVacuum)
{
    auto db = open();
    EXPECT_FALSE(db->legacyImagesNormalized());
    db->markLegacyImagesNormalized();
    EXPECT_TRUE(db->legacyImagesNormalized());
    EXPECT_EQ(sql(QStringLiteral("SELECT hex(value) FROM metadata WHERE key = 'legacy-images-normalized';")), QStringLiteral("01"));
    // A different byte, two bytes, the text 1 instead of a blob, and an empty blob. Only the
    // single byte 01 counts as the marker.
    for (const QString &value : {QStringLiteral("x'02'"), QStringLiteral("x'0101'"), QStringLiteral("'1'"), QStringLiteral("x''")}) {
        sql(QStringLiteral("UPDATE metadata SET value = %1 WHERE key = 'legacy-images-normalized';").arg(value));
        EXPECT_FALSE(db->legacyImagesNormalized()) << value.toStdString();
    }
    db->save(libraryOf({makeNote(1, QStringLiteral("a"), QByteArray(100000, 'r'))}));
    // Dropping the 100000 bytes of rich text frees pages inside the file, but SQLite keeps them
    // for reuse. The file shrinks only when it is rebuilt by the vacuum.
    db->save(libraryOf({makeNote(1, QStringLiteral("a"))}));
    const qint64 before = QFileInfo(dbPath()).size();
    db->vacuum();
    EXPECT_LT(QFileInfo(dbPath()).size(), before);
}

// Large libraries decode their records on several threads; the result and the first failure must be
// the same as one row after another.
TEST_F(DatabaseLoad, LargeLibraryLoadsInRowOrderWithTheFirstFailure)
{
    QList<Note> notes;
    // Every hundredth note has an image built from its own byte, 98 for note 100 up to 127 for
    // note 3000. The 30 files are all different, so removing one breaks exactly one note.
    for (int i = 1; i <= 3000; ++i)
        notes.append(makeNote(i, QStringLiteral("note %1").arg(i), QByteArray::number(i),
                              i % 100 == 0 ? QMap<QString, QByteArray>{{QStringLiteral("I"), imageBytes(char('a' + i / 100))}}
                                           : QMap<QString, QByteArray>{}));
    const Library library = libraryOf(notes);
    open()->save(library);
    {
        const Library loaded = open()->load();
        ASSERT_EQ(loaded.spaces[0].notes.size(), 3000);
        for (int i = 0; i < 3000; ++i)
            expectSameNote(loaded.spaces[0].notes[i], notes[i]);
    }

    // A damaged record late in the table, and a missing asset earlier: the earlier row's failure wins.
    const QString late = sql(QStringLiteral("SELECT id FROM notes WHERE rowid = 2900;"));
    const QString early = sql(QStringLiteral("SELECT id FROM notes WHERE rowid = 200;"));
    // This is valid JSON with an id of the wrong type, so the failure comes from decoding the
    // record and not from parsing the text.
    sql(QStringLiteral("UPDATE notes SET details = CAST('{\"id\":1}' AS BLOB) WHERE id = '%1';").arg(late));
    EXPECT_THROW(open()->load(), JsonDecodeError);
    const QJsonObject record = Json::parseObject(sql(QStringLiteral("SELECT CAST(details AS TEXT) FROM notes WHERE id = '%1';").arg(early)).toUtf8());
    const QString asset = record[QStringLiteral("imageAssets")].toObject()[QStringLiteral("I")].toString();
    ASSERT_FALSE(asset.isEmpty());
    ASSERT_TRUE(QFile::remove(assetsPath() + QLatin1Char('/') + asset));
    const Error error = thrownError([&] { open()->load(); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing image asset ") + asset)) << error.what();
}

namespace {
// Pins the calling thread, and the threads it starts, to one core while it lives: a load then decodes
// each record as its row is read instead of on several threads afterwards.
class OneCore {
public:
    // With pin false the object does nothing, so a test can create it in both cases. New threads
    // inherit the mask of the thread that starts them, while running ones keep theirs, so it has
    // to be created before the load.
    explicit OneCore(bool pin)
    {
        if (!pin || sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core the thread may already use. Core 0 could be excluded, for instance
        // in a container, and choosing it would then fail.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        EXPECT_TRUE(m_pinned);
    }
    ~OneCore()
    {
        // Restores the old mask only if it was replaced. After an early return m_before may never
        // have been filled in.
        if (m_pinned)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    // A copy would restore the mask a second time, possibly while the original is still meant to
    // hold the pin.
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

private:
    cpu_set_t m_before;
    bool m_pinned = false;
};
}  // namespace

// Whether records are decoded as their rows are read (one core) or side by side afterwards (several),
// eagerly or deferred, the notes are the same, records the direct reader declines are read the general
// way, and the first failure in row order is the one reported.
TEST_F(DatabaseLoad, OneCoreAndSeveralLoadTheSameNotesAndFailures)
{
    QList<Note> notes;
    for (int i = 1; i <= 3000; ++i) {
        std::optional<QByteArray> rich;
        // Remainder 1 gives empty rich text, 0 gives none and the others give the number as text,
        // so absent, empty and filled values alternate throughout the table.
        if (i % 7 == 1)
            rich = QByteArray();
        else if (i % 7 != 0)
            rich = QByteArray::number(i);
        QMap<QString, QByteArray> images;
        if (i % 100 == 0)
            images.insert(QStringLiteral("I"), imageBytes(char('a' + i / 100)));
        // Multiples of 300 have both images with equal bytes. Odd multiples of 150, such as 150
        // and 450, have no I, so value returns an empty array and J becomes an image of zero
        // bytes, which these ten notes share.
        if (i % 150 == 0)  // two images of one file, and a file shared with other notes
            images.insert(QStringLiteral("J"), images.value(QStringLiteral("I")));
        // Every thirteenth text mixes escapes, a line separator and characters of two, three and
        // four UTF-8 bytes, so plain and difficult records lie side by side.
        const QString text = i % 13 == 0 ? QStringLiteral("caf\u00e9 \"%1\"\n\t\u2028 \U0001F600").arg(i) : QStringLiteral("note %1").arg(i);
        notes.append(makeNote(i, text, rich, images));
    }
    open()->save(libraryOf(notes));
    // A record in the shape of older files: members in another order, spaces, a surrogate-pair escape.
    const int legacy = 1234;
    // The expected note is changed together with the row below. Note 1234 has no images, which
    // fits the empty imageAssets there, and its rich text stays in its own column, untouched by
    // the update.
    notes[legacy - 1].text = QStringLiteral("legacy \U0001F600");
    sql(QStringLiteral("UPDATE notes SET details = CAST('{ \"text\": \"legacy \\ud83d\\ude00\", \"updatedAt\": %1, "
                       "\"id\": \"%2\", \"imageAssets\": {}, \"appearance\": {} }' AS BLOB) WHERE id = '%2';")
            .arg(1000 + legacy)
            .arg(uuidText(uuid(legacy))));
    // Needed for the deferred runs, as thresholds of 0 have no effect without the marker. The
    // eager runs open with the default thresholds and must stay eager despite it.
    open()->markLegacyImagesNormalized();

    const auto checkLoad = [&](bool oneCore, bool deferred) {
        SCOPED_TRACE(std::string(oneCore ? "one core" : "all cores") + (deferred ? ", deferred" : ", eager"));
        auto db = deferred ? open(0, 0) : open();
        // Opened before pinning, but loaded and saved under it: the object lives until the end of
        // the lambda. It needs a name, since an unnamed temporary would undo the pin at once.
        const OneCore pin(oneCore);
        const Library loaded = db->load();
        ASSERT_EQ(db->lazyImagesEnabled(), deferred);
        ASSERT_EQ(db->lazyRichTextEnabled(), deferred);
        ASSERT_EQ(loaded.spaces[0].notes.size(), notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i) {
            Note expected = notes[i];
            if (deferred) {
                // Turns the full note into what a deferred load returns. The size and the image
                // ids have to be taken before the contents are cleared, and a note without rich
                // text gets no count at all.
                if (expected.richText)
                    expected.deferredRichTextByteCount = expected.richText->size();
                expected.richText.reset();
                for (auto it = expected.imageOriginals.cbegin(); it != expected.imageOriginals.cend(); ++it)
                    expected.deferredImageIDs.insert(it.key());
                expected.imageOriginals.clear();
            }
            expectSameNote(loaded.spaces[0].notes[i], expected);
        }
        // The change memory matches what was read: nothing needs writing.
        recordWrites();
        db->save(loaded);
        // The manifest is written even though nothing changed. No note row may appear, not even
        // that of the record in the older shape, which is equal in content though not in bytes.
        EXPECT_EQ(takeWrites(), QStringList{QStringLiteral("metadata:manifest")});
    };
    for (const bool oneCore : {false, true})
        for (const bool deferred : {false, true})
            checkLoad(oneCore, deferred);

    // A damaged record and a missing asset: whichever row comes first decides the failure.
    const QString damagedID = sql(QStringLiteral("SELECT id FROM notes WHERE rowid = 2900;"));
    // The missing asset is not in play yet, so both ways of loading must first report this damage.
    // Once the file of row 200 is gone, the same damage in row 2900 must no longer be the error
    // seen.
    sql(QStringLiteral("UPDATE notes SET details = CAST('{\"id\":1}' AS BLOB) WHERE id = '%1';").arg(damagedID));
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        auto db = open();
        const OneCore pin(oneCore);
        EXPECT_THROW(db->load(), JsonDecodeError);
    }
    // Note 200 gives 200 / 100 = 2 and so the letter c. It is no multiple of 150, and no other
    // note uses this file.
    const QString asset = sha256Hex(imageBytes(char('a' + 2)));  // note 200, stored before the damaged row
    ASSERT_TRUE(QFile::remove(assetsPath() + QLatin1Char('/') + asset));
    for (const bool oneCore : {false, true}) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        auto db = open();
        const OneCore pin(oneCore);
        const Error error = thrownError([&] { db->load(); });
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing image asset ") + asset)) << error.what();
    }
}

// Reading the library back after a save (as cloud sync does once it applied a merge) keeps the texts
// this object saved where the rows still hold them, but never in place of what the rows hold now:
// notes another connection edited (to a text of the same length too), removed or added since come
// back as stored, and the next save leaves exactly the notes of the library, none lost, none stray.
TEST_F(DatabaseLoad, AReadBackAfterASaveReturnsWhatIsStoredNow)
{
    forEachRow({true, false}, [&](const bool oneCore) {
        SCOPED_TRACE(oneCore ? "one core" : "all cores");
        // Enough notes for several batches of rows on several threads.
        QList<Note> notes;
        for (int i = 1; i <= 9000; ++i)
            notes.append(makeNote(i, QStringLiteral("note %1 %2").arg(i).arg(QString(i % 50, QLatin1Char('x')))));
        // This object stays alive through the whole row. What it remembers from its save is
        // exactly what the later load must not trust blindly.
        const auto kept = open();
        kept->save(libraryOf(notes));

        {
            const auto other = open();
            Library changed = other->load();
            // Index n holds note n + 1, so the edits hit notes 5, 5000 and 6000 and the removal
            // hits note 8000. The removal comes after the edits because it shifts what follows.
            // One note goes and one is added, so the count stays 9000.
            QList<Note> &list = changed.spaces[0].notes;
            list[4].text = list[4].text.toUpper();  // the same length
            list[4].updatedAt = Timestamp{5};
            list[4999].text += QStringLiteral(" and more");
            list[5999].updatedAt = Timestamp{6};  // the text as before, the time edited
            list.removeAt(7999);
            list.append(makeNote(9500, list[0].text));
            other->save(changed);
        }
        // Read by a fresh object, which has no saved texts to reuse, so this is what the rows
        // really hold.
        const auto expected = notesByID(open()->load());

        Library loaded;
        {
            // The inner scope limits the pin to the load being tested; the checks and the save
            // after it run on all cores again.
            const OneCore pin(oneCore);
            loaded = kept->load();
        }
        const auto read = notesByID(loaded);
        ASSERT_EQ(read.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            expectSameNote(read[it.key()], *it);

        // Index 6 is note 7, in front of the removed one. Its date is left alone, so the save has
        // to notice the change from the text, which grows from 14 to 26 characters.
        loaded.spaces[0].notes[6].text = QStringLiteral("edited after the read-back");
        recordWrites();
        // Empties the record of writes, so that the list below holds those of the next save alone.
        takeWrites();
        kept->save(loaded);
        EXPECT_EQ(takeWrites(), (QStringList{QStringLiteral("note:") + uuidText(uuid(7)), QStringLiteral("metadata:manifest")}));
        // The count alone would also fit if note 8000 had come back and 9500 were lost, so the ids
        // are compared below as well.
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM notes;")), QStringLiteral("9000"));
        const auto stored = notesByID(open()->load());
        EXPECT_EQ(stored.keys(), expected.keys());
        EXPECT_EQ(stored[uuid(7)].text, QStringLiteral("edited after the read-back"));
        EXPECT_EQ(stored[uuid(5)].text, expected[uuid(5)].text);
        // Both passes use the same database. The rows are cleared so that the second one does not
        // start with note 9500 and the edits of the first.
        sql(QStringLiteral("DELETE FROM notes;"));
    });
}
