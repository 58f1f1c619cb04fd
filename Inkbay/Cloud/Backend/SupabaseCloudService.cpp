#include "Inkbay/Cloud/Backend/SupabaseCloudService.h"

#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Backend/OffThread.h"
#include "Inkbay/Cloud/CloudPayloads.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"
#include "Inkbay/Platform/Json.h"

#include <variant>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Inkbay {
namespace {

// Whether a URL's host is a numeric address of this machine (127.0.0.0/8, ::1, or 127.0.0.0/8 mapped
// into IPv6). Names are not: what a name resolves to is not ours to know here.
bool isLoopbackAddress(const QString &host)
{
    const QByteArray text = host.toLatin1();
    if (text.isEmpty() || QString::fromLatin1(text) != host)
        return false;
    in_addr v4 {};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

// The reply's JSON value, parsed in the received buffer itself: a reply may take up to the
// transport's limit, so no copy of it is made, and its strings stay in the buffer. Both procedures
// answer with an object or an array. The sink may take elements of arrays as they are parsed.
CloudJSON parseReply(QByteArray &&body, const CloudJSONElementSink &sink = {}, const CloudJSONMemberFilter &filter = {},
                     const CloudJSONKeptSink &kept = {})
{
    std::optional<CloudJSON> reply = CloudJSON::parse(std::move(body), sink, filter, kept);
    if (!reply || (reply->type() != CloudJSON::Type::array && !reply->isObject()))
        throw BackendError(BackendError::Code::invalidResponse);
    return std::move(*reply);
}

// Both procedures return one value as a set of one row, which the REST layer sends as a one-element
// array; a project that still has the older functions sends the value itself.
const CloudJSON &singleValue(const CloudJSON &reply, CloudJSON::Type type)
{
    const auto rows = reply.arrayValue();
    const bool oneRow = reply.type() == CloudJSON::Type::array && rows.size() == 1;
    if (reply.type() == type && !(type == CloudJSON::Type::array && oneRow && rows.front().type() == CloudJSON::Type::array))
        return reply;
    if (oneRow && rows.front().type() == type)
        return rows.front();
    throw BackendError(BackendError::Code::invalidResponse);
}

const QString kRecords = QStringLiteral("records");

// Whether an array element is a record of the "cloud_read" result, in either of its shapes: the
// object itself, or the one row that holds it. Such records are read as they are parsed, so that the
// reply's records never all exist twice, as JSON and as records.
bool isReadRecord(const CloudJSONPath &path)
{
    const auto isKey = [](const auto &step, const QString &key) {
        return std::holds_alternative<QString>(step) && std::get<QString>(step) == key;
    };
    const auto isIndex = [](const auto &step, qsizetype index) {
        return std::holds_alternative<qsizetype>(step) && std::get<qsizetype>(step) == index;
    };
    if (path.size() == 2)
        return isKey(path[0], kRecords);
    return path.size() == 3 && isIndex(path[0], 0) && isKey(path[1], kRecords);
}

// Of a "cloud_read" result only the version and the members of the records that this version reads
// are built; anything else a newer backend or writer adds is passed over without being built, however
// large or deep.
CloudJSONMember readMember(const CloudJSONPath &path)
{
    const auto key = [&](qsizetype at) -> const QString * { return std::get_if<QString>(&path[at]); };
    // The result is the reply itself or its first row.
    qsizetype start = 0;
    if (!path.isEmpty() && std::holds_alternative<qsizetype>(path.front())) {
        if (std::get<qsizetype>(path.front()) != 0)
            return CloudJSONMember::skip;
        start = 1;
    }
    const qsizetype depth = path.size() - start;
    if (depth == 1) {
        const QString *name = key(start);
        if (name && *name == kRecords)
            return CloudJSONMember::ask;
        return name && *name == QLatin1String("version") ? CloudJSONMember::build : CloudJSONMember::skip;
    }
    if (depth >= 3)
        return CloudRecords::recordMember(std::span(path).subspan(size_t(start + 2)));
    return CloudJSONMember::build;
}

// Where a record's own members start in the path of one of them: after the reply's row, the list's
// member and the record's index.
qsizetype recordStart(const CloudJSONPath &path)
{
    return !path.isEmpty() && std::holds_alternative<qsizetype>(path.front()) ? 3 : 2;
}

CloudRead readResult(QByteArray &&body)
{
    CloudRead read;
    const auto member = [&](const CloudJSONPath &path) {
        const CloudJSONMember what = readMember(path);
        // A "records" member starts the list anew: of two the last one is the reply's, whole, as with
        // any other repeated key.
        if (what == CloudJSONMember::ask && path.size() <= 2
            && std::holds_alternative<QString>(path.back()) && std::get<QString>(path.back()) == kRecords)
            read = CloudRead();
        return what;
    };
    // The members of the record being read that this version does not read, kept as their text.
    CloudUnreadMembers unread;
    const auto kept = [&](const CloudJSONPath &path, QByteArray text) {
        CloudRecords::keepUnread(unread, std::span(path).subspan(size_t(recordStart(path))), std::move(text));
    };
    const CloudJSON reply = parseReply(std::move(body), [&](const CloudJSONPath &path, CloudJSON &element) {
        if (!isReadRecord(path))
            return false;
        const qsizetype index = std::get<qsizetype>(path.back());
        // Each record is judged whole as it is read: one this version cannot read in full is passed
        // over alone, and every later step reads the ones kept without failing.
        try {
            CloudRecord record = CloudRecords::fromCloudJSONElement(element, kRecords, index);
            record.unread = std::exchange(unread, CloudUnreadMembers());
            CloudPayloads::dropSpaceNotes(record);
            CloudPayloads::checkReadable(record, kRecords + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
            read.records.append(std::move(record));
        } catch (const JsonDecodeError &error) {
            unread = CloudUnreadMembers();
            read.unreadable.append(CloudPassedOver::of(element, error.description()));
        }
        element = CloudJSON();
        return true;
    }, member, kept);
    const CloudJSONReader r(singleValue(reply, CloudJSON::Type::object), QString());
    read.version = r.integer(QStringLiteral("version"));
    // Its elements were taken while parsing, but the member must still be an array.
    if (r.required(kRecords).type() != CloudJSON::Type::array)
        throw JsonDecodeError(JsonDecodeError::WrongType, kRecords, QStringLiteral("expected an array"));
    return read;
}

// The records "cloud_write" returns, each with the members this version does not read kept as text,
// as a pulled record has them: the acknowledged records become the baseline.
QList<CloudRecord> writtenRecords(QByteArray &&body)
{
    // The records' own members start after the indexes of the row and of the record.
    const auto start = [](const CloudJSONPath &path) {
        qsizetype at = 0;
        while (at < path.size() && std::holds_alternative<qsizetype>(path[at]))
            ++at;
        return at;
    };
    const auto member = [&](const CloudJSONPath &path) {
        const qsizetype at = start(path);
        return at == 0 ? CloudJSONMember::build : CloudRecords::recordMember(std::span(path).subspan(size_t(at)));
    };
    QMap<qsizetype, CloudUnreadMembers> unread;
    const auto kept = [&](const CloudJSONPath &path, QByteArray text) {
        const qsizetype at = start(path);
        if (at > 0)
            CloudRecords::keepUnread(unread[std::get<qsizetype>(path[at - 1])], std::span(path).subspan(size_t(at)),
                                     std::move(text));
    };
    const CloudJSON reply = parseReply(std::move(body), {}, member, kept);
    QList<CloudRecord> records =
        CloudRecords::fromCloudJSONArray(singleValue(reply, CloudJSON::Type::array), QStringLiteral("cloud_write"));
    for (qsizetype index = 0; index < records.size(); ++index) {
        records[index].unread = unread.value(index);
        CloudPayloads::dropSpaceNotes(records[index]);
    }
    return records;
}

// Built outside the coroutines: GCC 12 miscompiles braced initialisers of Qt strings inside them.
QByteArray readParameters(qint64 after)
{
    return CloudJSON::object({{QStringLiteral("p_after"), CloudJSON::number(double(after))}}).text();
}

// Written as text: each write carries the members of the record it replaces that this version does not
// read, as they were received.
QByteArray writeParameters(const QList<CloudWrite> &writes)
{
    QByteArray text = "{\"p_records\":[";
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i > 0)
            text += ',';
        text += CloudRecords::text(writes[i]);
    }
    text += "]}";
    return text;
}

}  // namespace

