#include "Inkbay/Cloud/Sync/CloudObjectCache.h"
#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Cloud/Sync/SyncTiming.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::CloudSyncRules;

namespace {
const QUuid user = QUuid::fromString(QStringLiteral("ABCDEF00-1111-4222-8333-444455556666"));
const QString userText = QStringLiteral("abcdef00-1111-4222-8333-444455556666");

CloudWrite write(int n)
{
    CloudWrite w;
    w.kind = QStringLiteral("note");
    w.id = QString::number(n);
    return w;
}

CloudRecord live(const QString &id, const QString &text, qint64 revision = 1)
{
    CloudRecord r;
    r.kind = QStringLiteral("note");
    r.id = id;
    r.revision = revision;
    r.payload = CloudJSON::fromJson(QJsonObject{{QStringLiteral("text"), text}});
    return r;
}
}  // namespace

TEST(SyncRules, WritesGoInBatchesOfAtMost200InOrder)
{
    struct Case {
        int writes;
        QList<int> sizes;
    };
    for (const Case &c : {Case{0, {}}, Case{1, {1}}, Case{200, {200}}, Case{201, {200, 1}}, Case{450, {200, 200, 50}}}) {
        QList<CloudWrite> writes;
        for (int i = 0; i < c.writes; ++i)
            writes.append(write(i));
        const auto cut = batches(writes);
        QList<int> sizes;
        QList<CloudWrite> joined;
        for (const auto &batch : cut) {
            sizes.append(batch.size());
            joined.append(batch);
        }
        EXPECT_EQ(sizes, c.sizes) << c.writes;
        EXPECT_EQ(joined, writes) << c.writes;
    }
}

TEST(SyncRules, ObjectPathsOfTheWrongFormAreRefused)
{
    const QString name = sha256Hex("x");
    EXPECT_EQ(objectName(userText + QLatin1Char('/') + name, user), name);
    EXPECT_EQ(objectName(userText + QStringLiteral("//") + name, user), name);  // empty pieces dropped
    EXPECT_EQ(objectName(userText + QLatin1Char('/') + name.toUpper(), user), name.toUpper());
    const QStringList refused = {
        userText.toUpper() + QLatin1Char('/') + name,
        QStringLiteral("00000000-1111-4222-8333-444455556666/") + name,
        userText + QLatin1Char('/') + name.left(63),
        userText + QLatin1Char('/') + name + QLatin1Char('a'),
        userText + QLatin1Char('/') + name.left(63) + QLatin1Char('g'),
        userText + QLatin1Char('/') + QStringLiteral("../") + name,
        userText,
        QString(),
    };
    for (const QString &path : refused)
        EXPECT_FALSE(objectName(path, user).has_value()) << path.toStdString();
}

TEST(SyncRules, RecordSetsCompareByStateNotRevision)
{
    CloudRecord tombA = CloudRecord::tombstone(QStringLiteral("note"), QStringLiteral("a"), 3);
    CloudRecord tombB = tombA;
    tombB.payload = CloudJSON::fromJson(QJsonObject{{QStringLiteral("x"), 1}});
    EXPECT_TRUE(sameRecords({{"a", live("a", "t", 1)}}, {{"a", live("a", "t", 9)}}));
    EXPECT_FALSE(sameRecords({{"a", live("a", "t")}}, {{"a", live("a", "u")}}));
    EXPECT_TRUE(sameRecords({{"a", tombA}}, {{"a", tombB}}));
    EXPECT_FALSE(sameRecords({{"a", tombA}}, {{"a", live("a", "t")}}));
    EXPECT_FALSE(sameRecords({{"a", live("a", "t")}}, {}));
    EXPECT_EQ(withoutTombstones({{"a", tombA}, {"b", live("b", "t")}}).keys(), QStringList{"b"});
}

