#include "BackendTestSupport.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/CloudRecord.h"
#include "Inkbay/Platform/Identifiers.h"
#include "backend/standin/PostgresCluster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QEventLoop>

#include <libpq-fe.h>

using namespace BackendTesting;
using Inkbay::CloudJSON;
using Inkbay::CloudRecord;
using Inkbay::CloudWrite;

namespace {

// A note's payload as the program writes it, for the note `id`: a reader takes a record in only when
// its payload is a whole note of the same id.
CloudJSON notePayload(const QString &id, const QString &text)
{
    // The id is upper case inside the payload, while the record's own id, made by newId(), is
    // lower case. Comparisons of whole records depend on both spellings coming back unchanged.
    return CloudJSON::object({{QStringLiteral("id"), CloudJSON::string(id.toUpper())},
                              {QStringLiteral("text"), CloudJSON::string(text)},
                              {QStringLiteral("updatedAt"), CloudJSON::number(1)},
                              {QStringLiteral("appearance"), CloudJSON::object({})},
                              {QStringLiteral("imageObjects"), CloudJSON::object({})},
                              {QStringLiteral("spaceID"), CloudJSON::string(QStringLiteral("00000000-0000-4000-8000-0000000000AA"))},
                              {QStringLiteral("position"), CloudJSON::number(3)}});
}

// `expected` is the revision the stored record must have for the write to apply, with 0 for a
// record that does not exist yet. A deletion is written with no payload and `deleted` set.
CloudWrite write(const QString &id, qint64 expected, std::optional<CloudJSON> payload, bool deleted = false)
{
    return CloudWrite{QStringLiteral("note"), id, expected, std::move(payload), deleted};
}

QString newId() { return Inkbay::uuidLowerText(QUuid::createUuid()); }

}  // namespace

// Revisions come from one counter per user, not per record, and one call gives all its records the
// same number. Here a and b both get 1 from the first call, and b gets 2 from the second, while a
// stays at 1.
TEST_F(BackendTest, WritesApplyOnlyAtTheExpectedRevisionAndReadsReturnWhatFollowsARevision)
{
    signIn(*service, newEmail(QStringLiteral("records")));
    const Inkbay::CloudRead empty = await(service->readRecords(0));
    EXPECT_EQ(empty.version, 0);
    EXPECT_TRUE(empty.records.isEmpty());
    // An empty batch is still sent as a request, which the check of its body below relies on, and
    // is answered with an empty list.
    EXPECT_TRUE(await(service->writeRecords({})).isEmpty());
    // Compares the whole object, so an additional key in the body would fail here, while the order
    // of keys does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_read")).last().body).object(),
              (QJsonObject{{QStringLiteral("p_after"), 0}}));
    EXPECT_EQ(QJsonDocument::fromJson(standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_write")).last().body).object(),
              (QJsonObject{{QStringLiteral("p_records"), QJsonArray()}}));
    EXPECT_TRUE(standIn->requestsTo(QStringLiteral("/rest/v1/rpc/cloud_write")).last().hasBearer);

    const QString a = newId();
    const QString b = newId();
    const QList<CloudRecord> created = await(service->writeRecords({write(a, 0, notePayload(a, QStringLiteral("one"))),
                                                                    write(b, 0, std::nullopt, true)}));
    // The elements are indexed below, so a wrong size has to stop the test here.
    ASSERT_EQ(created.size(), 2);
    EXPECT_EQ(created[0], (CloudRecord{QStringLiteral("note"), a, 1, notePayload(a, QStringLiteral("one")), false}));
    EXPECT_EQ(created[1], (CloudRecord{QStringLiteral("note"), b, 1, std::nullopt, true}));

    // A stale write (expecting no record, or an older revision) is skipped silently, and the reply never
    // hands back the stored record in its place.
    const QList<CloudRecord> mixed = await(service->writeRecords({write(a, 0, notePayload(a, QStringLiteral("stale"))),
                                                                  write(b, 1, notePayload(b, QStringLiteral("two")))}));
    // Only b is returned. The write to a expected 0, but a is at revision 1; the write to b
    // expected 1 and found it, so b moves to 2 and turns from a deleted record back into a live
    // one.
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_EQ(mixed[0], (CloudRecord{QStringLiteral("note"), b, 2, notePayload(b, QStringLiteral("two")), false}));
    // An expectation above the stored revision is refused like one below it. The version read next
    // is still 2, so a call that writes nothing does not raise it.
    EXPECT_TRUE(await(service->writeRecords({write(a, 7, std::nullopt, true)})).isEmpty());

    const Inkbay::CloudRead all = await(service->readRecords(0));
    EXPECT_EQ(all.version, 2);
    ASSERT_EQ(all.records.size(), 2);
    // Relies on records arriving in the order of their revisions: a with 1, then b with 2.
    EXPECT_EQ(all.records[0], created[0]);
    EXPECT_EQ(all.records[1], mixed[0]);
    // The given revision is itself excluded: reading after 1 leaves out a, which is at 1, and
    // returns b at 2. The version is that of the user's whole store, not of the part returned.
    const Inkbay::CloudRead after = await(service->readRecords(1));
    EXPECT_EQ(after.version, 2);
    EXPECT_EQ(after.records, QList<CloudRecord>{mixed[0]});
    EXPECT_TRUE(await(service->readRecords(2)).records.isEmpty());
}

