/*
 * Turns each store, retrieve and remove into one run of a separate helper process. All three go
 * through perform, which gets a checked handle of the private copy from installedHelper, encodes
 * the Request, gives both to run and decodes the Response. Copies sit in a folder named after the
 * SHA-256 of the shipped helper, so a changed helper gets a new folder. No handle or process
 * outlives an operation; what stays is the copy on disk, looked up and installed under a
 * process-wide lock.
 */
#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"

#include "Inkbay/Cloud/Keychain/KeychainStatus.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace Inkbay {

namespace {

const QString helperFileName = QStringLiteral("QuillnestKeychainHelper");
const QString brokerFolderName = QStringLiteral("KeychainBroker");

// The largest answer a helper can give is a Base64 copy of the largest value plus a little JSON.
constexpr qsizetype maximumResponseSize = 4 * KeychainBrokerStorage::maximumRequestSize;

Error posixError(int code, const QString &what)
{
    return Error(QStringLiteral("POSIX"), code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
}

// Covers the threads of this process only; rival processes are kept apart by the no-replace rename
// in installCopy.
std::mutex &installationLock()
{
    static std::mutex lock;
    return lock;
}

QByteArray readWholeFile(int fd, const QString &what)
{
    QByteArray bytes;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw posixError(errno, what);
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
        offset += got;
    }
}

// write may take fewer bytes than offered, so the loop goes on from `done`: with 100 bytes and a
// first write of 60, the second offers the 40 from offset 60. Empty input writes nothing and
// succeeds.
void writeWholeFile(int fd, const QByteArray &bytes, const QString &what)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw posixError(errno, what);
        }
        done += written;
    }
}

// Creates each missing folder of the path with mode 0700; folders that exist are left as they are.
void makeFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Starting at 1 skips the leading slash of an absolute path. For "/a/b" the slash found at 2
    // gives "/a", then none is found from 3 and the whole path is the last folder.
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(QFile::encodeName(prefix).constData(), 0700) != 0 && errno != EEXIST)
            throw posixError(errno, QStringLiteral("Could not create the folder %1").arg(prefix));
        if (slash < 0)
            return;
        from = slash + 1;
    }
}

// Exact match, unlike makeFolderPrivate: the mask 07777 takes in the set-user-ID, set-group-ID and
// sticky bits, so 0755 and 04700 both fail.
bool isPrivateToUs(const struct stat &info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

// The folder of the private copy must be ours and writable by nobody else; that is what keeps the copy
// from being swapped. Looser read or search bits (a folder made 0755 by a backup tool or an earlier
// umask) open nothing to others, so they are taken back to 0700 rather than failing for good.
bool makeFolderPrivate(int folder, const struct stat &info)
{
    // Write permission for others is refused, not repaired, since something could already have
    // been placed in the folder. 0755 passes here and is tightened below; 0775 has the group write
    // bit and returns false.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    if ((info.st_mode & 07777) != 0700)
        ::fchmod(folder, 0700);  // a failed repair leaves a folder that is still safe to use
    return true;
}

// Copies the helper under a temporary name and renames it into place, so that a crash halfway never
// leaves a partial file under the final name. When another process got there first its copy is kept.
void installCopy(int folder, const QByteArray &helper)
{
    const QByteArray finalName = QFile::encodeName(helperFileName);
    QByteArray temporaryName;
    UniqueFd file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        // O_EXCL makes a taken name fail with EEXIST, which draws a new random suffix, for at most
        // 16 attempts; another error throws.
        temporaryName = finalName + ".partial-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        file.reset(::openat(folder, temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (!file && errno != EEXIST)
            throw posixError(errno, QStringLiteral("Could not copy the keychain helper"));
    }
    if (!file)
        throw posixError(EEXIST, QStringLiteral("Could not copy the keychain helper"));
    try {
        writeWholeFile(file.get(), helper, QStringLiteral("Could not copy the keychain helper"));
        // The umask may have cut bits from the mode given to openat, and installedHelper demands
        // exactly 0700. The fsync precedes the rename so that the final name never stands for
        // unwritten content.
        if (::fchmod(file.get(), 0700) != 0 || ::fsync(file.get()) != 0)
            throw posixError(errno, QStringLiteral("Could not copy the keychain helper"));
        // Closed before the copy can be started, because Linux refuses to execute a file that is
        // open for writing (ETXTBSY).
        file.reset();
        // EEXIST means the final name is taken and counts as success; the unlink at the end then
        // removes our unused temporary file. After a successful rename that unlink finds nothing,
        // which is ignored.
        if (::renameat2(folder, temporaryName.constData(), folder, finalName.constData(), RENAME_NOREPLACE) != 0
            && errno != EEXIST)
            throw posixError(errno, QStringLiteral("Could not copy the keychain helper"));
    } catch (...) {
        ::unlinkat(folder, temporaryName.constData(), 0);
        throw;
    }
    ::unlinkat(folder, temporaryName.constData(), 0);
}

