// Members another client or a newer version stores in a record, which this version does not read,
// survive every record this version writes back: compared member by member in the database itself.
#include "SyncTestSupport.h"

#include "Inkbay/Platform/Json.h"

#include <libpq-fe.h>

using namespace SyncTesting;

namespace {

// The cloud's records as PostgreSQL holds them: a member is read by the database's own JSON reader,
// so the comparison owes nothing to the application's reading or writing of JSON.
class StoredRecords {
public:
    StoredRecords()
    {
        const QByteArray host = QFile::encodeName(postgresSocketFolder());
        const char *keys[] = {"host", "dbname", "user", nullptr};
        const char *values[] = {host.constData(), "quillnest", "postgres", nullptr};
        m_db = PQconnectdbParams(keys, values, 0);
    }
    ~StoredRecords() { PQfinish(m_db); }
    bool connected() const { return PQstatus(m_db) == CONNECTION_OK; }

    // The member under `path` (keys from the record's object) as the database's canonical JSON text,
    // or a null array when the record or the member is missing.
    QByteArray member(const QString &kind, const QString &id, const QStringList &path) const
    {
        return value("select (quillnest_private.decodable(stored::text) #> $3::text[])::text "
                     "from quillnest_private.records where kind = $1 and lower(id) = lower($2)",
                     {kind.toUtf8(), id.toUtf8(), "{" + path.join(QLatin1Char(',')).toUtf8() + "}"});
    }
    QByteArray storedText(const QString &kind, const QString &id) const
    {
        return value("select stored::text from quillnest_private.records where kind = $1 and lower(id) = lower($2)",
                     {kind.toUtf8(), id.toUtf8()});
    }
    qint64 revision(const QString &kind, const QString &id) const
    {
        return value("select revision from quillnest_private.records where kind = $1 and lower(id) = lower($2)",
                     {kind.toUtf8(), id.toUtf8()})
            .toLongLong();
    }

private:
    QByteArray value(const char *sql, const QList<QByteArray> &params) const
    {
        QList<const char *> values;
        for (const QByteArray &param : params)
            values.append(param.constData());
        PGresult *result = PQexecParams(m_db, sql, int(values.size()), nullptr, values.constData(), nullptr, nullptr, 0);
        QByteArray out;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 && !PQgetisnull(result, 0, 0))
            out = QByteArray(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
        PQclear(result);
        return out;
    }

    PGconn *m_db = nullptr;
};

// Values of every JSON type and range, as another client may write them.
const std::pair<const char *, QByteArray> kValues[] = {
    {"an object of everything",
     R"({"nested":{"deep":[1,2.5,-0,1e400,-1e-400,123456789012345678901234567890]},"empty":{},)"
     R"("s":"\u00e9 \"q\" \\ \n \u0001 \ud83d\ude00"})"},
    {"an array", R"([true,false,null,"x",[],{"k":[{"m":null}]},[[[[[[[[1]]]]]]]]])"},
    {"a string", R"("red")"},
    {"a whole number past 2^64", "123456789012345678901234567890"},
    {"a number no double holds", "1e400"},
    {"a fraction written with a trailing zero", "-12.50"},
    {"true", "true"},
    {"false", "false"},
    {"null", "null"},
};

// Where the members go in each record: the record's own object, its payload, and an object inside
// the payload that this version reads (a note's appearance, a space's space).
struct Place {
    const char *name;
    QStringList path;  // of the object the member goes into
    QByteArray marker;  // the text the member is put after
};

const Place kRecordPlace{"the record", {}, {}};
const QList<Place> kNotePayloadPlaces{
    {"the note's payload", {QStringLiteral("payload")}, R"("payload":{)"},
    {"the note's appearance", {QStringLiteral("payload"), QStringLiteral("appearance")}, R"("appearance":{)"}};
const QList<Place> kSpacePayloadPlaces{
    {"the space's payload", {QStringLiteral("payload")}, R"("payload":{)"},
    {"the space", {QStringLiteral("payload"), QStringLiteral("space")}, R"("space":{)"}};
const QList<Place> kTrashedSpacePayloadPlaces{{"the trashed space's payload", {QStringLiteral("payload")}, R"("payload":{)"}};

// Notes another client keeps inside a space's record, which this version does not read there.
const QByteArray kHeldNotes = R"([{"id":"ABCDEF01-0000-4000-8000-000000000001","text":"held in the space's record","x":1e400}])";
const QStringList kHeldNotesPath{QStringLiteral("payload"), QStringLiteral("space"), QStringLiteral("notes")};