TEST_F(BackendTest, TwoUsersNeverSeeEachOthersRecords)
{
    // The second service needs a store of its own; with a shared one the second sign-in would
    // replace the first user's session.
    auto secondStore = std::make_shared<MemorySessionStore>();
    auto second = makeService(secondStore);
    signIn(*service, newEmail(QStringLiteral("first")));
    signIn(*second, newEmail(QStringLiteral("second")));

    const QString shared = newId();
    await(service->writeRecords({write(shared, 0, notePayload(shared, QStringLiteral("mine")))}));
    const Inkbay::CloudRead seen = await(second->readRecords(0));
    // The first user's store is at version 1 by now, yet the second user still reads 0.
    EXPECT_EQ(seen.version, 0);
    EXPECT_TRUE(seen.records.isEmpty());

    // The same key is a record of the second user's own, numbered by the second user's counter.
    const auto theirs = await(second->writeRecords({write(shared, 0, notePayload(shared, QStringLiteral("theirs")))}));
    // The write expects no stored record. If ids were shared between users, the first user's
    // record would make it stale and the reply would be empty.
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_EQ(theirs[0].revision, 1);
    const Inkbay::CloudRead mine = await(service->readRecords(0));
    ASSERT_EQ(mine.records.size(), 1);
    EXPECT_EQ(mine.records[0].payload, notePayload(shared, QStringLiteral("mine")));
}

// PostgreSQL's text and jsonb types cannot hold the character U+0000, so a note containing it
// needs special care on its way into the database and back. The test covers a NUL in the middle
// and one at the end.
TEST_F(BackendTest, NoteTextWithANulCharacterRoundTrips)
{
    signIn(*service, newEmail(QStringLiteral("nul")));
    // The middle part contains a backslash followed by u0000 as six ordinary characters. It must
    // come back as those six and not be taken for an escaped NUL.
    const QString text = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after \\u0000 literal") + QChar(u'\0');
    const QString id = newId();
    const QString plainID = newId();
    const auto stored = await(service->writeRecords({write(id, 0, notePayload(id, text)), write(plainID, 0, notePayload(plainID, QStringLiteral("plain")))}));
    ASSERT_EQ(stored.size(), 2);
    const Inkbay::CloudRead read = await(service->readRecords(0));
    ASSERT_EQ(read.records.size(), 2);
    // Looked up by id, because both records were written by one call and share a revision, which
    // leaves nothing to tell which comes first.
    const auto found = std::find_if(read.records.begin(), read.records.end(), [&](const CloudRecord &r) { return r.id() == id; });
    ASSERT_NE(found, read.records.end());
    ASSERT_TRUE(found->payload);
    EXPECT_EQ(found->payload->member(QStringLiteral("text"))->stringValue(), text);
    // And the record can be written over again.
    EXPECT_EQ(await(service->writeRecords({write(id, found->revision, notePayload(id, text + QStringLiteral("!")))})).size(), 1);
}

