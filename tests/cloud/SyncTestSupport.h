#pragma once
// Two or more libraries on separate "computers", signed in as the same user against the loopback backend.
#include "BackendTestSupport.h"
#include "StoreTestSupport.h"

#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"
#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace BackendTesting;

namespace SyncTesting {


// A service that passes everything on and can spoil downloads and write replies.
class SpoilingService final : public CloudService {
public:
    explicit SpoilingService(std::shared_ptr<CloudService> inner) : inner(std::move(inner)) {}
    QCoro::Task<> sendCode(QString email) override { return inner->sendCode(email); }
    QCoro::Task<BackendSession> exchangeSignInURL(QUrl url) override { return inner->exchangeSignInURL(url); }
    QCoro::Task<BackendSession> currentSession() override { return inner->currentSession(); }
    std::optional<BackendUser> currentUser() const override { return inner->currentUser(); }
    QCoro::Task<> signOut() override { return inner->signOut(); }
    QCoro::Task<CloudRead> readRecords(qint64 after, SyncCancellation c = {}) override { return inner->readRecords(after, c); }
    QCoro::Task<QList<CloudRecord>> writeRecords(QList<CloudWrite> w, SyncCancellation c = {}) override
    {
        if (beforeWrite)
            co_await beforeWrite();
        QList<CloudRecord> stored = co_await inner->writeRecords(w, c);
        if (alterWriteReply)
            alterWriteReply(stored);
        co_return stored;
    }
    QCoro::Task<> upload(QString path, QByteArray data, SyncCancellation c = {}) override { return inner->upload(path, data, c); }
    QCoro::Task<QByteArray> download(QString path, SyncCancellation c = {}) override
    {
        ++downloads;
        QByteArray bytes = co_await inner->download(path, c);
        if (spoil)
            bytes.append('!');
        co_return bytes;
    }
    std::shared_ptr<CloudService> inner;
    bool spoil = false;
    int downloads = 0;
    std::function<void(QList<CloudRecord> &)> alterWriteReply;  // a server that answers "cloud_write" wrongly
    std::function<QCoro::Task<>()> beforeWrite;                   // another computer's turn just before a write
};

struct Side {
    StoreTest::StoreFixture fixture;
    std::unique_ptr<NoteStore> store;
    std::shared_ptr<MemorySessionStore> sessions = std::make_shared<MemorySessionStore>();
    std::shared_ptr<SpoilingService> service;
    CloudSyncController *controller = nullptr;
    int passes = 0;
    std::function<void(int)> onCapture;  // runs while a pass captures its first (1) or second (2) library

    const Library &library() const { return store->library(); }
    const Note *note(const QString &text) const
    {
        for (const Space &s : library().spaces)
            for (const Note &n : s.notes)
                if (n.text == text)
                    return &n;
        return nullptr;
    }
    QStringList noteTexts() const
    {
        QStringList out;
        for (const Space &s : library().spaces)
            for (const Note &n : s.notes)
                out << n.text;
        out.sort();
        return out;
    }
    std::optional<QString> syncLine() const
    {
        const auto f = controller->feedback(CloudFeedbackScope::sync);
        return f ? std::optional<QString>(f->message) : std::nullopt;
    }
};

inline Note richNote(StoreTest::StoreFixture &f, const QString &text, const QByteArray &image = {})
{
    Note n = f.note(text, 10);
    n.richText = RichText::writeRtfd(RichText::AttributedString(text));
    if (!image.isEmpty())
        n.imageOriginals.insert(QStringLiteral("img"), image);
    return n;
}

inline void edit(Side &side, const QUuid &id, const QString &text)
{
    side.store->updateNote(id, RichText::AttributedString(text), {});
    side.store->saveNow();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes one record as its JSON text through "cloud_write", as any client of the account could.
inline int storeRawRecord(const QUrl &project, const QString &key, const BackendSession &session, const QByteArray &record)
{
    QNetworkAccessManager network;
    QUrl url = project;
    url.setPath(QStringLiteral("/rest/v1/rpc/cloud_write"));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, "{\"p_records\":[" + record + "]}");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// Stores over a note's record a version this version cannot read (a number no double holds), as
// another client of the account could.
inline bool storeUnreadableOver(Side &side, const QUuid &id, const QUrl &project, const QString &key, const BackendSession &session)
{
    const CloudRead stored = await(side.service->inner->readRecords(0));
    const auto record = std::find_if(stored.records.cbegin(), stored.records.cend(),
                                     [&](const CloudRecord &r) { return r.id() == uuidLowerText(id); });
    return record != stored.records.cend()
           && storeRawRecord(project, key, session,
                             R"({"kind":"note","id":")" + record->id().toLatin1() + R"(","expected_revision":)"
                                 + QByteArray::number(record->revision)
                                 + R"(,"deleted":false,"payload":{"text":"odd","x":1e400}})")
                  == 200;
}

class CloudSyncTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        timers = std::make_shared<FakeScheduler>();
        configuration = CloudConfiguration{standIn->baseUrl(), standIn->publishableKey()};
        email = newEmail(QStringLiteral("sync"));
        b.fixture.nextID = 50000;  // the two libraries never invent the same identifier
    }

