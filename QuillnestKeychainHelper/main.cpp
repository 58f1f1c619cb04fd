// QuillnestKeychainHelper: performs one keyring operation on Quillnest's sign-in session item and exits.
//
// The application starts a private copy of this program for every read, write or removal. The program
// serves only a parent process that runs the Quillnest executable it was built for, reads one JSON
// request on standard input, touches exactly one Secret Service item and writes one JSON response on
// standard output. It never unlocks a collection and never lets the keyring show a prompt.

#include "CallerDigests.h"

#include <libsecret/secret.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 statusSuccess = 0;
constexpr qint32 statusItemNotFound = -25300;
constexpr qint32 statusAuthFailed = -25293;
constexpr qint32 statusInteractionNotAllowed = -25308;
constexpr qint32 statusParam = -50;
constexpr qint32 statusDecode = -26275;
constexpr qint32 statusNotAvailable = -25291;

constexpr qsizetype maximumRequestSize = 1048576;
constexpr qsizetype readChunkSize = 65536;

constexpr const char *itemService = "com.orvane.quillnest.auth.quiet-v3";
constexpr const char *itemAccount = "state-v2";

// A generic item: found by its service and account attributes alone, whichever program stored it.
const SecretSchema itemSchema = {
    "com.orvane.quillnest.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

[[noreturn]] void finish(qint32 status, const std::optional<QByteArray> &value)
{
    // The answer is written once: a keyring time-out can no longer cut in.
    ::alarm(0);
    QJsonObject response{{QStringLiteral("status"), status}};
    if (value)
        response.insert(QStringLiteral("value"), QString::fromLatin1(value->toBase64()));
    writeAll(STDOUT_FILENO, QJsonDocument(response).toJson(QJsonDocument::Compact));
    // Skip static destructors: the D-Bus worker thread of the keyring connection may still be running.
    ::_exit(status == statusSuccess || status == statusItemNotFound ? 0 : 1);
}

[[noreturn]] void fail(qint32 status)
{
    finish(status, std::nullopt);
}

// Hands each chunk read from the descriptor to `consume` until the end, a read error or `consume`
// saying stop; true only when the end was reached.
template <typename Consume>
bool readChunks(int fd, Consume consume)
{
    char buffer[readChunkSize];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!consume(QByteArrayView(buffer, got)))
            return false;
    }
}

std::optional<QByteArray> readAll(int fd, qsizetype limit)
{
    QByteArray bytes;
    if (!readChunks(fd, [&](QByteArrayView chunk) {
            bytes.append(chunk);
            return bytes.size() <= limit;
        }))
        return std::nullopt;
    return bytes;
}

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// Installing the application may change its executable (stripping does), so the digest of the
// application as installed cannot be known when this program is built. The install rules write it
// here, into the installed copy of this program, after the application has been installed; a build
// that was never installed keeps the placeholder of zeros, which matches nothing. Volatile, so that
// the value is read from the file as installed rather than folded in when this program is compiled.
constexpr size_t digestLength = 64;
[[gnu::used]] volatile const char installedCallerSlot[] =
    "QuillnestKeychainHelper installed caller SHA-256:"
    "0000000000000000000000000000000000000000000000000000000000000000";

std::optional<std::string> installedCallerDigest()
{
    constexpr size_t slotLength = sizeof installedCallerSlot - 1;
    std::string digest;
    for (size_t i = slotLength - digestLength; i < slotLength; ++i)
        digest.push_back(installedCallerSlot[i]);
    const bool wellFormed = std::all_of(digest.begin(), digest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!wellFormed || digest == std::string(digestLength, '0'))
        return std::nullopt;
    return digest;
}