TEST(SyncRules, OpenEditorWritesOnlyWhatMeetsNoIncomingChange)
{
    const CloudRecordMap baseline = {{"note:a", live("a", "base")}, {"note:b", live("b", "base")}, {"note:c", live("c", "base")}};
    // a: changed here only; b: changed on both sides; c: changed there only; d: new here.
    const CloudRecordMap local = {{"note:a", live("a", "here")}, {"note:b", live("b", "here")}, {"note:c", live("c", "base")},
                                  {"note:d", live("d", "new")}};
    CloudRecordMap remote = baseline;
    remote.insert("note:b", live("b", "there", 2));
    remote.insert("note:c", live("c", "there", 2));
    const QList<CloudWrite> writes = openEditorWrites(baseline, local, remote);
    QStringList keys;
    for (const CloudWrite &w : writes)
        keys << CloudRecord::keyOf(w.kind, w.id);
    EXPECT_EQ(keys, (QStringList{"note:a", "note:d"}));

    CloudRecordMap acknowledged = remote;
    acknowledged.insert("note:a", live("a", "here", 5));
    const CloudRecordMap next = openEditorBaseline(baseline, writes, acknowledged);
    EXPECT_EQ(next.value("note:a").revision, 5);
    EXPECT_EQ(next.value("note:c"), baseline.value("note:c"));  // the incoming change is not taken in
    EXPECT_FALSE(next.contains("note:d"));  // written but not acknowledged
}

TEST(SyncRules, StatusLinesInOrder)
{
    StatusInputs in;
    EXPECT_EQ(status(in), QStringLiteral("Saved on this computer"));
    in.isEnablingSync = true;
    EXPECT_EQ(status(in), QStringLiteral("Enabling cloud sync…"));
    in.syncEnabled = true;
    EXPECT_EQ(status(in), QStringLiteral("Sign in to resume sync"));
    in.isSignedIn = true;
    EXPECT_EQ(status(in), QStringLiteral("Cloud sync paused · account mismatch"));
    in.accountMatchesLibrary = true;
    in.syncFeedbackTone = FeedbackTone::information;
    EXPECT_EQ(status(in), QStringLiteral("Cloud sync on"));
    in.syncFeedbackTone = FeedbackTone::warning;
    EXPECT_EQ(status(in), QStringLiteral("Saved locally · sync needs attention"));
    in.isSyncing = true;
    EXPECT_EQ(status(in), QStringLiteral("Syncing…"));
}

TEST(SyncRules, FeedbackTexts)
{
    EXPECT_FALSE(conflictCopiesText(0).has_value());
    EXPECT_EQ(conflictCopiesText(2), QStringLiteral("Both versions of 2 conflicting notes were kept."));
    EXPECT_EQ(passFailureText(std::make_exception_ptr(CloudSyncError::invalidData())),
              QStringLiteral("The cloud library could not be read safely. Your local notes have been kept. Your notes remain saved on this computer."));
    EXPECT_EQ(passFailureText(std::make_exception_ptr(std::runtime_error("x"))),
              QStringLiteral("Cloud sync couldn’t finish. Please try again. Your notes remain saved on this computer."));
    EXPECT_EQ(automaticSyncDescription(),
              QStringLiteral("When enabled, saved edits sync after 2 seconds without another save. While the app is running, "
                             "it also checks for cloud changes every 30 seconds."));
}

TEST(SyncRules, EmailAddressesAndResendWait)
{
    EXPECT_EQ(normalisedEmail(QStringLiteral("  Ada.Lovelace@Example.ORG\n")), QStringLiteral("ada.lovelace@example.org"));
    for (const QString &bad : {QStringLiteral("ada@example"), QStringLiteral("@example.org"), QStringLiteral("ada@-example.org"),
                               QStringLiteral("ada@example-.org"), QStringLiteral("adä@example.org"), QStringLiteral("a da@example.org")})
        EXPECT_FALSE(normalisedEmail(bad).has_value()) << bad.toStdString();
    const QString domain = QStringLiteral("@example.org");
    EXPECT_TRUE(normalisedEmail(QString(254 - domain.size(), QLatin1Char('a')) + domain).has_value());
    EXPECT_FALSE(normalisedEmail(QString(255 - domain.size(), QLatin1Char('a')) + domain).has_value());

    const Timestamp t{1000};
    const auto available = std::optional<Timestamp>(t.addingSeconds(60));
    EXPECT_EQ(resendSecondsRemaining(std::nullopt, t), 0);
    EXPECT_EQ(resendSecondsRemaining(available, t), 60);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(0.8)), 60);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(59.5)), 1);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(60)), 0);
    EXPECT_EQ(resendSecondsRemaining(available, t.addingSeconds(100)), 0);

    EXPECT_TRUE(isSignInCallback(QUrl(QStringLiteral("quillnest://auth/callback?code=1#x"))));
    EXPECT_FALSE(isSignInCallback(QUrl(QStringLiteral("quillnest://auth/other?code=1"))));
    EXPECT_FALSE(isSignInCallback(QUrl(QStringLiteral("quillnest://evil/callback"))));
    EXPECT_FALSE(isSignInCallback(QUrl(QStringLiteral("https://auth/callback"))));
}

