// Whole cloud sync passes against a loopback server that answers as the backend does, which runs on a
// thread of its own so that its work is not counted as the interface thread's.
//
// 1. A first upload of 10,000 and of 30,000 small notes, each on a fresh library: the interface
//    thread's longest stretch of its own work between two answers (target <= 100 ms), and the whole
//    pass's time, whose growth from 10,000 to 30,000 notes is printed against linear growth (3.0x;
//    target <= 1.33 of it).
//    The same stretch during a new computer's first pull of 30,000 notes, applied, and applied with
//    every note written back; and of 40,000 notes with none, 10 % and all of them in a form this
//    version cannot read, and with 10,000 of them naming an object storage does not hold (target
//    <= 100 ms each).
// 2. For every shape of reply that costs a pass its memory, the peak growth of a whole pass, measured in
//    a child process (cloud_pass_runner), against the reply it read (target <= 3x); for a first upload
//    to an empty cloud, against the replies of its writes, which hold what it sent.
//
// Usage: cloud_pass_bench [reply MiB, default 32] [shape]. About a minute and a half. Given the name of
// a shape (or a part of it), only that shape's pass is measured.
#include "InterfaceAnswers.h"
#include "PassShapes.h"
#include "StoreTestSupport.h"

#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <exception>

using namespace Inkbay;
using namespace ReplyTesting;

namespace {

struct UploadCost {
    qint64 longestWorkMs = -1;
    qint64 passMs = -1;
};

// One pass of a library of `notes` small notes against a cloud that answers "cloud_read" with
// `reply`; `expected` is how many records the checkpoint must hold after it.
UploadCost interfacePass(const QByteArray &reply, int notes, qsizetype expected, const char *what)
{
    QThread serverThread;
    serverThread.start();
    QObject onServerThread;
    onServerThread.moveToThread(&serverThread);
    std::unique_ptr<ReplyServer> server;
    QUrl project;
    QMetaObject::invokeMethod(&onServerThread, [&] {
        server = std::make_unique<ReplyServer>(reply);
        server->storeWrites();
        if (server->listen(QHostAddress::LocalHost))
            project = server->url();
    }, Qt::BlockingQueuedConnection);
    const auto stopServer = qScopeGuard([&] {
        QMetaObject::invokeMethod(&onServerThread, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });
    if (project.isEmpty())
        throw std::runtime_error("no loopback port");

    StoreTest::StoreFixture fixture;
    Space home = fixture.space(QStringLiteral("Home"));
    for (int i = 0; i < notes; ++i)
        home.notes.append(fixture.note(QStringLiteral("note %1 with a few words of text").arg(i), 10));
    auto store = fixture.open(fixture.library({home}));
    auto service = std::shared_ptr<CloudService>(signedInService(project));
    CloudCheckpoint checkpoint;
    checkpoint.userID = await(service->currentSession()).user.id;
    checkpoint.projectURL = project;
    checkpoint.pulledRevision = 0;
    CloudCheckpointFile::write(QDir(fixture.folder()).filePath(CloudSyncRules::checkpointFileName), checkpoint);
    fixture.defaults->setBool(CloudSyncRules::syncEnabledKey, true);
    CloudSyncController controller(*store, *fixture.defaults, CloudConfiguration{project, QStringLiteral("key")}, service);
    await(ended(controller.restore()));
    if (!controller.isSignedIn() || !controller.syncEnabled())
        throw std::runtime_error("not signed in and syncing");

    UploadCost cost;
    Answers answers;
    QElapsedTimer pass;
    pass.start();
    await(ended(controller.syncNow()));
    cost.passMs = pass.elapsed();
    cost.longestWorkMs = answers.gaps(what).longestWork;
    if (const auto line = controller.feedback(CloudFeedbackScope::sync); line && line->tone == FeedbackTone::error)
        throw std::runtime_error(line->message.toStdString());
    if (!controller.checkpoint() || (expected >= 0 && controller.checkpoint()->records.size() != expected))
        throw std::runtime_error("not every note was taken in or written");
    return cost;
}

// One first upload of `notes` small notes from a fresh library to an empty cloud.
UploadCost firstUpload(int notes)
{
    return interfacePass("[{\"version\":0,\"records\":[]}]", notes, notes + 1, "the first upload");
}

// A new computer's first pull of `notes` notes, which the pass applies; with `writtenBack`, notes
// whose places the applied library closes up, so that the pass writes every one of them back.
UploadCost pullOf(int notes, bool writtenBack)
{
    Space home;
    home.id = PassShapes::spaceID();
    home.name = QStringLiteral("Home");
    CloudRecord space = CloudRecord::make(CloudRecordKind::space, PassShapes::spaceID(), CloudSpacePayload{home, 0});
    space.revision = 1;
    QByteArray reply = "[{\"version\":1048576,\"records\":[" + space.toCloudJSON().text();
    for (int index = 0; index < notes; ++index)
        reply += ',' + PassShapes::noteRecordWith(index, QStringLiteral("note %1 with a few words of text").arg(index), {},
                                                  writtenBack ? 2 * qint64(index) + 1 : index);
    reply += "]}]";
    // The records of the pull and of the fresh library's own space.
    return interfacePass(reply, 0, notes + 2, writtenBack ? "a pull written back" : "a pull");
}

// A new computer's first pull of `notes` notes of which `passedOver` are in a form this version cannot
// read (a member of another type) and `held` name a rich text object storage does not hold.
UploadCost pullSorting(int notes, int passedOver, int held)
{
    Space home;
    home.id = PassShapes::spaceID();
    home.name = QStringLiteral("Home");
    CloudRecord space = CloudRecord::make(CloudRecordKind::space, PassShapes::spaceID(), CloudSpacePayload{home, 0});
    space.revision = 1;
    const QString user = QStringLiteral("6f1f3f0e-8a4c-4c1e-9a57-3c2b2f7d9e10/");
    QByteArray reply = "[{\"version\":1048576,\"records\":[" + space.toCloudJSON().text();
    for (int index = 0; index < notes; ++index) {
        QByteArray extra;
        if (index < passedOver)
            extra = ",\"position\":\"first\"";
        else if (index < passedOver + held)
            extra = ",\"richTextObject\":\""
                    + (user + QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(index), QCryptographicHash::Sha256).toHex()))
                          .toUtf8()
                    + '"';
        reply += ',' + PassShapes::noteRecordWith(index, QStringLiteral("note %1 with a few words of text").arg(index), extra);
    }
    reply += "]}]";
    return interfacePass(reply, 0, -1, "a pull sorted out");
}