    void open(Side &side, const Library &library)
    {
        side.store = side.fixture.open(library);
        attach(side);
    }

    void attach(Side &side)
    {
        side.service =
            std::make_shared<SpoilingService>(std::shared_ptr<CloudService>(makeService(side.sessions, serviceOptions)));
        side.store->setCloudControllerFactory([this, &side](NoteStore &store) {
            CloudSyncController::Options options;
            options.timers = timers;
            options.captureStarted = [&side](int which) {
                if (side.onCapture)
                    side.onCapture(which);
            };
            return std::make_unique<CloudSyncController>(store, store.defaults(), configuration, side.service,
                                                         [this] { return requestNow; }, options);
        });
        side.controller = static_cast<CloudSyncController *>(side.store->cloudSyncController());
        QObject::connect(side.controller, &CloudSyncController::passEnded, [&side] { ++side.passes; });
    }

    // Two fresh libraries of a fresh user, both syncing: `a` with the notes "one" and "two" in "Home",
    // `b` with an empty "Other". Each round draws its identifiers from ranges of its own.
    std::pair<Note, Note> startPair(Side &a, Side &b, int round, const QString &emailName)
    {
        a.fixture.nextID = 1000 * round;
        b.fixture.nextID = 50000 + 1000 * round;
        email = newEmail(emailName);
        const Note one = richNote(a.fixture, "one"), two = richNote(a.fixture, "two");
        open(a, a.fixture.library({a.fixture.space("Home", {one, two})}));
        open(b, b.fixture.library({b.fixture.space("Other")}));
        join(a);
        join(b);
        return {one, two};
    }

    // Quits and starts again over the same folder: a new store and controller, nothing started yet.
    void relaunch(Side &side)
    {
        side.store.reset();
        side.passes = 0;
        side.store = std::make_unique<NoteStore>(side.fixture.folder(), *side.fixture.defaults, false, 0x1000000,
                                                 0x1800000, side.fixture.environment());
        timers = std::make_shared<FakeScheduler>();  // the old controller's waits went with it
        attach(side);
    }

    void signIn(Side &side)
    {
        await(side.controller->sendCode(QStringLiteral("  ") + email.toUpper()));
        ASSERT_TRUE(side.controller->codeSent());
        const auto link = standIn->latestLink(email);
        ASSERT_TRUE(link.has_value());
        await(side.controller->handleSignInURL(follow(*link).toString(QUrl::FullyEncoded)));
        ASSERT_TRUE(side.controller->isSignedIn()) << side.controller->feedback(CloudFeedbackScope::profile)->message.toStdString();
    }

    // Signs in and enables sync, which runs the first pass at once.
    void join(Side &side)
    {
        signIn(side);
        await(side.controller->enableSync());
        ASSERT_TRUE(side.controller->syncEnabled());
        ASSERT_FALSE(side.syncLine().has_value()) << side.syncLine()->toStdString();
    }

    void sync(Side &side)
    {
        const int before = side.passes;
        await(side.controller->syncNow());
        ASSERT_EQ(side.passes, before + 1);
    }

    // The delays still waiting, counted from now: how many there are, and the first of them.
    void expectPending(std::initializer_list<qint64> delays)
    {
        EXPECT_EQ(timers->pendingCount(), int(delays.size()));
        EXPECT_EQ(timers->msUntilNext(), delays.size() ? *std::min_element(delays.begin(), delays.end()) : -1);
    }

    // Lets everything already due run (a wait that ended resumes on the next turn of the event loop)
    // without letting time pass, so a pass that is not due cannot start.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    void waitForPasses(Side &side, int count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return side.passes >= count && !side.controller->isSyncing(); }, 20000))
            << side.passes << " of " << count;
    }

    std::shared_ptr<FakeScheduler> timers;
    SupabaseCloudService::Options serviceOptions;  // of the services libraries opened from now on use
    CloudConfiguration configuration;
    QString email;
    Timestamp requestNow{1000};
    Side a, b;
};

}  // namespace SyncTesting