SupabaseCloudService::SupabaseCloudService(Endpoint endpoint, std::shared_ptr<BackendSessionStore> sessionStore,
                                           Options options)
    : m_transport(endpoint.projectURL, endpoint.publishableKey, options.timeout, options.maxResponseBytes,
                  options.deadline),
      m_auth(m_transport, std::move(sessionStore), SupabaseAuthClient::defaultStorageKey(endpoint.projectURL),
             std::move(options.clock)),
      m_rest(m_transport, m_auth), m_storage(m_transport, m_auth)
{
}

SupabaseCloudService::SupabaseCloudService(const CloudConfiguration &configuration,
                                           std::shared_ptr<BackendSessionStore> sessionStore, Options options)
    : SupabaseCloudService(
          [&] {
              if (!configuration.isValid())
                  throw BackendError(BackendError::Code::insecureEndpoint);
              return Endpoint{configuration.projectURL, configuration.publishableKey};
          }(),
          std::move(sessionStore), std::move(options))
{
}

SupabaseCloudService::SupabaseCloudService(const CloudConfiguration &configuration)
    : SupabaseCloudService(configuration, std::make_shared<QuietKeychainStorage>(sessionService), Options{})
{
}

std::unique_ptr<SupabaseCloudService> SupabaseCloudService::onLoopback(const QUrl &projectURL,
                                                                       const QString &publishableKey,
                                                                       std::shared_ptr<BackendSessionStore> sessionStore,
                                                                       Options options)
{
    if (projectURL.scheme() != QLatin1String("http") || !isLoopbackAddress(projectURL.host()) ||
        !projectURL.userInfo().isEmpty())
        throw BackendError(BackendError::Code::insecureEndpoint);
    return std::unique_ptr<SupabaseCloudService>(
        new SupabaseCloudService(Endpoint{projectURL, publishableKey}, std::move(sessionStore), std::move(options)));
}

