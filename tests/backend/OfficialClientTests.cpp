// The official JavaScript client as an outside oracle: it must work against the stand-in through every
// operation the application performs, and our client must send the same requests for them.
#include "BackendTestSupport.h"

#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "TableRows.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

using namespace BackendTesting;
using Quillnest::StandIn::LoggedRequest;

namespace {

// What must agree between the two clients for one operation.
struct Shape {
    // Compared byte for byte, so it needs no normalising, unlike the path.
    QByteArray method;
    QString path;  // the user id and object names replaced by placeholders
    // Entries have the form name=value and follow the order of the operation's own list, not that
    // of the URL, so two clients that order their query differently still compare equal.
    QStringList query;
    QStringList bodyKeys;  // the top-level keys of a JSON body, of those the operation is about
    bool bearer = false;
    bool key = false;
    friend bool operator==(const Shape &, const Shape &) = default;
};

// GoogleTest finds this operator through argument-dependent lookup and prints both shapes with it
// when EXPECT_EQ fails; without it a mismatch would show up as raw bytes.
std::ostream &operator<<(std::ostream &out, const Shape &s)
{
    return out << s.method.constData() << ' ' << s.path.toStdString() << " query[" << s.query.join(',').toStdString()
               << "] body[" << s.bodyKeys.join(',').toStdString() << "] bearer=" << s.bearer << " key=" << s.key;
}

// Reduces a logged request to the parts that are compared. Only the query items and body keys the
// caller names are looked at, so extras sent by either client make no difference, while a named
// one that is absent is left out of the shape and so differs from a client that sends it.
Shape shapeOf(const LoggedRequest &r, const QStringList &queryItems, const QStringList &bodyKeys)
{
    // Both patterns accept lower-case hex only: an id written in upper case would stay in the path
    // and appear as a mismatch. The dashes keep the user pattern from matching inside a 64-digit
    // object name.
    static const QRegularExpression user(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    static const QRegularExpression name(QStringLiteral("[0-9a-f]{64}"));
    Shape s;
    s.method = r.method;
    // The request is const and replace() works in place, hence the copy. An object path that ends
    // in a user id, a slash and 64 hex digits ends in the two placeholders afterwards, which lets
    // runs with different users and contents compare equal.
    s.path = QString(r.path).replace(user, QStringLiteral("<user>")).replace(name, QStringLiteral("<name>"));
    for (const QString &item : queryItems)
        if (r.query.hasQueryItem(item))
            s.query << item + QLatin1Char('=') + r.query.queryItemValue(item);
    // An upload's raw bytes or an empty body do not parse as JSON; the result is then an empty
    // object, and the shape gets no body keys.
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    for (const QString &k : bodyKeys)
        if (body.contains(k))
            s.bodyKeys << k;
    s.bearer = r.hasBearer;
    // An apikey header that is present but empty counts as no key.
    s.key = !r.headers.value("apikey").isEmpty();
    return s;
}

// The first request of the list that matches.
std::optional<LoggedRequest> find(const QList<LoggedRequest> &requests, const QByteArray &method, const QString &pathStart,
                                  const QString &grant = {})
{
    // The log is searched from its start, and an empty grant matches any request. The grant is
    // needed because the code exchange and the refresh both post to /auth/v1/token and differ only
    // in grant_type.
    for (const LoggedRequest &r : requests)
        if (r.method == method && r.path.startsWith(pathStart)
            && (grant.isEmpty() || r.query.queryItemValue(QStringLiteral("grant_type")) == grant))
            return r;
    return std::nullopt;
}

QString officialClientFolder()
{
    return QStringLiteral(OFFICIAL_CLIENT_WORK);
}

// Installs the pinned client into the build tree once. Returns an empty text on success, otherwise
// npm's complaint.
QString installOfficialClient(const QString &npm)
{
    QDir work(officialClientFolder());
    // Creates the folder with any missing parents; it must exist before the copies below and
    // before npm is started in it.
    work.mkpath(QStringLiteral("."));
    // QFile::copy refuses to overwrite, so the old copy goes first. This runs even when the
    // install is skipped, so an edited client.mjs takes effect on the next run.
    for (const char *file : {"package.json", "client.mjs"}) {
        const QString target = work.filePath(QString::fromLatin1(file));
        QFile::remove(target);
        QFile::copy(QDir(QStringLiteral(OFFICIAL_CLIENT_SOURCE)).filePath(QString::fromLatin1(file)), target);
    }
    // The installed package's own package.json stands for a finished install, so later runs start
    // no npm process and need no registry.
    if (QFile::exists(work.filePath(QStringLiteral("node_modules/@supabase/supabase-js/package.json"))))
        return {};
    QProcess install;
    install.setWorkingDirectory(work.path());
    // npm's output and its errors arrive in one stream, which readAll() below turns into the
    // complaint that the test searches for network errors.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                        QStringLiteral("--no-package-lock"), QStringLiteral("--loglevel=error")});
    // Waits up to 240000 ms, four minutes. The first condition also catches an npm that could not
    // be started, the second a crash, the third an ordinary npm error.
    if (!install.waitForFinished(240000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return QString::fromUtf8(install.readAll()).trimmed() + QStringLiteral(" (exit ") + QString::number(install.exitCode()) + QLatin1Char(')');
    return {};
}

}  // namespace

TEST_F(BackendTest, TheOfficialClientWorksAgainstTheStandInAndOurClientSendsTheSameRequests)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    ASSERT_FALSE(node.isEmpty()) << "node is missing (scripts/deps.txt installs nodejs)";
    ASSERT_FALSE(npm.isEmpty()) << "npm is missing (scripts/deps.txt installs npm)";
    if (const QString complaint = installOfficialClient(npm); !complaint.isEmpty()) {
        // Tells a machine without network from a real install problem: a complaint with ENOTFOUND
        // skips the test, while one that matches none of these words fails it.
        static const QRegularExpression offline(QStringLiteral("ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ETIMEDOUT|ECONNRESET|ENETUNREACH|network"));
        if (offline.match(complaint).hasMatch())
            GTEST_SKIP() << "the npm registry cannot be reached, so the official client cannot be installed: "
                         << complaint.toStdString();
        FAIL() << "npm install failed: " << complaint.toStdString();
    }

    // The official client, driven through the application's operations.
    const QString officialEmail = newEmail(QStringLiteral("official"));
    standIn->clearRequests();
    QProcess client;
    // setProcessEnvironment replaces the whole environment, so it starts from the system's and
    // only adds the four values the script needs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STANDIN_URL"), standIn->baseUrl().toString(QUrl::RemovePath));
    environment.insert(QStringLiteral("STANDIN_KEY"), standIn->publishableKey());
    environment.insert(QStringLiteral("STANDIN_EMAIL"), officialEmail);
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(officialClientFolder());
    QStringList steps;
    QString failure;
    QEventLoop loop;
    // Output arrives in pieces of any size. An unfinished line stays here until its newline comes:
    // after "ok re" and then "ad\n", the loop sees one line, "ok read".
    QByteArray pending;
    QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] {
        pending += client.readAllStandardOutput();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            // The script asks for the sign-in code and waits for it on its standard input. The
            // handler follows the latest link sent to the address and answers with the callback's
            // code; if there is no link, an empty line goes back, so the script is not left
            // waiting.
            if (line == QLatin1String("code?")) {
                const auto link = standIn->latestLink(officialEmail);
                const QUrl callback = link ? follow(*link) : QUrl();
                client.write(QUrlQuery(callback).queryItemValue(QStringLiteral("code")).toUtf8() + '\n');
            } else if (line.startsWith(QLatin1String("ok "))) {
                // Section 1 is the second word, so anything after the step's name is ignored.
                steps << line.section(QLatin1Char(' '), 1, 1);
            } else if (line.startsWith(QLatin1String("fail "))) {
                failure = line;
            }
        }
    });
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the loop after a minute if the script hangs. With the loop as context object, the timer
    // does nothing once the loop is gone.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Started only after the handlers are connected, so no output and no finish can be missed.
    client.start(node, {QStringLiteral("client.mjs")});
    loop.exec();
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    // A process still running here means that the timer ended the loop, not the script.
    ASSERT_EQ(client.state(), QProcess::NotRunning) << "the official client did not finish";
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << "\n" << errors.toStdString();
    EXPECT_EQ(steps, (QStringList{"otp", "exchange", "read", "read-get", "write", "upload", "download", "list", "refresh",
                                  "signout", "revoked"}))
        << errors.toStdString();
    // Taken before the log is cleared for our own run.
    const QList<LoggedRequest> official = standIn->requests();

    // Ours, through the same operations.
    standIn->clearRequests();
    // Must leave both the link request and the code exchange in the log, as both are looked up
    // there below.
    const Inkbay::BackendSession session = signIn(*service, newEmail(QStringLiteral("ours")));
    await(service->readRecords(0));
    Inkbay::CloudWrite write(QStringLiteral("note"), QStringLiteral("00000000-0000-4000-8000-00000000abcd"));
    write.payload = Inkbay::CloudJSON::fromJson(QJsonObject{{QStringLiteral("text"), QStringLiteral("ours")}});
    await(service->writeRecords({write}));
    const QByteArray bytes(3000, 'b');
    // User id, slash, SHA-256 of the content: the form that shapeOf() reduces to its two
    // placeholders.
    const QString path = Inkbay::uuidLowerText(session.user.id) + QLatin1Char('/') + Inkbay::sha256Hex(bytes);
    await(service->upload(path, bytes));
    await(service->download(path));
    clockOffset += 7200;
    standIn->advanceClock(7200);
    await(service->currentSession());
    await(service->signOut());
    const QList<LoggedRequest> ours = standIn->requests();

    struct Operation {
        const char *name;
        QByteArray method;
        // Only the start of the path, used to find the request; the full paths are then compared
        // through the shapes.
        QString path;
        QString grant;
        QStringList query;
        QStringList body;
        // Rows that leave this out keep true and have their bearer flag compared.
        bool onUserData = true;
    };
    const QList<Operation> operations = {
        {"link request", "POST", QStringLiteral("/auth/v1/otp"), {}, {QStringLiteral("redirect_to")},
         {QStringLiteral("email"), QStringLiteral("create_user"), QStringLiteral("code_challenge"), QStringLiteral("code_challenge_method")},
         false},
        {"code exchange", "POST", QStringLiteral("/auth/v1/token"), QStringLiteral("pkce"), {QStringLiteral("grant_type")},
         {QStringLiteral("auth_code"), QStringLiteral("code_verifier")}, false},
        {"read", "POST", QStringLiteral("/rest/v1/rpc/cloud_read"), {}, {}, {QStringLiteral("p_after")}},
        {"write", "POST", QStringLiteral("/rest/v1/rpc/cloud_write"), {}, {}, {QStringLiteral("p_records")}},
        {"upload", "POST", QStringLiteral("/storage/v1/object/note-assets/"), {}, {}, {}},
        {"download", "GET", QStringLiteral("/storage/v1/object/"), {}, {}, {}},
        {"refresh", "POST", QStringLiteral("/auth/v1/token"), QStringLiteral("refresh_token"), {QStringLiteral("grant_type")},
         {QStringLiteral("refresh_token")}, false},
        // The official client ends every session of the user by default; the application ends this
        // device's only, so the scope is not compared.
        {"sign-out", "POST", QStringLiteral("/auth/v1/logout"), {}, {}, {}},
    };
    forEachRow(operations, [&](const Operation &op) {
        // Names the operation in a failure message. A failed ASSERT below leaves only this lambda,
        // not the whole test.
        SCOPED_TRACE(op.name);
        const auto theirs = find(official, op.method, op.path, op.grant);
        const auto mine = find(ours, op.method, op.path, op.grant);
        ASSERT_TRUE(theirs.has_value());
        ASSERT_TRUE(mine.has_value());
        Shape myShape = shapeOf(*mine, op.query, op.body);
        const Shape theirShape = shapeOf(*theirs, op.query, op.body);
        // Before a session exists the official client also sends its key as a bearer token; the
        // service reads the key from its own header, so only calls on the user's data must agree here.
        if (!op.onUserData)
            myShape.bearer = theirShape.bearer;
        EXPECT_EQ(myShape, theirShape);
    });
    // The upload carries the same headers that decide how the object is kept.
    const auto theirUpload = find(official, "POST", QStringLiteral("/storage/v1/object/note-assets/"));
    const auto myUpload = find(ours, "POST", QStringLiteral("/storage/v1/object/note-assets/"));
    ASSERT_TRUE(theirUpload && myUpload);
    EXPECT_EQ(myUpload->headers.value("x-upsert"), theirUpload->headers.value("x-upsert"));
    // The written records have the same fields.
    const auto recordKeys = [](const LoggedRequest &r) {
        // Takes the field names of the first record sent. Values are left out, since the two runs
        // write different notes.
        QStringList keys = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("p_records")).toArray().first().toObject().keys();
        keys.sort();
        return keys;
    };
    EXPECT_EQ(recordKeys(*find(ours, "POST", QStringLiteral("/rest/v1/rpc/cloud_write"))),
              recordKeys(*find(official, "POST", QStringLiteral("/rest/v1/rpc/cloud_write"))));
}
