/*
 * Exercises two guards on real files: a private folder for the program's temporary files, and a
 * reader for files that come from outside. The folder tests check the modes and names of what is
 * made, then put links, open modes and other users' links in the way and expect a refusal that
 * leaves nothing behind them. The reader test runs each read on a thread of its own with a time
 * limit, so that a read that blocks shows up as a failure. Each test works in temporary
 * directories of its own.
 */
#include "Inkbay/Platform/OutsideFile.h"
#include "Inkbay/Platform/PrivateTempFolder.h"
#include "TableRows.h"
#include "LinkedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Inkbay;

// Gives the permission bits of the path itself, since lstat does not follow a link. If lstat
// fails, the zeroed struct gives mode 0, which matches none of the modes expected below, so the
// comparison fails as well.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 0777;
}

TEST(PrivateTempFolder, MakesAPrivateFolderAndPrivateFilesWithUniqueNames)
{
    QTemporaryDir parent;
    const auto folder = PrivateTempFolder::open(parent.path(), QStringLiteral("inkbay-test"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(modeOf(folder->path()), 0700u);
    // Both writes ask for the same subfolder and the same ending, so they can only stay apart if
    // each file gets a name of its own.
    const auto first = folder->writeFile(QStringLiteral("Inkbay Preview"), QStringLiteral("png"), "one");
    const auto second = folder->writeFile(QStringLiteral("Inkbay Preview"), QStringLiteral("png"), "two");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->endsWith(QLatin1String(".png")));
    EXPECT_EQ(modeOf(*first), 0600u);
    // The subfolder that holds the files has to be as private as the folder above it.
    EXPECT_EQ(modeOf(QFileInfo(*first).path()), 0700u);
    QFile file(*second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("two"));
    // Nothing half-written is left beside them.
    EXPECT_EQ(QDir(QFileInfo(*first).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Cleaning removes the folder itself, not just its contents.
    folder->clean();
    EXPECT_FALSE(QFileInfo::exists(folder->path()));
}

// Each row puts something unsuitable where the folder would go, and opening must then fail and
// give a reason.
TEST(PrivateTempFolder, RefusesALinkOrAFolderOthersCanEnter)
{
    struct Case {
        const char *name;
        std::function<void(const QString &parent, const QString &path)> prepare;
    };
    const QList<Case> cases{
        {"symbolic link to a folder", [](const QString &parent, const QString &path) {
             // The link's target is the user's own and has mode 0700, so nothing but the link
             // itself can cause the refusal.
             QDir(parent).mkdir(QStringLiteral("elsewhere"));
             ::chmod(QFile::encodeName(parent + QStringLiteral("/elsewhere")).constData(), 0700);
             ASSERT_EQ(::symlink(QFile::encodeName(parent + QStringLiteral("/elsewhere")).constData(), QFile::encodeName(path).constData()), 0);
         }},
        {"folder open to the group", [](const QString &, const QString &path) {
             // The umask cuts the mode passed to mkdir; with 022, 0770 would become 0750. The
             // chmod that follows sets the exact bits.
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0770), 0);
             ::chmod(QFile::encodeName(path).constData(), 0770);
         }},
        {"folder open to everyone", [](const QString &, const QString &path) {
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
             ::chmod(QFile::encodeName(path).constData(), 0777);
         }},
        {"a file in its place", [](const QString &, const QString &path) {
             // The file is closed when the lambda ends, which leaves an empty regular file at the
             // path.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new parent for each row keeps what an earlier row prepared out of the next one.
        QTemporaryDir parent;
        // This must be the parent plus the very name passed to open below, or the prepared
        // obstacle would not be in the way.
        const QString path = parent.path() + QStringLiteral("/inkbay-test");
        // A failed ASSERT inside prepare leaves only that lambda. The failure is recorded, but the
        // checks below still run.
        c.prepare(parent.path(), path);
        QString error;
        EXPECT_FALSE(PrivateTempFolder::open(parent.path(), QStringLiteral("inkbay-test"), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PrivateTempFolder, ChecksTheFolderAgainBeforeEveryWrite)
{
    QTemporaryDir parent;
    // The folder is in order when opened and is changed only afterwards, so the refusals below
    // must come from checks made at the time of writing.
    const auto folder = PrivateTempFolder::open(parent.path(), QStringLiteral("inkbay-test"));
    ASSERT_TRUE(folder);
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    EXPECT_FALSE(folder->writeFile(QStringLiteral("Inkbay Preview"), QStringLiteral("png"), "x"));
    ::chmod(QFile::encodeName(folder->path()).constData(), 0700);
    // A subfolder replaced by a link is refused too.
    QDir(parent.path()).mkdir(QStringLiteral("target"));
    ::chmod(QFile::encodeName(parent.path() + QStringLiteral("/target")).constData(), 0700);
    // symlink fails if the name is already taken, so this also shows that the refused write above
    // left no subfolder behind. The mode is back to 0700 by now, which leaves the link as the
    // reason for the next refusal.
    ASSERT_EQ(::symlink(QFile::encodeName(parent.path() + QStringLiteral("/target")).constData(),
                        QFile::encodeName(folder->path() + QStringLiteral("/Inkbay Preview")).constData()), 0);
    EXPECT_FALSE(folder->writeFile(QStringLiteral("Inkbay Preview"), QStringLiteral("png"), "x"));
    // Looks behind the link: a refusal must also mean that no file reached the target.
    EXPECT_TRUE(QDir(parent.path() + QStringLiteral("/target")).isEmpty());
    // Names that would leave the folder are refused.
    EXPECT_FALSE(folder->writeFile(QStringLiteral("../escape"), QStringLiteral("png"), "x"));
    EXPECT_FALSE(folder->writeFile(QStringLiteral("Inkbay Preview"), QStringLiteral("/x"), "x"));
}

// The cache folder that holds the program's temporary folder is judged as every folder of the
// program's: behind another user's link nothing is made and there is no folder; the user's own link
// is followed.
TEST(PrivateTempFolder, TheCacheFolderBehindAnotherUsersLinkIsRefusedAndTheUsersOwnLinkFollowed)
{
    if (const auto why = whyNoOtherUsersLink())
        GTEST_SKIP() << *why;
    // Both rounds use the same layout and the same call, so the different outcome comes from who
    // owns the link and its target, and from the target's mode.
    for (const bool theirs : {true, false}) {
        const char *name = theirs ? "another user's link" : "the user's own link";
        QTemporaryDir dir;
        const auto folder = linkedFolder(dir, QStringLiteral("cache"), theirs);
        ASSERT_TRUE(folder) << name;
        const QString &target = folder->target, &link = folder->link;
        // deeper does not exist yet, so it could only be made by going through the link.
        const QString parent = PrivateTempFolder::defaultParent(QString(), QDir(link).filePath(QStringLiteral("deeper")));
        if (theirs) {
            // An empty path is how the refusal is reported here.
            EXPECT_TRUE(parent.isEmpty()) << name << ": " << parent.toStdString();
            EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) << name;
        } else {
            // The path returned names the link's target, not the link.
            EXPECT_EQ(parent, QDir(target).filePath(QStringLiteral("deeper"))) << name;
            EXPECT_TRUE(QFileInfo(QDir(target).filePath(QStringLiteral("deeper"))).isDir()) << name;
        }
    }
}

TEST(OutsideFile, ReadsOnlyRegularFilesUnderTheCapWithoutBlocking)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.png"));
    const QString big = dir.filePath(QStringLiteral("big.png"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    {
        // The block closes both files at its end, so their contents are written out before
        // anything reads them.
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        QFile large(big);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        // 1000 bytes is well over the cap of 100 used below, while the small file has 10.
        ASSERT_TRUE(large.resize(1000));
    }
    // Opening a pipe to read normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        std::optional<QByteArray> expected;
    };
    // /dev/zero never ends and reports a size of 0, so comparing sizes alone would let it through.
    // The folder and the missing file must give no result either.
    const QList<Case> cases{
        {small, QByteArray("0123456789")},
        {big, std::nullopt},
        {fifo, std::nullopt},
        {QStringLiteral("/dev/zero"), std::nullopt},
        {dir.path(), std::nullopt},
        {dir.filePath(QStringLiteral("missing.png")), std::nullopt},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.path.toStdString());
        // A read that blocked would never finish; the test gives it a generous while.
        auto result = std::async(std::launch::async, [&] { return OutsideFile::readRegularFile(c.path, 100); });
        // The launch policy matters: a deferred task would make wait_for answer deferred and never
        // ready. When the time runs out, the ASSERT leaves the lambda before get, which would wait
        // without a limit.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.expected);
    });
}

}  // namespace
