#include "ExportTestSupport.h"

#include "Inkbay/Export/FileReplacement.h"
#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace Inkbay;
using ExportTest::readFile;
using ExportTest::treeOf;
using ExportTest::writeFile;

TEST(FileReplacement, ReplacesAFileAFolderOrALinkWithoutTouchingTheLinkTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    writeFile(target, "the link target");

    const QString fileDestination = dir.filePath(QStringLiteral("a.md"));
    writeFile(fileDestination, "old");
    const QString folderDestination = dir.filePath(QStringLiteral("b.md"));
    QDir().mkpath(folderDestination + QStringLiteral("/inner"));
    writeFile(folderDestination + QStringLiteral("/inner/x"), "x");
    const QString linkDestination = dir.filePath(QStringLiteral("c.md"));
    ASSERT_TRUE(QFile::link(target, linkDestination));

    for (const QString &destination : {fileDestination, folderDestination, linkDestination}) {
        FileReplacement::writeFile(destination, "new");
        const QFileInfo info(destination);
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << destination.toStdString();
        EXPECT_EQ(readFile(destination), QByteArray("new"));
    }
    EXPECT_EQ(readFile(target), QByteArray("the link target"));
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md"), QStringLiteral("c.md"),
                                               QStringLiteral("target.txt")}));
}

TEST(FileReplacement, NewFilesFollowTheUmaskLikeAnyDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t previous = ::umask(022);
    FileReplacement::writeFile(dir.filePath(QStringLiteral("note.txt")), "x");
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("note.txt"))).constData(), &st), 0);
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
                                                  writeFile(folder + QStringLiteral("/TXT.rtf"), "partial");
                                                  throw std::runtime_error("fill failed");
                                              }),
                 std::runtime_error);
    EXPECT_EQ(readFile(destination), QByteArray("earlier file"));
    EXPECT_EQ(treeOf(dir.path()), QStringList{QStringLiteral("Note.rtfd")});

    FileReplacement::writeFolder(destination, [](const QString &folder) { writeFile(folder + QStringLiteral("/TXT.rtf"), "one"); });
    EXPECT_EQ(readFile(destination + QStringLiteral("/TXT.rtf")), QByteArray("one"));
    // A second export onto the package replaces it as a whole.
    FileReplacement::writeFolder(destination, [](const QString &folder) { writeFile(folder + QStringLiteral("/other"), "two"); });
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("Note.rtfd"), QStringLiteral("Note.rtfd/other")}));
}

TEST(FileReplacement, MissingFolderIsAClearError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    try {
        FileReplacement::writeFile(dir.filePath(QStringLiteral("missing/note.md")), "x");
        FAIL() << "wrote into a missing folder";
    } catch (const Error &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("Quillnest.File"));
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_TRUE(treeOf(dir.path()).isEmpty());
}