const char *verdict(bool within) { return within ? "ok" : "OVER"; }

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 replyBytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 32) << 20;
    const QByteArray onlyShape = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    bool within = true;
    try {
        if (onlyShape.isEmpty()) {
        std::printf("First upload to an empty cloud, small notes:\n");
        const UploadCost small = firstUpload(10000);
        const UploadCost large = firstUpload(30000);
        for (const auto &[notes, cost] : {std::pair{10000, small}, std::pair{30000, large}}) {
            const bool ok = cost.longestWorkMs <= 100;
            within = within && ok;
            std::printf("  %d notes: interface thread's longest own work %lld ms (target <= 100 ms) %s; pass %lld ms\n", notes,
                        static_cast<long long>(cost.longestWorkMs), verdict(ok), static_cast<long long>(cost.passMs));
        }
        std::printf("A new computer's first pull of 30,000 notes:\n");
        for (const bool writtenBack : {false, true}) {
            const UploadCost cost = pullOf(30000, writtenBack);
            const bool ok = cost.longestWorkMs <= 100;
            within = within && ok;
            std::printf("  %s: interface thread's longest own work %lld ms (target <= 100 ms) %s; pass %lld ms\n",
                        writtenBack ? "every note written back" : "applied", static_cast<long long>(cost.longestWorkMs),
                        verdict(ok), static_cast<long long>(cost.passMs));
        }
        std::printf("A new computer's first pull of 40,000 notes, some passed over or held back:\n");
        struct Sorting {
            const char *name;
            int passedOver;
            int held;
        };
        for (const Sorting &row : {Sorting{"none passed over", 0, 0}, Sorting{"10% passed over", 4000, 0},
                                   Sorting{"all passed over", 40000, 0}, Sorting{"10,000 held back", 0, 10000}}) {
            const UploadCost cost = pullSorting(40000, row.passedOver, row.held);
            const bool ok = cost.longestWorkMs <= 100;
            within = within && ok;
            std::printf("  40,000 notes, %s: interface thread's longest own work %lld ms (target <= 100 ms) %s; pass %lld ms\n",
                        row.name, static_cast<long long>(cost.longestWorkMs), verdict(ok), static_cast<long long>(cost.passMs));
        }
        const double growth = double(large.passMs) / double(std::max<qint64>(small.passMs, 1));
        const bool linear = growth / 3.0 <= 1.33;
        within = within && linear;
        std::printf("  growth 10,000 -> 30,000 notes: %.2fx, %.2f of linear (3.0x)  (target <= 1.33) %s\n", growth, growth / 3.0,
                    verdict(linear));
        }

        std::printf("A whole pass's peak growth against its reply, by shape:\n");
        for (const PassShapes::PassRow &row : PassShapes::passRows) {
            if (!QByteArray(row.name).contains(onlyShape))
                continue;
            const PassShapes::PassCost cost = PassShapes::measurePass(QStringLiteral(PASS_RUNNER), row.shape, replyBytes);
            if (!cost.failure.isEmpty())
                throw std::runtime_error(cost.failure.toStdString());
            const bool ok = cost.ratio() <= 3.0;
            within = within && ok;
            std::printf("  %-40s reply %4lld MiB, %7lld records: peak %5lld MiB  %5.2fx  (target <= 3x) %s\n", row.name,
                        static_cast<long long>(cost.replyBytes >> 20), static_cast<long long>(cost.records),
                        static_cast<long long>(cost.firstPeakGrowth() >> 20), cost.ratio(), verdict(ok));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return within ? 0 : 1;
}
