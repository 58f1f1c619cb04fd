#include "Inkbay/Platform/LibraryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Inkbay;

namespace {

// One program holds a library; any other, in this process or another, is told which process that is
// and gets no lock; the holder's end, however abrupt, frees the library for the next. Taking the lock
// writes the lock file alone, and the folder is made for it when missing.
TEST(LibraryLock, OneHolderNamedToOthersAndFreedWhenItDies)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/Quillnest"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const LibraryLock::Outcome outcome = LibraryLock::take(folder);
        const char held = outcome.lock ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');

    const LibraryLock::Outcome refused = LibraryLock::take(folder);
    EXPECT_FALSE(refused.lock);
    ASSERT_TRUE(refused.holder);
    EXPECT_EQ(refused.holder->processID, holder);
    EXPECT_FALSE(refused.holder->host.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{LibraryLock::fileName});

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    LibraryLock::Outcome mine = LibraryLock::take(folder);
    ASSERT_TRUE(mine.lock) << mine.error.toStdString();
    EXPECT_FALSE(mine.holder);

    // Another opening in this very process is another program's as far as the lock goes.
    const LibraryLock::Outcome again = LibraryLock::take(folder);
    EXPECT_FALSE(again.lock);
    ASSERT_TRUE(again.holder);
    EXPECT_EQ(again.holder->processID, ::getpid());

    mine.lock.reset();
    EXPECT_TRUE(LibraryLock::take(folder).lock);
}

// A link where the lock file belongs is not followed, wherever it leads: nothing is made there.
TEST(LibraryLock, ALinkInPlaceOfTheLockFileIsNotFollowed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillnest"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(LibraryLock::fileName)));
    const LibraryLock::Outcome outcome = LibraryLock::take(folder);
    EXPECT_FALSE(outcome.lock);
    EXPECT_FALSE(outcome.holder);
    EXPECT_TRUE(outcome.error.contains(LibraryLock::fileName)) << outcome.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

}  // namespace