// Access is checked at two levels: the HTTP layer must turn away a request without a session, and
// the database must deny the tables to both client roles even if a request got past that layer.
TEST_F(BackendTest, ClientsReachNoTableAndNoFunctionWithoutASignIn)
{
    // Over HTTP: the key alone (no session) is refused by the functions.
    QNetworkAccessManager network;
    QUrl url = standIn->baseUrl();
    url.setPath(QStringLiteral("/rest/v1/rpc/cloud_read"));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", standIn->publishableKey().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QByteArrayLiteral("{\"p_after\":0}"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    reply->deleteLater();

    // In the database: neither client role can touch the tables, even signed in.
    const QByteArray host = QFile::encodeName(postgresSocketFolder());
    // libpq reads the two arrays in parallel up to the null pointer, so they must keep the same
    // length and order. A host that is a folder path makes it connect through the Unix socket
    // there.
    const char *keys[] = {"host", "dbname", "user", nullptr};
    const char *values[] = {host.constData(), "quillnest", "postgres", nullptr};
    PGconn *db = PQconnectdbParams(keys, values, 0);
    ASSERT_EQ(PQstatus(db), CONNECTION_OK);
    for (const char *role : {"anon", "authenticated"}) {
        for (const char *table : {"quillnest_private.records", "quillnest_private.revisions"}) {
            SCOPED_TRACE(std::string(role) + " " + table);
            // The last argument of set_config below is true, which limits the role to the current
            // transaction. Without an open transaction it would be gone before the select runs,
            // and the superuser would read the table.
            PQclear(PQexec(db, "begin"));
            PGresult *r = PQexecParams(db, "select set_config('role', $1, true)", 1, nullptr, &role, nullptr, nullptr, 0);
            PQclear(r);
            // A table name cannot be passed as a query parameter, so it is joined into the text;
            // it comes from the fixed list above.
            const std::string select = std::string("select count(*) from ") + table;
            r = PQexec(db, select.c_str());
            EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
            // 42501 is PostgreSQL's code for insufficient privilege. Checking it tells a refusal
            // from other errors, such as a misspelled table name, which would fail with a
            // different code.
            EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "42501");
            PQclear(r);
            // The failed select has aborted the transaction; the rollback clears that state and
            // returns the connection to the superuser for the next pair.
            PQclear(PQexec(db, "rollback"));
        }
    }
    PQfinish(db);
}