// Every uid of the process ("Uid:" line of its status: real, effective, saved, file system) is ours.
bool runsAsUs(int processDirectory)
{
    const Descriptor status(::openat(processDirectory, "status", O_RDONLY | O_CLOEXEC));
    if (status.fd < 0)
        return false;
    const auto text = readAll(status.fd, 1 << 20);
    if (!text)
        return false;
    const uid_t us = ::getuid();
    for (const QByteArray &line : text->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() != 4)
            return false;
        for (const QByteArray &field : fields) {
            bool ok = false;
            if (field.toUInt(&ok) != us || !ok)
                return false;
        }
        return true;
    }
    return false;
}

std::optional<QByteArray> sha256Hex(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!readChunks(fd, [&](QByteArrayView chunk) {
            hash.addData(chunk);
            return true;
        }))
        return std::nullopt;
    return hash.result().toHex();
}

// The parent must be the Quillnest executable this helper was built for, running as the same user.
// The parent is pinned through its /proc directory: once that directory is open it keeps referring to
// the same process even if the process ends and its id is reused, and getppid() unchanged after the
// open proves that the directory is our parent's. The executable is read through that directory.
bool callerIsApplication()
{
    if (::getuid() != ::geteuid())
        return false;
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", int(parent));
    const Descriptor directory(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0 || ::getppid() != parent)
        return false;
    if (!runsAsUs(directory.fd))
        return false;
    const Descriptor executable(::openat(directory.fd, "exe", O_RDONLY | O_CLOEXEC));
    if (executable.fd < 0)
        return false;
    struct stat info {};
    if (::fstat(executable.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto digest = sha256Hex(executable.fd);
    if (!digest)
        return false;
    const std::string_view actual(digest->constData(), size_t(digest->size()));
    for (std::string_view allowed : allowedCallerDigests) {
        if (actual == allowed)
            return true;
    }
    const std::optional<std::string> installed = installedCallerDigest();
    return installed && actual == *installed;
}

// Strict standard Base64 with padding: decoding and encoding again must give back the same text.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    if (QString::fromLatin1(latin) != text || latin.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.toBase64() != latin)
        return std::nullopt;
    return result.decoded;
}

struct Request {
    QString operation;
    QString service;
    QString key;
    std::optional<QByteArray> value;
};

std::optional<Request> decodeRequest(const QByteArray &input)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue operation = object.value(QStringLiteral("operation"));
    const QJsonValue service = object.value(QStringLiteral("service"));
    const QJsonValue key = object.value(QStringLiteral("key"));
    if (!operation.isString() || !service.isString() || !key.isString())
        return std::nullopt;
    Request request{operation.toString(), service.toString(), key.toString(), std::nullopt};
    const QJsonValue value = object.value(QStringLiteral("value"));
    if (!value.isUndefined() && !value.isNull()) {
        if (!value.isString())
            return std::nullopt;
        request.value = decodeBase64(value.toString());
        if (!request.value)
            return std::nullopt;
    }
    return request;
}

// Reads at most one byte past the limit, so an oversized request costs little memory.
QByteArray readRequest()
{
    QByteArray input;
    char buffer[readChunkSize];
    for (;;) {
        const qsizetype wanted = std::min<qsizetype>(readChunkSize, maximumRequestSize + 1 - input.size());
        const ssize_t got = ::read(STDIN_FILENO, buffer, size_t(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return input;
        input.append(buffer, got);
        if (input.size() > maximumRequestSize)
            fail(statusParam);
    }
}

// ---- Secret Service -------------------------------------------------------------------------------

// A service proxy that refuses every prompt: unlocking a collection or confirming an operation would
// need the user, and this program must never ask. The refusal reads as a locked keyring.
struct QuietService {
    SecretService parent;
};
struct QuietServiceClass {
    SecretServiceClass parent;
};

GType quiet_service_get_type();
G_DEFINE_TYPE(QuietService, quiet_service, SECRET_TYPE_SERVICE)

void quiet_service_init(QuietService *) {}

GVariant *refusePromptSync(SecretService *, SecretPrompt *, GCancellable *, const GVariantType *, GError **error)
{
    g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "prompt refused");
    return nullptr;
}

void refusePromptAsync(SecretService *self, SecretPrompt *, const GVariantType *, GCancellable *,
                       GAsyncReadyCallback callback, gpointer userData)
{
    g_task_report_new_error(self, callback, userData, reinterpret_cast<gpointer>(&refusePromptAsync), SECRET_ERROR,
                            SECRET_ERROR_IS_LOCKED, "prompt refused");
}

GVariant *refusePromptFinish(SecretService *, GAsyncResult *result, GError **error)
{
    return static_cast<GVariant *>(g_task_propagate_pointer(G_TASK(result), error));
}

void quiet_service_class_init(QuietServiceClass *klass)
{
    SecretServiceClass *service = SECRET_SERVICE_CLASS(klass);
    service->prompt_sync = refusePromptSync;
    service->prompt_async = refusePromptAsync;
    service->prompt_finish = refusePromptFinish;
}

qint32 statusFor(const GError *error)
{
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return statusInteractionNotAllowed;
    return statusNotAvailable;
}

template <typename T>
struct Owned {
    T *pointer = nullptr;
    ~Owned()
    {
        if (pointer)
            g_object_unref(pointer);
    }
};

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
};

