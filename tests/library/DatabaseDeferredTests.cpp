#include "DatabaseTestSupport.h"

using namespace DatabaseTest;

namespace {

// A library saved, marked as normalised and loaded back with both kinds of content deferred.
class DatabaseDeferred : public DatabaseTest::DatabaseTest {
protected:
    void SetUp() override
    {
        saved = libraryOf({makeNote(1, QStringLiteral("one"), QByteArray("{\\rtf1 one}"),
                                    {{QStringLiteral("A"), imageBytes('a')}, {QStringLiteral("B"), imageBytes('a')}}),
                           makeNote(2, QStringLiteral("two"), QByteArray(), {{QStringLiteral("C"), imageBytes('c', 200)}}),
                           makeNote(3, QStringLiteral("three"))});
        saved.trashedNotes.append(TrashedNote{makeNote(4, QStringLiteral("four"), QByteArray("{\\rtf1 four}"),
                                                       {{QStringLiteral("D"), imageBytes('d')}}),
                                              saved.spaces[0].id, QStringLiteral("Work"), 0, Timestamp{1}});
        auto writer = open();
        writer->save(saved);
        writer->markLegacyImagesNormalized();
        db = open(0, 0);
        loaded = db->load();
    }
    Note &note(int index) { return loaded.spaces[0].notes[index]; }

    std::unique_ptr<LibraryDatabase> db;
    Library saved;
    Library loaded;
};

}  // namespace

TEST_F(DatabaseDeferred, RichTextIsReadOnDemand)
{
    EXPECT_EQ(note(0).deferredRichTextByteCount, 11);
    EXPECT_EQ(db->richText(uuid(1)), QByteArray("{\\rtf1 one}"));
    EXPECT_EQ(db->richText(uuid(2)), QByteArray()) << "zero-length blob: empty bytes";
    EXPECT_FALSE(db->richText(uuid(3)).has_value()) << "NULL: no rich text";
    const Error error = thrownError([&] { db->richText(uuid(99)); });
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("missing rich text for note 00000000-0000-4000-8000-000000000099: ")))
        << error.what();
    EXPECT_EQ(error.domain(), LibraryDatabase::errorDomain);
}

