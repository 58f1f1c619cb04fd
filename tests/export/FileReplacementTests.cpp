/*
 * Checks how exports put a file or folder in place of what is already at the destination.
 * writeFile and writeFolder replace whatever is there, while replaceFile accepts a regular file or
 * a free name and refuses the rest with an Error. Each test works in its own temporary folder and,
 * besides the new content, mostly looks at the whole tree, because a leftover working file or a
 * changed neighbour would show there. The last test covers the text helpers that cut by UTF-8
 * bytes and drop unpaired surrogates.
 */
#include "ExportTestSupport.h"

#include "Inkbay/Export/FileReplacement.h"
#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Inkbay;
using ExportTest::contentDigest;
using ExportTest::readFile;
using ExportTest::treeOf;
using ExportTest::writeFile;

// What a Word export does: whatever was there, package or not, gives way to the new file.
TEST(FileReplacement, ReplacesAFileAFolderOrALinkWithoutTouchingTheLinkTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    writeFile(target, "the link target");

    // The three destinations are a plain file, a folder that is not empty, and a link to a file. A
    // plain rename over the folder would fail, and opening the link for writing would reach its
    // target.
    const QString fileDestination = dir.filePath(QStringLiteral("a.docx"));
    writeFile(fileDestination, "old");
    const QString folderDestination = dir.filePath(QStringLiteral("b.docx"));
    QDir().mkpath(folderDestination + QStringLiteral("/inner"));
    writeFile(folderDestination + QStringLiteral("/inner/x"), "x");
    const QString linkDestination = dir.filePath(QStringLiteral("c.docx"));
    ASSERT_TRUE(QFile::link(target, linkDestination));

    for (const QString &destination : {fileDestination, folderDestination, linkDestination}) {
        FileReplacement::writeFile(destination, "new");
        const QFileInfo info(destination);
        // isFile() follows links, so it would also be true for a link to the target; the
        // isSymLink() check shows that the link itself was replaced.
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << destination.toStdString();
        EXPECT_EQ(readFile(destination), QByteArray("new"));
    }
    // Had the write gone through the link, the target would now read "new".
    EXPECT_EQ(readFile(target), QByteArray("the link target"));
    // The exact list also shows that no temporary file or set-aside folder stays next to the
    // results.
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("a.docx"), QStringLiteral("b.docx"),
                                               QStringLiteral("c.docx"), QStringLiteral("target.txt")}));
}

TEST(FileReplacement, NewFilesFollowTheUmaskLikeAnyDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The umask belongs to the whole process, so it is fixed for one call and put back before
    // anything can end the test early. With 022 a usual 0666 becomes 0644.
    const mode_t previous = ::umask(022);
    FileReplacement::writeFile(dir.filePath(QStringLiteral("note.txt")), "x");
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("note.txt"))).constData(), &st), 0);
    // A file made privately with mode 0600 and then moved into place would fail here unless its
    // mode was widened.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(FileReplacement, FolderIsBuiltAsideAndAFailedFillKeepsTheEarlierItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString destination = dir.filePath(QStringLiteral("Note.rtfd"));
    writeFile(destination, "earlier file");

    EXPECT_THROW(FileReplacement::writeFolder(destination,
                                              [](const QString &folder) {
                                                  // The callback writes something before it throws, so
                                                  // there is partial content to be cleaned up and not
                                                  // just an empty folder.
                                                  writeFile(folder + QStringLiteral("/TXT.rtf"), "partial");
                                                  throw std::runtime_error("fill failed");
                                              }),
                 std::runtime_error);
    // The exception reaches the caller unchanged, and the earlier item, here a plain file where a
    // folder was to go, is still readable.
    EXPECT_EQ(readFile(destination), QByteArray("earlier file"));
    // One entry in the tree means that the half-filled folder is gone as well.
    EXPECT_EQ(treeOf(dir.path()), QStringList{QStringLiteral("Note.rtfd")});

    FileReplacement::writeFolder(destination, [](const QString &folder) { writeFile(folder + QStringLiteral("/TXT.rtf"), "one"); });
    EXPECT_EQ(readFile(destination + QStringLiteral("/TXT.rtf")), QByteArray("one"));
    // A second export onto the package replaces it as a whole.
    FileReplacement::writeFolder(destination, [](const QString &folder) { writeFile(folder + QStringLiteral("/other"), "two"); });
    // TXT.rtf from the export before is missing from the list: the new folder takes the place of
    // the old one and is not merged into it.
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("Note.rtfd"), QStringLiteral("Note.rtfd/other")}));
}