namespace {

// Hands over the connection unchecked: the caller asserts PQstatus and closes it with PQfinish.
PGconn *connectAsSuperuser()
{
    const QByteArray host = QFile::encodeName(postgresSocketFolder());
    const char *keys[] = {"host", "dbname", "user", nullptr};
    const char *values[] = {host.constData(), "quillnest", "postgres", nullptr};
    return PQconnectdbParams(keys, values, 0);
}

// Runs one statement with at most one text parameter and returns the first column of the first
// row, or an empty array when there is no row. A null `parameter` means the statement takes none,
// while an empty but non-null one is passed as an empty string. A failing statement marks the test
// as failed but does not stop it.
QByteArray single(PGconn *db, const char *sql, const QByteArray &parameter = QByteArray())
{
    const char *value = parameter.constData();
    PGresult *r = PQexecParams(db, sql, parameter.isNull() ? 0 : 1, nullptr, parameter.isNull() ? nullptr : &value,
                               nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    EXPECT_TRUE(ok) << PQresultErrorMessage(r);
    // The value belongs to the result object, so it is copied before PQclear frees it.
    QByteArray result = ok && PQntuples(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
    PQclear(r);
    return result;
}

// Opens a transaction and acts in it as a signed-in user: the role decides what may be touched,
// and the claims carry the user's id as `sub`. Both end with the transaction, so the caller must
// finish it with commit or rollback and call this again for the next one.
void beginAs(PGconn *db, const QString &user)
{
    single(db, "begin");
    single(db, "select set_config('role', 'authenticated', true)");
    single(db, "select set_config('request.jwt.claims', $1, true)",
           QJsonDocument(QJsonObject{{QStringLiteral("sub"), user}, {QStringLiteral("role"), QStringLiteral("authenticated")}})
               .toJson(QJsonDocument::Compact));
}

// The functions take the whole request body as a single json argument, so this builds the object
// with p_records and not just the array. The note's text is its own id.
QByteArray writeOne(const QString &id)
{
    return "{\"p_records\":[" + Inkbay::CloudRecords::text(write(id, 0, notePayload(id, id))) + "]}";
}

}  // namespace

// Plays two writers and a reader of one user at the same time. If the second writer could commit
// revision 2 while revision 1 was still open, a reader would see version 2, ask next time for what
// follows 2, and miss the record with revision 1 for good.
TEST_F(BackendTest, ARevisionStillBeingWrittenHoldsBackLaterOnesOfTheSameUser)
{
    PGconn *admin = connectAsSuperuser();
    PGconn *first = connectAsSuperuser();
    PGconn *second = connectAsSuperuser();
    PGconn *reader = connectAsSuperuser();
    for (PGconn *db : {admin, first, second, reader})
        ASSERT_EQ(PQstatus(db), CONNECTION_OK);
    const QString user = Inkbay::uuidLowerText(QUuid::createUuid());
    // Run outside any explicit transaction, so it is committed at once and the other three
    // connections can see the user.
    single(admin, "insert into auth.users (id, email) values ($1::uuid, $1 || '@example.org')", user.toUtf8());
    const QString a = newId();
    const QString b = newId();

    // This transaction stays open after the write, holding back the second writer until the commit
    // further down.
    beginAs(first, user);
    EXPECT_TRUE(single(first, "select public.cloud_write($1::json)::text", writeOne(a)).contains("\"revision\":1"));

    // The second writer of the same user waits for the first to commit instead of taking a number
    // that a reader could see before the first one's record.
    beginAs(second, user);
    const QByteArray records = writeOne(b);
    const char *value = records.constData();
    // Sends the query without waiting for its result. A blocking call would hang the test, because
    // the commit that releases the second writer is made later by this same thread.
    ASSERT_EQ(PQsendQueryParams(second, "select public.cloud_write($1::json)::text", 1, nullptr, &value, nullptr, nullptr, 0), 1);
    // The server itself says when the second writer is waiting for a lock; nothing is left to timing.
    const QByteArray secondPid = QByteArray::number(PQbackendPID(second));
    QElapsedTimer waited;
    waited.start();
    // Asked through the admin connection, as the second one is occupied by its blocked statement.
    // Polling stops as soon as the lock wait shows, or after ten seconds.
    while (single(admin, "select coalesce(wait_event_type, '') from pg_stat_activity where pid = $1::int", secondPid) != "Lock"
           && waited.elapsed() < 10000)
        QThread::yieldCurrentThread();
    // Tells the two ways out of the loop apart: after a timeout the value is not Lock.
    EXPECT_EQ(single(admin, "select wait_event_type from pg_stat_activity where pid = $1::int", secondPid), "Lock");
    // PQisBusy judges only by input already read, so what has arrived must be taken in first;
    // otherwise a finished query could still look busy.
    ASSERT_EQ(PQconsumeInput(second), 1);
    EXPECT_EQ(PQisBusy(second), 1);

    beginAs(reader, user);
    // Revision 1 is written but not committed, so the reader must see an empty store at version 0.
    EXPECT_EQ(QJsonDocument::fromJson(single(reader, "select public.cloud_read(0)::text")).object(),
              (QJsonObject{{QStringLiteral("version"), 0}, {QStringLiteral("records"), QJsonArray()}}));
    single(reader, "commit");

    single(first, "commit");
    // Blocks until the second writer's statement is done, which the commit just above makes
    // possible.
    PGresult *r = PQgetResult(second);
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    EXPECT_TRUE(QByteArray(PQgetvalue(r, 0, 0)).contains("\"revision\":2"));
    PQclear(r);
    // libpq accepts a new command on a connection only after PQgetResult has returned null, so the
    // remaining results are drained before the commit.
    while ((r = PQgetResult(second)))
        PQclear(r);
    single(second, "commit");

    beginAs(reader, user);
    const QJsonObject all = QJsonDocument::fromJson(single(reader, "select public.cloud_read(0)::text")).object();
    EXPECT_EQ(all.value(QStringLiteral("version")).toInteger(), 2);
    EXPECT_EQ(all.value(QStringLiteral("records")).toArray().size(), 2);
    const QJsonArray later = QJsonDocument::fromJson(single(reader, "select public.cloud_read(1)::text")).object()
                                 .value(QStringLiteral("records")).toArray();
    // Reading after 1 gives just the second writer's record, which shows that the two numbers
    // follow the order of the commits.
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later.first().toObject().value(QStringLiteral("id")).toString(), b);
    single(reader, "commit");
    for (PGconn *db : {admin, first, second, reader})
        PQfinish(db);
}

// Calls the function directly in the database, so the shapes are checked there and not by anything
// our client does before sending.
TEST_F(BackendTest, CloudWriteRefusesBodiesOfAnyOtherShapeAndStoresNothing)
{
    PGconn *db = connectAsSuperuser();
    ASSERT_EQ(PQstatus(db), CONNECTION_OK);
    const QString user = Inkbay::uuidLowerText(QUuid::createUuid());
    single(db, "insert into auth.users (id, email) values ($1::uuid, $1 || '@example.org')", user.toUtf8());
    const QByteArray id = newId().toUtf8();
    // Each row breaks one rule: an array at the top, p_records that is not an array, an additional
    // top-level key, an unsupported kind, an id that is no UUID, a fractional and a negative
    // expected revision, an unexpected record field, and finally an incomplete second record.
    const QByteArray bodies[] = {
        "[]",
        "{\"p_records\": 5}",
        "{\"p_records\": [], \"extra\": 1}",
        "{\"p_records\": [{\"kind\": \"folder\", \"id\": \"" + id + "\", \"expected_revision\": 0, \"deleted\": false}]}",
        "{\"p_records\": [{\"kind\": \"note\", \"id\": \"not-a-uuid\", \"expected_revision\": 0, \"deleted\": false}]}",
        "{\"p_records\": [{\"kind\": \"note\", \"id\": \"" + id + "\", \"expected_revision\": 1.5, \"deleted\": false}]}",
        "{\"p_records\": [{\"kind\": \"note\", \"id\": \"" + id + "\", \"expected_revision\": -1, \"deleted\": false}]}",
        "{\"p_records\": [{\"kind\": \"note\", \"id\": \"" + id + "\", \"expected_revision\": 0, \"deleted\": false, \"revision\": 9}]}",
        // A good record before a bad one: the whole call fails, the good one included.
        "{\"p_records\": [{\"kind\": \"note\", \"id\": \"" + id + "\", \"expected_revision\": 0, \"deleted\": true}, {\"kind\": \"note\"}]}",
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        // Each body gets a transaction of its own, since an error aborts the current one and later
        // statements in it would fail for that reason alone.
        beginAs(db, user);
        const char *value = body.constData();
        PGresult *r = PQexecParams(db, "select public.cloud_write($1::json)", 1, nullptr, &value, nullptr, nullptr, 0);
        EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
        // 22023 is PostgreSQL's code for an invalid parameter value. The exact code matters,
        // because a failing cast inside the function would also be an error, but with another
        // code.
        EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "22023");
        PQclear(r);
        single(db, "rollback");
    }
    beginAs(db, user);
    EXPECT_EQ(QJsonDocument::fromJson(single(db, "select public.cloud_read(0)::text")).object().value(QStringLiteral("version")).toInteger(), 0);
    single(db, "commit");
    PQfinish(db);
}