struct ItemList {
    GList *items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const char *service, const char *account)
    {
        g_hash_table_insert(table, const_cast<char *>("service"), const_cast<char *>(service));
        g_hash_table_insert(table, const_cast<char *>("account"), const_cast<char *>(account));
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// The item lives in the default collection; a missing or locked default collection would need the
// user (to create or unlock it) and is reported as such.
struct Keyring {
    Owned<SecretService> service;
    Owned<SecretCollection> collection;

    qint32 open()
    {
        ErrorHolder error;
        service.pointer = secret_service_open_sync(quiet_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                   nullptr, &error.error);
        if (!service.pointer)
            return statusNotAvailable;
        collection.pointer = secret_collection_for_alias_sync(service.pointer, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &error.error);
        if (!collection.pointer)
            return error.error ? statusFor(error.error) : statusInteractionNotAllowed;
        if (secret_collection_get_locked(collection.pointer))
            return statusInteractionNotAllowed;
        return statusSuccess;
    }

    qint32 search(const Request &request, bool loadSecrets, ItemList &found)
    {
        const QByteArray service = request.service.toUtf8();
        const QByteArray account = request.key.toUtf8();
        Attributes attributes(service.constData(), account.constData());
        ErrorHolder error;
        const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
        found.items = secret_collection_search_sync(collection.pointer, &itemSchema, attributes.table, flags, nullptr,
                                                    &error.error);
        if (error.error)
            return statusFor(error.error);
        for (GList *entry = found.items; entry; entry = entry->next) {
            if (secret_item_get_locked(SECRET_ITEM(entry->data)))
                return statusInteractionNotAllowed;
        }
        return found.items ? statusSuccess : statusItemNotFound;
    }

    qint32 read(const Request &request, std::optional<QByteArray> &value)
    {
        ItemList found;
        const qint32 status = search(request, true, found);
        if (status != statusSuccess)
            return status;
        SecretValue *secret = secret_item_get_secret(SECRET_ITEM(found.items->data));
        if (!secret)
            fail(statusDecode);
        gsize length = 0;
        const gchar *data = secret_value_get(secret, &length);
        value = QByteArray(data, qsizetype(length));
        secret_value_unref(secret);
        return statusSuccess;
    }

    // Adds the item, or gives an existing one the new value.
    qint32 write(const Request &request)
    {
        ItemList found;
        const qint32 status = search(request, false, found);
        if (status != statusSuccess && status != statusItemNotFound)
            return status;
        SecretValue *secret =
            secret_value_new(request.value->constData(), gssize(request.value->size()), "application/octet-stream");
        ErrorHolder error;
        bool written = false;
        if (found.items) {
            written = secret_item_set_secret_sync(SECRET_ITEM(found.items->data), secret, nullptr, &error.error);
        } else {
            const QByteArray service = request.service.toUtf8();
            const QByteArray account = request.key.toUtf8();
            Attributes attributes(service.constData(), account.constData());
            Owned<SecretItem> item;
            item.pointer = secret_item_create_sync(collection.pointer, &itemSchema, attributes.table, service.constData(),
                                                   secret, SECRET_ITEM_CREATE_NONE, nullptr, &error.error);
            written = item.pointer != nullptr;
        }
        secret_value_unref(secret);
        return written ? statusSuccess : statusFor(error.error);
    }

    qint32 remove(const Request &request)
    {
        ItemList found;
        const qint32 status = search(request, false, found);
        if (status != statusSuccess)
            return status;
        for (GList *entry = found.items; entry; entry = entry->next) {
            ErrorHolder error;
            if (!secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error.error))
                return statusFor(error.error);
        }
        return statusSuccess;
    }
};

