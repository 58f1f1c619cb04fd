#include "BackendTestSupport.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"

using namespace BackendTesting;
using Inkbay::BackendError;

namespace {

// The id is written in lower case and the hash as 64 hex digits. Other spellings are refused, as
// the test on content names shows.
QString objectPath(const Inkbay::BackendSession &session, const QByteArray &bytes)
{
    return Inkbay::uuidLowerText(session.user.id) + QLatin1Char('/') + Inkbay::sha256Hex(bytes);
}

}  // namespace

TEST_F(BackendTest, UploadsReplaceTheObjectAndDownloadsReturnItsBytes)
{
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("objects")));
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(70000, '\x01'));
    const QString path = objectPath(session, bytes);
    // The first upload stores other bytes under the final name, so the download below can match
    // only if the second upload replaced them.
    await(service->upload(path, QByteArrayLiteral("partial")));
    await(service->upload(path, bytes));
    EXPECT_EQ(await(service->download(path)), bytes);

    const auto uploads = standIn->requestsTo(QStringLiteral("/storage/v1/object/note-assets/") + path);
    // Two uploads and one download went to this path, in that order. The assertion also guards the
    // fixed indexes used below.
    ASSERT_EQ(uploads.size(), 3);
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_EQ(uploads[i].method, "POST");
        EXPECT_EQ(uploads[i].headers.value("cache-control"), "max-age=3600");
        EXPECT_EQ(uploads[i].headers.value("content-type"), "application/octet-stream");
        EXPECT_EQ(uploads[i].headers.value("x-upsert"), "true");
        EXPECT_TRUE(uploads[i].hasBearer);
    }
    EXPECT_EQ(uploads[1].body, bytes);
    EXPECT_EQ(uploads[2].method, "GET");
}

TEST_F(BackendTest, AUserReadsAndWritesObjectsOnlyUnderTheirOwnId)
{
    const Inkbay::BackendSession owner = signIn(*service, newEmail(QStringLiteral("owner")));
    // A store of its own keeps the second user's session apart from the first one's, so both
    // services stay signed in side by side.
    auto otherStore = std::make_shared<MemorySessionStore>();
    auto other = makeService(otherStore);
    const Inkbay::BackendSession intruder = signIn(*other, newEmail(QStringLiteral("intruder")));

    const QByteArray secret("the owner's picture");
    const QString path = objectPath(owner, secret);
    await(service->upload(path, secret));

    // Gives the HTTP status of a backend error and 0 for other exceptions. Requiring at least 400
    // therefore accepts only a refusal answered by the server, not a broken connection or a local
    // failure.
    const auto status = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &error) {
            return error.httpStatus();
        } catch (...) {
        }
        return 0;
    };
    // Reading, overwriting or planting under the owner's id all fail for the other user.
    EXPECT_GE(status(failureOf([&] { await(other->download(path)); })), 400);
    EXPECT_GE(status(failureOf([&] { await(other->upload(path, QByteArrayLiteral("replaced"))); })), 400);
    const QByteArray planted("planted");
    EXPECT_GE(status(failureOf([&] { await(other->upload(objectPath(owner, planted), planted)); })), 400);
    // A refused request might still have had an effect, so the owner looks again: the picture is
    // unchanged, and the planted object does not exist.
    EXPECT_EQ(await(service->download(path)), secret);
    EXPECT_GE(status(failureOf([&] { await(service->download(objectPath(owner, planted))); })), 400);

    // Their own folder works for both.
    const QByteArray own("the intruder's own");
    await(other->upload(objectPath(intruder, own), own));
    EXPECT_EQ(await(other->download(objectPath(intruder, own))), own);
}

TEST_F(BackendTest, OnlyContentNamesAreAcceptedEvenInTheUsersOwnFolder)
{
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("names")));
    const QString uid = Inkbay::uuidLowerText(session.user.id);
    // All cases upload the same bytes, whose hash this is, so only the spelling of the path
    // decides the outcome.
    const QString hex = Inkbay::sha256Hex("named");
    // The hash has 64 digits, so the second and third rows try 63 and 65. The others vary the
    // case, add an ending or a subfolder, or use an ordinary word.
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {uid + QLatin1Char('/') + hex, true},
        {uid + QLatin1Char('/') + hex.left(63), false},
        {uid + QLatin1Char('/') + hex + QLatin1Char('0'), false},
        {uid + QLatin1Char('/') + hex.toUpper(), false},
        {uid + QLatin1Char('/') + hex + QStringLiteral(".png"), false},
        {uid + QStringLiteral("/sub/") + hex, false},
        {uid.toUpper() + QLatin1Char('/') + hex, false},
        {uid + QStringLiteral("/readme"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto failure = failureOf([&] { await(service->upload(c.name, QByteArrayLiteral("named"))); });
        // Compares success with the expectation in both directions, so a wrongly accepted name
        // fails as surely as a wrongly refused one.
        EXPECT_EQ(!failure, c.accepted);
    }
}

TEST(StorageObjectPath, StaysInsideItsBucket)
{
    EXPECT_EQ(Inkbay::StorageClient::objectPath(QStringLiteral("note-assets"), QStringLiteral("a//b")),
              QStringLiteral("/storage/v1/object/note-assets/a/b"));
    // Left in place, the first path could climb from note-assets into another bucket. The empty
    // path is refused as well, since it names no object.
    for (const char *path : {"../other-bucket/x", "a/./b", "a/..", ""}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(Inkbay::StorageClient::objectPath(QStringLiteral("note-assets"), QString::fromLatin1(path)), BackendError);
    }
}