TEST(FileReplacement, MissingFolderIsAClearError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    try {
        // The parent folder does not exist and must not be created on the way; the empty tree at
        // the end confirms that.
        FileReplacement::writeFile(dir.filePath(QStringLiteral("missing/note.md")), "x");
        FAIL() << "wrote into a missing folder";
    } catch (const Error &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("Quillnest.File"));
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_TRUE(treeOf(dir.path()).isEmpty());
}

// What a text export does: only a regular file is replaced; anything else at the destination is an
// error with a sentence, and the item and whatever it leads to stay exactly as they were.
TEST(FileReplacement, TextReplacesOnlyARegularFileAndLeavesAnythingElseUntouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    // The target lies in the same temporary folder as the cases, so the digest of that folder also
    // covers what the links lead to.
    ExportTest::makeUsersFolder(target);

    struct Case {
        const char *name;
        // Returns nothing because the ASSERT macros used in the callbacks leave the enclosing
        // function with a bare return. A failed one ends the callback, not the test.
        std::function<void(const QString &)> make;
        qint32 code;
        const char *words;
    };
    // Folders report EISDIR, even when empty; links and the FIFO report EEXIST. A link is refused
    // as a link whatever it leads to: a folder, a file or nothing. The dangling one matters
    // because a check that follows links would take the name for free.
    const Case cases[] = {
        {"folder.md", [](const QString &path) { ExportTest::makeUsersFolder(path); }, EISDIR, "a folder"},
        {"empty-folder.txt", [](const QString &path) { QDir().mkpath(path); }, EISDIR, "a folder"},
        {"link-to-folder.md", [&](const QString &path) { ASSERT_TRUE(QFile::link(target, path)); }, EEXIST, "a link"},
        {"link-to-file.md",
         [&](const QString &path) { ASSERT_TRUE(QFile::link(target + QStringLiteral("/inner/kept.txt"), path)); }, EEXIST,
         "a link"},
        {"dangling-link.txt", [](const QString &path) { ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/x"), path)); },
         EEXIST, "a link"},
        {"fifo.md", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, EEXIST,
         "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = dir.filePath(QString::fromLatin1(c.name));
        c.make(destination);
        // Taken after the item is made and over the whole folder, so it covers the item, the
        // target and the items left by the cases before. Any extra file that a refused export left
        // behind would change it.
        const QByteArray before = contentDigest(dir.path());
        try {
            FileReplacement::replaceFile(destination, "new text");
            ADD_FAILURE() << "replaced " << c.name;
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("Quillnest.File"));
            EXPECT_EQ(error.code(), c.code);
            // The message has to name the item and say in words what it is, since a user reads it.
            EXPECT_TRUE(error.description().contains(QString::fromLatin1(c.name))) << error.description().toStdString();
            EXPECT_TRUE(error.description().contains(QString::fromLatin1(c.words))) << error.description().toStdString();
        }
        EXPECT_EQ(contentDigest(dir.path()), before) << "nothing at all changed";
    }

    const QString file = dir.filePath(QStringLiteral("earlier.md"));
    // The old text is longer than the new one, so writing over it without truncating would leave a
    // tail and fail the comparison.
    writeFile(file, "an earlier and longer export");
    FileReplacement::replaceFile(file, "new text");
    EXPECT_EQ(readFile(file), QByteArray("new text"));
    // With nothing at the destination, replaceFile simply creates the file.
    FileReplacement::replaceFile(dir.filePath(QStringLiteral("fresh.md")), "fresh");
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("fresh.md"))), QByteArray("fresh"));
}