// Nothing may reach standard error, and no setting from the environment may steer the keyring
// libraries. Two values are needed to reach the Secret Service: the session bus address, and the
// user's runtime folder, where the bus lives when no address is published ("$XDG_RUNTIME_DIR/bus").
void isolateProcess()
{
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        if (null != STDERR_FILENO)
            ::close(null);
    }
    const char *kept[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    std::string values[std::size(kept)];
    for (size_t i = 0; i < std::size(kept); ++i) {
        const char *value = std::getenv(kept[i]);
        values[i] = value ? value : "";
    }
    ::clearenv();
    for (size_t i = 0; i < std::size(kept); ++i) {
        if (!values[i].empty())
            ::setenv(kept[i], values[i].c_str(), 1);
    }
}

// A keyring that takes the bus name and never answers would hold every call for the D-Bus default of
// 25 s, and there are several calls per operation. The whole conversation gets this long; then the
// helper answers that the keyring is not available, well before the application gives up on it.
constexpr unsigned keyringSeconds = 8;
char g_keyringTimeoutResponse[64];
size_t g_keyringTimeoutLength = 0;

void answerKeyringTimeout(int)
{
    // Only async-signal-safe calls: the response was encoded before the alarm was set.
    size_t done = 0;
    while (done < g_keyringTimeoutLength) {
        const ssize_t written = ::write(STDOUT_FILENO, g_keyringTimeoutResponse + done, g_keyringTimeoutLength - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    ::_exit(1);
}

void limitKeyringTime()
{
    const QByteArray response =
        QJsonDocument(QJsonObject{{QStringLiteral("status"), statusNotAvailable}}).toJson(QJsonDocument::Compact);
    std::memcpy(g_keyringTimeoutResponse, response.constData(), size_t(response.size()));
    g_keyringTimeoutLength = size_t(response.size());
    struct sigaction action {};
    action.sa_handler = answerKeyringTimeout;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(keyringSeconds);
}

}  // namespace

int main()
{
    isolateProcess();
    if (!callerIsApplication())
        fail(statusAuthFailed);

    const auto request = decodeRequest(readRequest());
    if (!request)
        fail(statusParam);
    if (request->key != QLatin1String(itemAccount))
        fail(statusParam);
    if (request->service != QLatin1String(itemService))
        fail(statusParam);

    enum class Operation { Read, Write, Remove };
    Operation operation;
    if (request->operation == QLatin1String("read"))
        operation = Operation::Read;
    else if (request->operation == QLatin1String("write"))
        operation = Operation::Write;
    else if (request->operation == QLatin1String("remove"))
        operation = Operation::Remove;
    else
        fail(statusParam);
    if (operation == Operation::Write && !request->value)
        fail(statusParam);

    limitKeyringTime();
    Keyring keyring;
    qint32 status = keyring.open();
    std::optional<QByteArray> value;
    if (status == statusSuccess) {
        switch (operation) {
        case Operation::Read:
            status = keyring.read(*request, value);
            break;
        case Operation::Write:
            status = keyring.write(*request);
            break;
        case Operation::Remove:
            status = keyring.remove(*request);
            break;
        }
    }
    finish(status, status == statusSuccess ? value : std::nullopt);
}