TEST_F(DatabaseDeferred, ImagesAreReadOnDemand)
{
    // Nothing deferred: nothing to do, even without stored references.
    Note plain = makeNote(50, QStringLiteral("never saved"));
    db->materializeImages(plain, true);
    EXPECT_TRUE(plain.imageOriginals.isEmpty());

    Note first = note(0);
    EXPECT_EQ(first.deferredImageIDs, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    db->materializeImages(first, true);
    EXPECT_TRUE(first.deferredImageIDs.isEmpty());
    EXPECT_EQ(first.imageOriginals.value(QStringLiteral("A")), imageBytes('a'));
    EXPECT_EQ(first.imageOriginals.value(QStringLiteral("B")), imageBytes('a'));

    // Deferred ids that differ from the stored references are refused.
    Note altered = note(1);
    altered.deferredImageIDs.insert(QStringLiteral("X"));
    EXPECT_TRUE(thrownError([&] { db->materializeImages(altered, false); })
                    .description()
                    .startsWith(QStringLiteral("missing image references: ")));
    Note unknown = makeNote(60, QStringLiteral("x"));
    unknown.deferredImageIDs = {QStringLiteral("A")};
    EXPECT_TRUE(thrownError([&] { db->materializeImages(unknown, false); })
                    .description()
                    .startsWith(QStringLiteral("missing image references")));

    // A file removed from the folder fails with the file system's error; the note keeps its deferred ids.
    ASSERT_TRUE(QFile::remove(assetPath(imageBytes('c', 200))));
    Note second = note(1);
    EXPECT_THROW(db->materializeImages(second, false), FileSystemError);
    EXPECT_EQ(second.deferredImageIDs, QSet<QString>{QStringLiteral("C")});
    EXPECT_TRUE(second.imageOriginals.isEmpty());
}

TEST_F(DatabaseDeferred, MaterializeContentCoversSpacesThenTrash)
{
    Library copy = loaded;
    db->materializeContent(copy);
    const auto notes = notesByID(copy);
    const auto expected = notesByID(saved);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        expectSameNote(notes[it.key()], it.value());

    // The first failure stops; the notes before it keep what was read.
    ASSERT_TRUE(QFile::remove(assetPath(imageBytes('d'))));
    Library partial = loaded;
    EXPECT_THROW(db->materializeContent(partial), FileSystemError);
    EXPECT_EQ(partial.spaces[0].notes[1].imageOriginals.value(QStringLiteral("C")), imageBytes('c', 200));
    EXPECT_EQ(partial.trashedNotes[0].note.richText, QByteArray("{\\rtf1 four}")) << "rich text is read before images";
    EXPECT_FALSE(partial.trashedNotes[0].note.deferredImageIDs.isEmpty());
}

TEST_F(DatabaseDeferred, MaterializeContentCopiesOnlyTheListsThatHoldDeferredNotes)
{
    // A copy of a library shares its lists of notes with the library until one is written to; a
    // list without deferred notes stays shared, so a snapshot of a large library costs nothing for it.
    struct Row {
        const char *name;
        bool spaceDeferred;
        bool trashDeferred;
    };
    for (const Row &row : {Row{"nothing deferred", false, false}, Row{"a note of the space deferred", true, false},
                           Row{"the trashed note deferred", false, true}, Row{"both deferred", true, true}}) {
        Library source = loaded;
        db->materializeContent(source);
        if (row.spaceDeferred)
            db->releaseContent(source.spaces[0].notes[0]);
        if (row.trashDeferred)
            db->releaseContent(source.trashedNotes[0].note);
        EXPECT_EQ(std::as_const(source).spaces[0].notes[0].deferredRichTextByteCount.has_value(), row.spaceDeferred) << row.name;
        EXPECT_EQ(std::as_const(source).trashedNotes[0].note.deferredRichTextByteCount.has_value(), row.trashDeferred) << row.name;

        Library copy = source;
        db->materializeContent(copy);
        const Library &read = copy;
        EXPECT_EQ(read.spaces[0].notes.isSharedWith(std::as_const(source).spaces[0].notes), !row.spaceDeferred) << row.name;
        EXPECT_EQ(read.trashedNotes.isSharedWith(std::as_const(source).trashedNotes), !row.trashDeferred) << row.name;
        const auto notes = notesByID(copy);
        const auto expected = notesByID(saved);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            SCOPED_TRACE(row.name);
            expectSameNote(notes[it.key()], it.value());
        }
    }
}

TEST_F(DatabaseDeferred, ImageBytesSumsStoredFilesAndRemembersSizes)
{
    EXPECT_EQ(db->imageBytes(uuid(1)), 2 * imageBytes('a').size()) << "one file used twice counts twice";
    EXPECT_EQ(db->imageBytes(uuid(2)), imageBytes('c', 200).size());
    EXPECT_EQ(db->imageBytes(uuid(3)), 0);
    EXPECT_EQ(db->imageBytes(uuid(77)), 0) << "never loaded or saved";

    // A file that cannot be measured counts 0, and keeps counting 0: names always denote the same bytes.
    auto other = open(0, 0);
    other->load();
    const QByteArray d = imageBytes('d');
    QFile::rename(assetPath(d), assetPath(d) + QStringLiteral(".away"));
    EXPECT_EQ(other->imageBytes(uuid(4)), 0);
    QFile::rename(assetPath(d) + QStringLiteral(".away"), assetPath(d));
    EXPECT_EQ(other->imageBytes(uuid(4)), 0);
    EXPECT_EQ(db->imageBytes(uuid(4)), d.size());
}