TEST(FileReplacement, NamesAsLongAsTheFileSystemAllowsCanBeWrittenAndReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 84 CJK characters are 252 bytes; with ".md" the name is 255 bytes, the most one name may have.
    const QString cjk = QString(84, QChar(0x7B46)) + QStringLiteral(".md");
    ASSERT_EQ(cjk.toUtf8().size(), 255);
    // 251 letters and ".txt" also make 255 bytes. With no byte to spare, a working name made by
    // adding to the final name would be refused by the file system.
    const QString ascii = QString(251, u'n') + QStringLiteral(".txt");
    for (const QString &name : {cjk, ascii}) {
        const QString path = dir.filePath(name);
        // The first call creates the file and the second replaces it, so the long name is tried on
        // both paths.
        FileReplacement::replaceFile(path, "one");
        FileReplacement::replaceFile(path, "two");
        EXPECT_EQ(readFile(path), QByteArray("two"));
        FileReplacement::writeFile(path, "three");
        EXPECT_EQ(readFile(path), QByteArray("three"));
        // Four characters are cut from either name. The ASCII one loses ".txt" and is 255 bytes
        // again with ".rtf"; the CJK one loses ".md" and one character, which leaves 83 × 3 + 4 =
        // 253 bytes.
        const QString package = dir.filePath(name.chopped(4) + QStringLiteral(".rtf"));
        FileReplacement::writeFolder(package, [](const QString &folder) { writeFile(folder + QStringLiteral("/TXT.rtf"), "a"); });
        FileReplacement::writeFolder(package, [](const QString &folder) { writeFile(folder + QStringLiteral("/TXT.rtf"), "b"); });
        EXPECT_EQ(readFile(package + QStringLiteral("/TXT.rtf")), QByteArray("b"));
    }
    // Each of the two names leaves a file, a package and the TXT.rtf inside it, so 2 × 3 = 6 and
    // no working items.
    EXPECT_EQ(treeOf(dir.path()).size(), 6) << treeOf(dir.path()).join(u' ').toStdString();
}

TEST(FileReplacement, TextIsCutAndCleanedOnCodePointBoundaries)
{
    // One code point that takes four bytes in UTF-8 and two units in a QString, so a cut by units
    // could split it.
    const QString face = QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString text;
        qsizetype maximumBytes;
        QString truncated;
    };
    // A character that does not fit whole is dropped. Two CJK characters take 6 bytes, so a limit
    // of 5 keeps one, 3 bytes long. "a" and the face take 1 + 4 = 5 bytes: a limit of 4 keeps the
    // "a", a limit of 5 keeps both.
    const Case cases[] = {
        {QStringLiteral("abc"), 2, QStringLiteral("ab")},
        {QStringLiteral("a\u00e9"), 2, QStringLiteral("a")},
        {QStringLiteral("\u7B46\u7B46"), 5, QStringLiteral("\u7B46")},
        {QStringLiteral("a") + face, 4, QStringLiteral("a")},
        {QStringLiteral("a") + face, 5, QStringLiteral("a") + face},
        {QStringLiteral("abc"), 0, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileReplacement::truncatedToUtf8Bytes(c.text, c.maximumBytes), c.truncated) << c.text.toStdString();

    const QChar high(0xD83D), low(0xDE00);
    // The unpaired halves stand at the start, before the real pair and at the end. They vanish
    // without a replacement character, and the pair among them survives.
    EXPECT_EQ(FileReplacement::utf8WithoutLoneSurrogates(QString(high) + QStringLiteral("a") + QString(low) + face + QString(high)),
              (QStringLiteral("a") + face).toUtf8());
    // A low half before a high half is not a pair, so both go.
    EXPECT_EQ(FileReplacement::utf8WithoutLoneSurrogates(QString(low) + QString(high)), QByteArray());
}