QByteArray membersText(const QString &prefix)
{
    QByteArray text;
    int index = 0;
    for (const auto &[name, value] : kValues) {
        if (!text.isEmpty())
            text += ',';
        text += '"' + prefix.toUtf8() + QByteArray::number(index++) + "\":" + value;
    }
    return text;
}

// The record as this version wrote it, with its payload changed and every value of kValues laid into
// each place.
QByteArray withUnreadMembers(const CloudRecord &record, const std::function<void(QJsonObject &)> &change,
                             const QList<Place> &places)
{
    QJsonObject payload = record.payload->toJson().toObject();
    change(payload);
    QByteArray text = CloudWrite(record.key(), record.revision, CloudJSON::fromJson(payload), false).toCloudJSON().text();
    for (const Place &place : places) {
        const QByteArray members = membersText(QStringLiteral("x") + place.path.join(QString()));
        const qsizetype at = place.marker.isEmpty() ? 1 : text.indexOf(place.marker) + place.marker.size();
        text.insert(at, members + ',');
    }
    return text;
}

// One unread member as the database holds it once stored: what each rewrite must leave as it is.
struct StoredMember {
    QString name;
    QString kind;
    QString id;
    QStringList path;
    QByteArray stored;
};

// Every value of kValues in each place of one record, as the database holds it now.
QList<StoredMember> storedMembers(const StoredRecords &db, const QString &kind, const QString &id,
                                  const QList<Place> &places)
{
    QList<StoredMember> members;
    for (const Place &place : places) {
        int index = 0;
        for (const auto &[valueName, value] : kValues) {
            const QStringList path = place.path + QStringList{QStringLiteral("x") + place.path.join(QString())
                                                              + QString::number(index++)};
            members.append({kind + QStringLiteral(": ") + QString::fromLatin1(valueName) + QStringLiteral(" in ")
                                + QString::fromLatin1(place.name),
                            kind, id, path, db.member(kind, id, path)});
        }
    }
    return members;
}

}  // namespace

