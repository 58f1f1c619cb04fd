#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace Inkbay {

// One running program per user. The first process holds a lock file in a private folder and listens
// on a local socket beside it; a later process hands its arguments over that socket and leaves. Both
// ends refuse a peer running as another user, and the folder must be ours and closed to others, since
// whoever can write into it could pose as the running program.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumMessageBytes = 64 * 1024;

    enum class FolderCheck { ok, notADirectory, wrongOwner, wrongMode, cannotCreate };
    // Creates the folder with mode 0700 (and any missing parent, also 0700), or checks an existing
    // one: a directory (not a link), owned by this user, with no access for group or others.
    static FolderCheck prepareFolder(const QString &path);
    // "<XDG_RUNTIME_DIR>/quillnest", or "quillnest-<uid>" in the temporary folder when there is none.
    static QString standardFolder();

    // Arguments as one message; arguments that would push it past the size cap are left out.
    static QByteArray encode(const QStringList &arguments);
    // Nothing for a message that is malformed or too large.
    static std::optional<QStringList> decode(const QByteArray &message);

    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role { primary, secondary, failed };
    // Elects this process, or hands `arguments` to the process already running. `failed` when the
    // folder is unsafe or the running process cannot be reached; error() says why.
    Role start(const QStringList &arguments, int timeoutMs = 3000);
    QString error() const { return m_error; }
    QString socketPath() const;

signals:
    // In the first process, for each later start. The arguments are the user's; they are not logged.
    void argumentsReceived(const QStringList &arguments);

private:
    bool listen();
    void acceptConnection();
    QString m_folder;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

// The user id of the process at the other end of a connected local socket, if the system tells.
std::optional<unsigned> peerUserID(qintptr socketDescriptor);

}  // namespace Inkbay
