// A first upload of a large library over the loopback backend, timed on the interface thread: the
// longest stretch of that thread's own work between two turns of its event loop stays short, and
// grows with the library no faster than the library does.
#include "InterfaceAnswers.h"
#include "SyncTestSupport.h"

#include <algorithm>

using namespace SyncTesting;

namespace {

class CloudSyncResponsiveness : public CloudSyncTest {
protected:
    // The interface thread's work while a first upload of `notes` notes runs: its longest stretch
    // between two turns of its event loop, and all of it.
    Answers::Gaps firstUpload(int notes, int round)
    {
        Side side;
        side.fixture.nextID = 100000 * round;
        email = newEmail(QStringLiteral("large%1").arg(round));
        QList<Note> list;
        list.reserve(notes);
        for (int i = 0; i < notes; ++i)
            list.append(side.fixture.note(QStringLiteral("note %1 with a few words of text").arg(i), 10));
        open(side, side.fixture.library({side.fixture.space("Home", list)}));
        signIn(side);
        Answers answers;
        await(side.controller->enableSync());
        const Answers::Gaps cost = answers.gaps(QStringLiteral("the interface thread, %1 notes").arg(notes).toUtf8().constData());
        EXPECT_TRUE(side.controller->syncEnabled());
        EXPECT_FALSE(side.syncLine().has_value()) << side.syncLine()->toStdString();
        EXPECT_EQ(side.controller->checkpoint()->records.size(), notes + 1);  // and the space
        return cost;
    }
};

TEST_F(CloudSyncResponsiveness, AFirstUploadOfALargeLibraryNeverHoldsTheInterfaceThreadLong)
{
    // The smaller upload runs before and after the larger one, so that a machine whose load changes
    // meanwhile weighs on both sides of the comparison.
    const Answers::Gaps before = firstUpload(10000, 1);
    const Answers::Gaps large = firstUpload(30000, 2);
    const Answers::Gaps after = firstUpload(10000, 3);
    const qint64 smallLongest = std::max(before.longestWork, after.longestWork);
    const qint64 smallTotal = std::max(before.totalWork, after.totalWork);
    EXPECT_LE(smallLongest, 100);
    EXPECT_LE(large.longestWork, 100);
    // Three times the notes cost the thread about three times the work; a cost that grows with the
    // square of the notes (each write compared with every write before it) costs nine times. The bound
    // lies between: a loaded machine makes the same work cost a thread more processor time when it
    // shares the caches with more (the bench prints the ratio).
    EXPECT_LE(large.totalWork, 6 * smallTotal);
}

}  // namespace