TEST_F(CloudSyncTest, EveryRecordThisVersionRewritesKeepsEachMemberItDoesNotReadAsStored)
{
    StoredRecords db;
    ASSERT_TRUE(db.connected());
    const auto [one, two] = startPair(a, b, 71, QStringLiteral("unread"));
    const QUuid home = a.library().spaces.first().id;
    sync(a);
    const QUuid other = std::find_if(a.library().spaces.cbegin(), a.library().spaces.cend(),
                                     [](const Space &s) { return s.name == QStringLiteral("Other"); })->id;
    const CloudRead stored = await(a.service->inner->readRecords(0));
    const auto recordOf = [&](const QUuid &id) {
        return *std::find_if(stored.records.cbegin(), stored.records.cend(),
                             [&](const CloudRecord &r) { return r.id() == uuidLowerText(id); });
    };

    // Another client stores each record with members of its own: the note one out of its place (after
    // "two"), the space "Home" out of its place (still before "Other"), without "isArchived" and holding
    // notes, the space "Other" at its own place.
    const QList<Place> notePlaces = QList<Place>{kRecordPlace} + kNotePayloadPlaces;
    const QList<Place> spacePlaces = QList<Place>{kRecordPlace} + kSpacePayloadPlaces;
    const BackendSession session = BackendTest::signIn(*service, email);
    ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                             withUnreadMembers(recordOf(one.id), [](QJsonObject &p) { p.insert(QStringLiteral("position"), 9); },
                                               notePlaces)),
              200);
    QByteArray homeText = withUnreadMembers(recordOf(home), [](QJsonObject &p) {
        p.insert(QStringLiteral("position"), -3);
        QJsonObject space = p.value(QStringLiteral("space")).toObject();
        space.remove(QStringLiteral("isArchived"));
        p.insert(QStringLiteral("space"), space);
    }, spacePlaces);
    homeText.replace(R"("notes":[])", R"("notes":)" + kHeldNotes);
    ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session, homeText), 200);
    ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                             withUnreadMembers(recordOf(other), [](QJsonObject &) {}, spacePlaces)),
              200);

    // What the database holds under each member path now.
    using Row = StoredMember;
    QList<Row> rows = storedMembers(db, CloudRecordKind::note, uuidLowerText(one.id), notePlaces)
                      + storedMembers(db, CloudRecordKind::space, uuidLowerText(home), spacePlaces);
    rows.append({QStringLiteral("space: the notes its record holds"), CloudRecordKind::space, uuidLowerText(home),
                 kHeldNotesPath, db.member(CloudRecordKind::space, uuidLowerText(home), kHeldNotesPath)});
    for (const Row &row : std::as_const(rows))
        ASSERT_FALSE(row.stored.isEmpty()) << row.name.toStdString();
    const QByteArray otherText = db.storedText(CloudRecordKind::space, uuidLowerText(other));
    const qint64 otherRevision = db.revision(CloudRecordKind::space, uuidLowerText(other));

    qint64 noteRevision = db.revision(CloudRecordKind::note, uuidLowerText(one.id));
    qint64 homeRevision = db.revision(CloudRecordKind::space, uuidLowerText(home));
    const auto expectKept = [&](const char *step) {
        SCOPED_TRACE(step);
        // Each record was written again by this version...
        const qint64 noteNow = db.revision(CloudRecordKind::note, uuidLowerText(one.id));
        const qint64 homeNow = db.revision(CloudRecordKind::space, uuidLowerText(home));
        EXPECT_GT(noteNow, noteRevision);
        EXPECT_GT(homeNow, homeRevision);
        noteRevision = noteNow;
        homeRevision = homeNow;
        // ...and holds every member it does not read as it was stored.
        for (const Row &row : std::as_const(rows))
            EXPECT_EQ(db.member(row.kind, row.id, row.path), row.stored) << row.name.toStdString();
        // A record at its own place is never written.
        EXPECT_EQ(db.storedText(CloudRecordKind::space, uuidLowerText(other)), otherText);
        EXPECT_EQ(db.revision(CloudRecordKind::space, uuidLowerText(other)), otherRevision);
    };

    // The pull puts the note and the space back at their places, and writes them so.
    sync(a);
    EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
    for (const CloudPassedOver &record : a.controller->unreadableRecords())
        ADD_FAILURE() << "passed over: " << record.problem.toStdString();
    expectKept("places settled");
    EXPECT_EQ(db.member(CloudRecordKind::note, uuidLowerText(one.id), {QStringLiteral("payload"), QStringLiteral("position")}),
              "1");
    EXPECT_EQ(db.member(CloudRecordKind::space, uuidLowerText(home), {QStringLiteral("payload"), QStringLiteral("position")}),
              "0");
    EXPECT_EQ(db.member(CloudRecordKind::space, uuidLowerText(home),
                        {QStringLiteral("payload"), QStringLiteral("space"), QStringLiteral("isArchived")}),
              "false");
    EXPECT_EQ(a.noteTexts(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // After a restart (the baseline read back from the checkpoint), an edit and a rename.
    relaunch(a);
    a.controller->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.controller->isBusy(); }, 10000));
    ASSERT_TRUE(a.controller->isSignedIn());
    edit(a, one.id, "one, edited");
    a.store->renameSpace(QStringLiteral("Home, renamed"), home);
    a.store->saveNow();
    sync(a);
    expectKept("an edit and a rename");
    EXPECT_TRUE(db.member(CloudRecordKind::note, uuidLowerText(one.id), {QStringLiteral("payload"), QStringLiteral("text")})
                    .contains("one, edited"));

    // The other computer edits the note and renames the space in turn.
    sync(b);
    edit(b, one.id, "one, edited on b");
    b.store->renameSpace(QStringLiteral("Home, renamed on b"), home);
    b.store->saveNow();
    sync(b);
    expectKept("an edit and a rename on the other computer");
}