std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline)
{
    // The cast drops fractions, so 0.9 ms left already counts as 0, and a deadline in the past
    // gives 0 instead of a negative time. Callers read 0 as time over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Waits for the child to exit until the deadline; kills it when the deadline passes.
int waitForExit(pid_t child, std::chrono::steady_clock::time_point deadline, bool &timedOut)
{
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        // Once `timedOut` is set the child has been sent SIGKILL, so a blocking wait collects it
        // and leaves no zombie. Looking before the deadline check lets a child that has already
        // exited keep its status.
        const pid_t done = ::waitpid(child, &status, timedOut ? 0 : WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (done == 0 && remaining(deadline).count() == 0) {
            timedOut = true;
            ::kill(child, SIGKILL);
            continue;
        }
        if (done == 0) {
            std::this_thread::sleep_for(pause);
            // Doubles from 200 µs through 400, 800, 1600, 3200 and 6400 to the 10000 cap: a quick
            // helper is noticed soon, a slow one costs little polling.
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
    }
}

}  // namespace

// applicationDirPath needs a QCoreApplication, so this, and the constructor's default argument
// that calls it, must not run before one exists.
KeychainHelperLocations KeychainHelperLocations::standard()
{
    return {QCoreApplication::applicationDirPath() + QLatin1Char('/') + helperFileName,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillnest")};
}

QByteArray KeychainBrokerStorage::Request::encoded() const
{
    QJsonObject object{{QStringLiteral("operation"), operation},
                       {QStringLiteral("service"), service},
                       {QStringLiteral("key"), key}};
    if (value)
        object.insert(QStringLiteral("value"), base64Text(*value));
    return Json::write(object);
}

KeychainBrokerStorage::Response KeychainBrokerStorage::Response::decode(const QByteArray &bytes)
{
    const Json::Reader reader(Json::parseObject(bytes));
    const qint64 status = reader.integer(QStringLiteral("status"));
    // Checked before narrowing: 4294967296 would otherwise wrap to 0, which is the success code.
    if (status < std::numeric_limits<qint32>::min() || status > std::numeric_limits<qint32>::max())
        throw JsonDecodeError(JsonDecodeError::OutOfRange, reader.pathOf(QStringLiteral("status")), QString::number(status));
    return {qint32(status), reader.optionalBytes(QStringLiteral("value"))};
}

KeychainBrokerStorage::KeychainBrokerStorage(QString service, KeychainHelperLocations locations,
                                             std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_locations(std::move(locations)), m_timeout(timeout)
{
}

void KeychainBrokerStorage::store(const QString &key, const QByteArray &value)
{
    perform(QStringLiteral("write"), key, value);
}

std::optional<QByteArray> KeychainBrokerStorage::retrieve(const QString &key)
{
    Response response = perform(QStringLiteral("read"), key, std::nullopt);
    // perform passes "no item" on as an answer and throws for other failures. A success without a
    // value field also comes back as no value.
    if (response.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    return std::move(response.value);
}

void KeychainBrokerStorage::remove(const QString &key)
{
    perform(QStringLiteral("remove"), key, std::nullopt);
}

KeychainBrokerStorage::Response KeychainBrokerStorage::perform(const QString &operation, const QString &key,
                                                               const std::optional<QByteArray> &value) const
{
    const UniqueFd helper = installedHelper(m_locations);
    const QByteArray request = Request{operation, m_service, key, value}.encoded();
    // The limit counts the encoded JSON, not the value: 786432 bytes become 1048576 Base64
    // characters, so with the other fields around them they are already too large.
    if (request.size() > maximumRequestSize)
        throw KeychainStatus::failure(KeychainStatus::param);
    const KeychainHelperRun result = run(helper.get(), request, m_timeout);
    const Response response = Response::decode(result.output);
    if (response.status != KeychainStatus::success && response.status != KeychainStatus::itemNotFound)
        throw KeychainStatus::failure(response.status);
    return response;
}

UniqueFd KeychainBrokerStorage::installedHelper(const KeychainHelperLocations &locations)
{
    const std::lock_guard lock(installationLock());

    const UniqueFd source(::open(QFile::encodeName(locations.shippedHelper).constData(), O_RDONLY | O_CLOEXEC));
    struct stat sourceInfo {};
    if (!source || ::fstat(source.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        throw KeychainStatus::failure(KeychainStatus::helperNotFound);
    const QByteArray helper = readWholeFile(source.get(), QStringLiteral("Could not read the keychain helper"));
    const QString hash = sha256Hex(helper);

    const QString folderPath = locations.libraryFolder + QLatin1Char('/') + brokerFolderName + QLatin1Char('/') + hash;
    makeFolders(folderPath);
    // O_NOFOLLOW covers the last path component only. From here on the copy is reached relative to
    // this handle, so replacing the folder under its name does not redirect later steps.
    const UniqueFd folder(::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw KeychainStatus::failure(KeychainStatus::authFailed);
        throw posixError(errno, QStringLiteral("Could not open the folder %1").arg(folderPath));
    }
    struct stat folderInfo {};
    if (::fstat(folder.get(), &folderInfo) != 0)
        throw posixError(errno, QStringLiteral("Could not inspect the folder %1").arg(folderPath));
    if (!S_ISDIR(folderInfo.st_mode) || !makeFolderPrivate(folder.get(), folderInfo))
        throw KeychainStatus::failure(KeychainStatus::authFailed);

    const QByteArray fileName = QFile::encodeName(helperFileName);
    UniqueFd copy(::openat(folder.get(), fileName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Installs only when the copy is missing; one that exists but fails the checks below makes the
    // call throw and is left in place.
    if (!copy && errno == ENOENT) {
        installCopy(folder.get(), helper);
        copy.reset(::openat(folder.get(), fileName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!copy) {
        if (errno == ELOOP)
            throw KeychainStatus::failure(KeychainStatus::authFailed);
        throw posixError(errno, QStringLiteral("Could not open the keychain helper copy"));
    }

    // Everything is checked through the handle that will be executed, so the file cannot be swapped
    // between the check and the start.
    struct stat copyInfo {};
    if (::fstat(copy.get(), &copyInfo) != 0)
        throw posixError(errno, QStringLiteral("Could not inspect the keychain helper copy"));
    if (!S_ISREG(copyInfo.st_mode) || !isPrivateToUs(copyInfo))
        throw KeychainStatus::failure(KeychainStatus::authFailed);
    if (sha256Hex(readWholeFile(copy.get(), QStringLiteral("Could not read the keychain helper copy"))) != hash)
        throw KeychainStatus::failure(KeychainStatus::authFailed);
    return copy;
}

KeychainHelperRun KeychainBrokerStorage::run(int executable, const QByteArray &input, std::chrono::milliseconds timeout)
{
    // A socket rather than a pipe for the request: writing to a helper that already quit must give an
    // error, never SIGPIPE.
    int inputPair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        throw posixError(errno, QStringLiteral("Could not start the keychain helper"));
    UniqueFd requestEnd(inputPair[0]);
    UniqueFd childInput(inputPair[1]);
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        throw posixError(errno, QStringLiteral("Could not start the keychain helper"));
    UniqueFd responseEnd(outputPipe[0]);
    UniqueFd childOutput(outputPipe[1]);
    const UniqueFd nullDevice(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nullDevice)
        throw posixError(errno, QStringLiteral("Could not start the keychain helper"));

    char programName[] = "QuillnestKeychainHelper";
    char *arguments[] = {programName, nullptr};

    const pid_t child = ::fork();
    if (child < 0)
        throw posixError(errno, QStringLiteral("Could not start the keychain helper"));
    // _exit, unlike exit, runs no exit handlers and flushes no buffers copied from the parent. The
    // duplicates made by dup2 lack close-on-exec, so they survive the exec.
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(childInput.get(), STDIN_FILENO) < 0 || ::dup2(childOutput.get(), STDOUT_FILENO) < 0
            || ::dup2(nullDevice.get(), STDERR_FILENO) < 0)
            ::_exit(127);
        ::fexecve(executable, arguments, environ);
        ::_exit(127);
    }
    // The parent must drop its copies of the child's ends: while it holds the write end of the
    // output pipe, the loop below never sees end of file.
    childInput.reset();
    childOutput.reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    int writeError = 0;
    int readError = 0;
    qsizetype written = 0;
    KeychainHelperRun result;
    ::fcntl(requestEnd.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(responseEnd.get(), F_SETFL, O_NONBLOCK);
    if (input.isEmpty()) {
        requestEnd.reset();
    }
    // Request and answer move in one loop, because sending everything first could block both
    // sides, each on a full buffer. It ends with the helper's output, even if part of the request
    // is unsent.
    while (responseEnd) {
        const auto left = remaining(deadline);
        if (left.count() == 0) {
            timedOut = true;
            break;
        }
        pollfd watched[2] = {{responseEnd.get(), POLLIN, 0}, {requestEnd.get(), POLLOUT, 0}};
        // Waits at most 1000 ms at a time, which also keeps a long timeout within int; each turn
        // checks the deadline again.
        const int ready = ::poll(watched, requestEnd ? 2 : 1, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            readError = errno;
            break;
        }
        // Tests for any event, not just POLLOUT: a peer that hung up shows as POLLHUP or POLLERR,
        // and the send then reports the reason.
        if (requestEnd && watched[1].revents) {
            const ssize_t sent = ::send(requestEnd.get(), input.constData() + written, size_t(input.size() - written),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                written += sent;
                if (written == input.size())
                    requestEnd.reset();
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // A helper that refuses its caller quits without reading; its answer still follows.
                writeError = errno;
                requestEnd.reset();
            }
        }
        if (watched[0].revents) {
            char buffer[65536];
            const ssize_t got = ::read(responseEnd.get(), buffer, sizeof buffer);
            if (got > 0) {
                result.output.append(buffer, got);
                if (result.output.size() > maximumResponseSize) {
                    readError = EMSGSIZE;
                    break;
                }
            } else if (got == 0) {
                responseEnd.reset();
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                readError = errno;
                break;
            }
        }
    }
    requestEnd.reset();
    responseEnd.reset();
    if (timedOut || readError)
        ::kill(child, SIGKILL);
    // May set `timedOut` itself: a helper that has answered in full but does not exit by the
    // deadline is killed and its answer dropped.
    result.exitStatus = waitForExit(child, deadline, timedOut);

    // A keyring that never answers is a keyring that is not available, in the sentence every keychain
    // failure shows.
    if (timedOut)
        throw KeychainStatus::failure(KeychainStatus::notAvailable);
    if (readError)
        throw posixError(readError, QStringLiteral("Could not read the answer of the keychain helper"));
    // A failed send matters only when no usable answer came. A helper that quits early but answers
    // authFailed is reported by perform with that status, not as a broken pipe.
    if (writeError) {
        try {
            Response::decode(result.output);
        } catch (const JsonDecodeError &) {
            throw posixError(writeError, QStringLiteral("Could not send the request to the keychain helper"));
        }
    }
    return result;
}

}  // namespace Inkbay
