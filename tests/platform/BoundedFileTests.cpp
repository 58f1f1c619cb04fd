/*
 * Checks that files are read only up to a size cap, and that whatever is not a plain file is
 * refused with a stated reason instead of blocking the reader. Each test builds its files in a
 * temporary folder of its own, then compares the bytes or the failure that comes back. Reads that
 * might never end run under a time limit, so a hang shows up as a failed test.
 */
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"

#include "../common/HostileFiles.h"
#include "TableRows.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

TEST(BoundedFile, ReadsOnlyRegularFilesUpToTheCapAndNamesTheFileInEachFailure)
{
    QTemporaryDir dir;
    const qint64 cap = 100;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(HostileFiles::write(at("small"), "0123456789"));
    ASSERT_TRUE(HostileFiles::sparse(at("exactly"), cap));
    // At 101 bytes this is the smallest size refused, while "exactly" at 100 is still read: the
    // cap is inclusive.
    ASSERT_TRUE(HostileFiles::sparse(at("over"), cap + 1));
    ASSERT_TRUE(HostileFiles::fifo(at("fifo")));
    ASSERT_TRUE(HostileFiles::linkToDevZero(at("zero")));
    ASSERT_TRUE(QFile::link(at("small"), at("link")));
    // Nothing is ever made at "nowhere", so the link itself exists but its target does not, and
    // the read has to answer as for a missing file.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));

    struct Case {
        const char *name;
        std::optional<qint64> size;  // of the bytes read, none for a failure
        // Rows that expect bytes leave this at its default, which is never compared because they
        // return first.
        BoundedFile::Problem problem = BoundedFile::Problem::unreadable;
    };
    using P = BoundedFile::Problem;
    const Case cases[] = {
        {"small", 10},
        {"exactly", cap},
        {"link", 10},  // a link to a regular file is followed
        {"over", std::nullopt, P::tooLarge},
        {"fifo", std::nullopt, P::notRegular},
        {"zero", std::nullopt, P::notRegular},
        {"dangling", std::nullopt, P::missing},
        {"missing", std::nullopt, P::missing},
        {".", std::nullopt, P::notRegular},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const QString path = c.name == std::string(".") ? dir.path() : at(c.name);
        BoundedFile::Result result;
        // Opening a FIFO that has no writer normally blocks, and /dev/zero never reaches an end,
        // so a plain read to the end could hang here.
        HostileFiles::mustEndWithin(20, c.name, [&] { result = BoundedFile::read(path, cap); });
        if (c.size) {
            ASSERT_TRUE(result.bytes);
            EXPECT_EQ(result.bytes->size(), *c.size);
            EXPECT_FALSE(result.failure);
            // Leaves this row's lambda only; the checks below are for rows that expect a failure.
            return;
        }
        ASSERT_FALSE(result.bytes);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->problem, c.problem);
        EXPECT_TRUE(result.failure->description.contains(path)) << result.failure->description.toStdString();
        EXPECT_THROW(BoundedFile::readOrThrow(path, cap), Error);
    });
}

TEST(BoundedFile, TheTailOfALargeFileAndNothingOfAFifo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    ASSERT_TRUE(HostileFiles::write(path, "first line\nsecond line\n"));
    // The first line takes 11 bytes and the second 12, so the last 12 bytes start at offset 11,
    // just where the second line begins. That still counts as starting mid-file.
    const auto tail = BoundedFile::readTail(path, 12);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->bytes, QByteArray("second line\n"));
    EXPECT_TRUE(tail->startsMidFile);
    // The file has 23 bytes, fewer than the 1000 asked for, so the tail starts at the file's first
    // byte.
    const auto whole = BoundedFile::readTail(path, 1000);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->startsMidFile);

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(HostileFiles::fifo(fifo));
    HostileFiles::mustEndWithin(20, "the tail of a FIFO", [&] { EXPECT_FALSE(BoundedFile::readTail(fifo, 12)); });
}

}  // namespace
