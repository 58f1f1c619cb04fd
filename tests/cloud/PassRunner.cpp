// Runs whole sync passes of a library against the loopback server named on the command line, which
// answers "cloud_read" with the notes of one space, and prints what memory they took: the notes the
// library holds after the first pass, then for each of two passes the resident size before it, its
// peak during it and the resident size after it, all in bytes. The library starts with that space and
// no notes, so the first pass takes every note in and writes nothing; the second finds nothing new.
// Given a count and a size, the space starts with that many notes of about that many bytes of text
// each instead, so that a pass against an empty cloud writes every note.
// Run as a child process so that nothing else of a test run counts in the peak.
#include "ReplyTestSupport.h"
#include "StoreTestSupport.h"

#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <exception>

using namespace Inkbay;
using namespace ReplyTesting;

namespace {

int noteCount(const Library &library)
{
    int count = 0;
    for (const Space &space : library.spaces)
        count += int(space.notes.size());
    return count;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s <loopback project URL> <space id> [<local notes> <text bytes>]\n", argv[0]);
        return 2;
    }
    const QUrl project(QString::fromLocal8Bit(argv[1]));
    try {
        StoreTest::StoreFixture fixture;
        Space home = fixture.space(QStringLiteral("Home"));
        home.id = QUuid::fromString(QString::fromLocal8Bit(argv[2]));
        if (argc == 5) {
            const int count = QByteArray(argv[3]).toInt();
            const qsizetype textBytes = QByteArray(argv[4]).toLongLong();
            QString words;
            for (int i = 0; words.size() < textBytes; ++i)
                words += QStringLiteral("word%1 ").arg(i * 7919 % 1000);
            for (int i = 0; i < count; ++i)
                home.notes.append(fixture.note(QStringLiteral("note %1 ").arg(i) + words));
        }
        auto store = fixture.open(fixture.library({home}));
        auto service = std::shared_ptr<CloudService>(signedInService(project));
        const QUuid user = await(service->currentSession()).user.id;

        CloudCheckpoint checkpoint;
        checkpoint.userID = user;
        checkpoint.projectURL = project;
        checkpoint.pulledRevision = 0;
        CloudCheckpointFile::write(QDir(fixture.folder()).filePath(CloudSyncRules::checkpointFileName), checkpoint);
        fixture.defaults->setBool(CloudSyncRules::syncEnabledKey, true);

        CloudSyncController controller(*store, *fixture.defaults, CloudConfiguration{project, QStringLiteral("key")},
                                       service);
        await(ended(controller.restore()));
        if (!controller.isSignedIn() || !controller.syncEnabled()) {
            std::fprintf(stderr, "failed: not signed in and syncing\n");
            return 1;
        }
        QList<qint64> measured;
        for (int pass = 0; pass < 2; ++pass) {
            if (!resetPeak())
                return 3;
            measured << statusBytes("VmRSS");
            await(ended(controller.syncNow()));
            measured << statusBytes("VmHWM") << statusBytes("VmRSS");
            if (const auto line = controller.feedback(CloudFeedbackScope::sync); line && line->tone == FeedbackTone::error) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(line->message));
                return 1;
            }
        }
        std::printf("%d", noteCount(store->library()));
        for (const qint64 bytes : measured)
            std::printf(" %lld", bytes);
        std::printf("\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