// Each kind of record, stored by another client with members this version does not read, rewritten
// by each pass of this version that rewrites that kind: the members compared before and after.
TEST_F(CloudSyncTest, EachRewriteOfEachKindOfRecordKeepsTheMembersItDoesNotRead)
{
    StoredRecords db;
    ASSERT_TRUE(db.connected());
    const auto [one, two] = startPair(a, b, 72, QStringLiteral("unreadrows"));
    const QUuid home = a.library().spaces.first().id;
    sync(a);
    // A space in the trash, for the trashed space's record.
    a.store->createSpace(QStringLiteral("Gone"), false);
    const auto gone = std::find_if(a.library().spaces.cbegin(), a.library().spaces.cend(),
                                   [](const Space &s) { return s.name == QStringLiteral("Gone"); });
    ASSERT_NE(gone, a.library().spaces.cend());
    const QUuid trashed = gone->id;
    a.store->deleteSpace(trashed);
    a.store->saveNow();
    sync(a);
    const BackendSession session = BackendTest::signIn(*service, email);

    enum class Rewrite { settledPlace, localEdit, rename };
    struct Case {
        const char *name;
        QString kind;
        QUuid id;
        QList<Place> places;
        Rewrite rewrite;
        const char *placeMember;  // the payload's member that a settled place puts back in range
        int outOfRange;
    };
    const QString note = CloudRecordKind::note, space = CloudRecordKind::space, trash = CloudRecordKind::trashedSpace;
    const Case cases[] = {
        {"note payload, settled place", note, one.id, kNotePayloadPlaces, Rewrite::settledPlace, "position", 9},
        {"note payload, local edit", note, one.id, kNotePayloadPlaces, Rewrite::localEdit, "", 0},
        {"space payload, settled place", space, home, kSpacePayloadPlaces, Rewrite::settledPlace, "position", -3},
        {"space payload, rename", space, home, kSpacePayloadPlaces, Rewrite::rename, "", 0},
        {"trashed-space payload, settled place", trash, trashed, kTrashedSpacePayloadPlaces, Rewrite::settledPlace,
         "sourceIndex", -3},
        {"note record, settled place", note, one.id, {kRecordPlace}, Rewrite::settledPlace, "position", 9},
        {"note record, local edit", note, one.id, {kRecordPlace}, Rewrite::localEdit, "", 0},
        {"space record, settled place", space, home, {kRecordPlace}, Rewrite::settledPlace, "position", -3},
        {"space record, rename", space, home, {kRecordPlace}, Rewrite::rename, "", 0},
        {"trashed-space record, settled place", trash, trashed, {kRecordPlace}, Rewrite::settledPlace, "sourceIndex", -3},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString id = uuidLowerText(c.id);
        const CloudRead stored = await(a.service->inner->readRecords(0));
        const auto record = std::find_if(stored.records.cbegin(), stored.records.cend(),
                                         [&](const CloudRecord &r) { return r.kind() == c.kind && r.id() == id; });
        ASSERT_NE(record, stored.records.cend()) << c.name;
        QByteArray text = withUnreadMembers(*record, [&](QJsonObject &payload) {
            if (c.rewrite == Rewrite::settledPlace)
                payload.insert(QString::fromLatin1(c.placeMember), c.outOfRange);
        }, c.places);
        if (c.kind == space)
            text.replace(R"("notes":[])", R"("notes":)" + kHeldNotes);
        ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session, text), 200) << c.name;

        QList<StoredMember> members = storedMembers(db, c.kind, id, c.places);
        if (c.kind == space)
            members.append({QStringLiteral("the notes the space's record holds"), c.kind, id, kHeldNotesPath,
                            db.member(c.kind, id, kHeldNotesPath)});
        for (const StoredMember &member : std::as_const(members))
            ASSERT_FALSE(member.stored.isEmpty()) << c.name << ": " << member.name.toStdString();
        qint64 revision = db.revision(c.kind, id);

        if (c.rewrite != Rewrite::settledPlace) {
            // The record is read first as stored: at its own place, nothing here writes it.
            sync(a);
            ASSERT_EQ(db.revision(c.kind, id), revision) << c.name;
            if (c.rewrite == Rewrite::localEdit) {
                edit(a, c.id, QStringLiteral("one, edited %1").arg(round));
            } else {
                a.store->renameSpace(QStringLiteral("Home, renamed %1").arg(round), c.id);
                a.store->saveNow();
            }
        }
        sync(a);
        EXPECT_FALSE(a.syncLine().has_value()) << c.name << ": " << a.syncLine().value_or(QString()).toStdString();
        for (const CloudPassedOver &passed : a.controller->unreadableRecords())
            ADD_FAILURE() << c.name << ": passed over: " << passed.problem.toStdString();
        EXPECT_GT(db.revision(c.kind, id), revision) << c.name << ": the pass did not write the record again";
        for (const StoredMember &member : std::as_const(members))
            EXPECT_EQ(db.member(member.kind, member.id, member.path), member.stored)
                << c.name << ": " << member.name.toStdString();
    }
}