QCoro::Task<> SupabaseCloudService::sendCode(QString email)
{
    co_await m_auth.requestSignInLink(std::move(email), QUrl(redirectURL));
}

QCoro::Task<BackendSession> SupabaseCloudService::exchangeSignInURL(QUrl callback)
{
    co_return co_await m_auth.exchangeCallback(std::move(callback));
}

QCoro::Task<BackendSession> SupabaseCloudService::currentSession() { co_return co_await m_auth.currentSession(); }

std::optional<BackendUser> SupabaseCloudService::currentUser() const { return m_auth.currentUser(); }

QCoro::Task<> SupabaseCloudService::signOut() { co_await m_auth.signOut(); }

QCoro::Task<CloudRead> SupabaseCloudService::readRecords(qint64 after, SyncCancellation cancellation)
{
    QByteArray body = co_await m_rest.rpcText(QStringLiteral("cloud_read"), readParameters(after), cancellation);
    // A reply holds the whole library on a new computer's first pull: it is read on a worker.
    auto reading = [body = std::move(body)]() mutable { return readResult(std::move(body)); };
    co_return co_await offThread(std::move(reading));
}

QCoro::Task<QList<CloudRecord>> SupabaseCloudService::writeRecords(QList<CloudWrite> writes, SyncCancellation cancellation)
{
    // A batch's text and its reply are made and read on a worker: a first upload sends the whole library.
    auto writing = [writes = std::move(writes)] { return writeParameters(writes); };
    QByteArray parameters = co_await offThread(std::move(writing));
    QByteArray body = co_await m_rest.rpcText(QStringLiteral("cloud_write"), std::move(parameters), cancellation);
    auto reading = [body = std::move(body)]() mutable { return writtenRecords(std::move(body)); };
    co_return co_await offThread(std::move(reading));
}

QCoro::Task<> SupabaseCloudService::upload(QString path, QByteArray data, SyncCancellation cancellation)
{
    co_await m_storage.upload(bucket, std::move(path), std::move(data),
                              UploadOptions{QStringLiteral("3600"), QStringLiteral("application/octet-stream"), true},
                              cancellation);
}

QCoro::Task<QByteArray> SupabaseCloudService::download(QString path, SyncCancellation cancellation)
{
    co_return co_await m_storage.download(bucket, std::move(path), cancellation);
}

}  // namespace Inkbay