TEST(SyncRules, CheckpointBindsUserAndProject)
{
    CloudCheckpoint cp;
    cp.userID = user;
    cp.projectURL = QUrl(QStringLiteral("https://a.example.org"));
    EXPECT_TRUE(checkpointMatches(std::nullopt, false, std::nullopt, std::nullopt));
    EXPECT_FALSE(checkpointMatches(std::nullopt, true, user, cp.projectURL));
    EXPECT_TRUE(checkpointMatches(cp, false, user, cp.projectURL));
    EXPECT_FALSE(checkpointMatches(cp, false, QUuid::createUuid(), cp.projectURL));
    EXPECT_FALSE(checkpointMatches(cp, false, user, QUrl(QStringLiteral("https://b.example.org"))));
    EXPECT_FALSE(checkpointMatches(cp, false, std::nullopt, cp.projectURL));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cloud-checkpoint.json"));
    cp.records = {live("a", "t", 4)};
    cp.pulledRevision = 7;
    writeCheckpoint(path, cp);
    EXPECT_EQ(readCheckpoint(path), cp);
    QFile broken(path);
    broken.open(QIODevice::WriteOnly);
    broken.write("{not json");
    broken.close();
    EXPECT_ANY_THROW(readCheckpoint(path));
    EXPECT_ANY_THROW(writeCheckpoint(dir.filePath(QStringLiteral("missing/folder/cp.json")), cp));
}

TEST(CloudObjectCache, ServesOnlyBytesThatMatchTheirName)
{
    QTemporaryDir dir;
    CloudObjectCache cache(dir.filePath(QStringLiteral("CloudCache")));
    const QByteArray bytes("object bytes");
    const QString name = sha256Hex(bytes);
    EXPECT_FALSE(cache.validObject(name).has_value());
    cache.storeObject(name, bytes);
    EXPECT_EQ(cache.validObject(name), bytes);
    QFile file(QDir(cache.folder()).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("altered");
    file.close();
    EXPECT_FALSE(cache.validObject(name).has_value());
    EXPECT_FALSE(cache.validObject(QStringLiteral("../escape")).has_value());
    EXPECT_ANY_THROW(cache.storeObject(QStringLiteral("../escape"), bytes));
}

TEST(CloudObjectCache, UploadMarkersBelongToOneUserAndProject)
{
    QTemporaryDir dir;
    CloudObjectCache cache(dir.filePath(QStringLiteral("CloudCache")));
    const QString name = sha256Hex("x");
    const QUrl projectA(QStringLiteral("https://a.example.org")), projectB(QStringLiteral("https://b.example.org"));
    const QUuid other = QUuid::createUuid();
    EXPECT_FALSE(cache.isMarkedUploaded(name, user, projectA));
    cache.markUploaded(name, user, projectA);
    EXPECT_TRUE(QFile::exists(QDir(cache.folder()).filePath(QStringLiteral("uploaded-") + name)));
    EXPECT_TRUE(cache.isMarkedUploaded(name, user, projectA));
    EXPECT_FALSE(cache.isMarkedUploaded(name, user, projectB));
    EXPECT_FALSE(cache.isMarkedUploaded(name, other, projectA));
    cache.markUploaded(name, other, projectB);
    EXPECT_TRUE(cache.isMarkedUploaded(name, user, projectA));
    EXPECT_TRUE(cache.isMarkedUploaded(name, other, projectB));
}