TEST_F(DatabaseDeferred, ReleaseContentDefersOnlyWhatEqualsTheStoredNote)
{
    db->materializeContent(loaded);
    Note unchanged = note(0);
    db->releaseContent(unchanged);
    EXPECT_TRUE(unchanged.imageOriginals.isEmpty());
    EXPECT_EQ(unchanged.deferredImageIDs, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(unchanged.richText.has_value());
    EXPECT_EQ(unchanged.deferredRichTextByteCount, 11);
    db->materializeImages(unchanged, true);
    EXPECT_EQ(unchanged.imageOriginals.value(QStringLiteral("A")), imageBytes('a'));

    // An image added since the last save keeps every image loaded.
    Note added = note(0);
    added.imageOriginals.insert(QStringLiteral("new"), imageBytes('n'));
    db->releaseContent(added);
    EXPECT_EQ(added.imageOriginals.size(), 3);
    EXPECT_TRUE(added.deferredImageIDs.isEmpty());

    // Rich text of another length stays.
    Note longer = note(0);
    longer.richText = QByteArray("{\\rtf1 one more}");
    db->releaseContent(longer);
    EXPECT_EQ(longer.richText, QByteArray("{\\rtf1 one more}"));
    EXPECT_FALSE(longer.deferredRichTextByteCount.has_value());

    // An unsaved edit of the same length and with the same date (all the change markers equal) is
    // kept in memory too: releasing it would silently lose the edit.
    Note sameLength = note(0);
    sameLength.richText = QByteArray("{\\rtf1 ONE}");
    ASSERT_EQ(sameLength.richText->size(), 11);
    ASSERT_EQ(sameLength.updatedAt, note(0).updatedAt);
    db->releaseContent(sameLength);
    EXPECT_EQ(sameLength.richText, QByteArray("{\\rtf1 ONE}"));
    EXPECT_FALSE(sameLength.deferredRichTextByteCount.has_value());
    db->save(loaded);  // nothing else changed
    Library withEdit = loaded;
    withEdit.spaces[0].notes[0] = sameLength;
    db->save(withEdit, false, {uuid(1)});  // the store names the notes it edited
    EXPECT_EQ(db->richText(uuid(1)), QByteArray("{\\rtf1 ONE}"));
    Note released = sameLength;
    db->releaseContent(released);
    EXPECT_EQ(released.deferredRichTextByteCount, 11) << "once saved, the same note may be released";

    // Without lazy modes nothing is released.
    auto eager = open();
    Library full = eager->load();
    Note kept = full.spaces[0].notes[0];
    eager->releaseContent(kept);
    EXPECT_EQ(kept.richText, QByteArray("{\\rtf1 ONE}"));
    EXPECT_EQ(kept.imageOriginals.size(), 2);
}

TEST_F(DatabaseDeferred, StoredContentForCloudRecords)
{
    // Unsaved edit: nothing to name.
    Note edited = note(0);
    edited.text = QStringLiteral("edited");
    EXPECT_FALSE(db->storedContent(edited).has_value());
    Note unknown = makeNote(70, QStringLiteral("x"));
    EXPECT_FALSE(db->storedContent(unknown).has_value());

    const auto first = db->storedContent(note(0));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->richTextDigest, sha256Hex(QByteArray("{\\rtf1 one}")));
    EXPECT_EQ(first->imageAssets.value(QStringLiteral("A")), first->imageAssets.value(QStringLiteral("B")))
        << "the same image gives the same object name";
    EXPECT_EQ(db->storedContent(note(1))->richTextDigest, sha256Hex(QByteArray())) << "zero-length rich text has a digest";
    EXPECT_FALSE(db->storedContent(note(2))->richTextDigest.has_value());

    // The digest is of the stored bytes and is refreshed when a save rewrites the note.
    Library changed = loaded;
    db->materializeContent(changed);
    changed.spaces[0].notes[0].richText = QByteArray("{\\rtf1 two}");
    changed.spaces[0].notes[0].updatedAt = Timestamp{123};
    EXPECT_FALSE(db->storedContent(changed.spaces[0].notes[0]).has_value());
    db->save(changed);
    EXPECT_EQ(db->storedContent(changed.spaces[0].notes[0])->richTextDigest, sha256Hex(QByteArray("{\\rtf1 two}")));
}
