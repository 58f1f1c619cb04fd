#pragma once

#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace Inkbay {

// Where the shipped keychain helper is, and the library folder that holds its private copies.
struct KeychainHelperLocations {
    QString shippedHelper;
    QString libraryFolder;

    // The helper beside the application's executable; the library folder "Quillnest" in the user's
    // data folder.
    static KeychainHelperLocations standard();
};

// What one helper process produced.
struct KeychainHelperRun {
    QByteArray output;
    int exitStatus = -1;  // -1 when the helper did not exit normally
};

// The application's side of the keychain helper: every operation runs a private, verified copy of the
// helper once, hands it one JSON request and reads its one JSON response.
class KeychainBrokerStorage : public BackendSessionStore {
public:
    struct Request {
        QString operation;
        QString service;
        QString key;
        std::optional<QByteArray> value;

        QByteArray encoded() const;
    };
    struct Response {
        qint32 status = 0;
        std::optional<QByteArray> value;

        // Throws `JsonDecodeError` for anything that is not a response.
        static Response decode(const QByteArray &bytes);
    };

    static constexpr qsizetype maximumRequestSize = 1048576;
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    explicit KeychainBrokerStorage(QString service,
                                   KeychainHelperLocations locations = KeychainHelperLocations::standard(),
                                   std::chrono::milliseconds timeout = defaultTimeout);

    const QString &service() const { return m_service; }

    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

    // One helper run. Fails when the helper cannot be installed or verified, when the request is too
    // large (before anything starts), when the process or its pipes fail, when the helper does not
    // answer in time, when the answer is not a response, and when its status is neither success nor
    // "no item".
    Response perform(const QString &operation, const QString &key, const std::optional<QByteArray> &value) const;

    // Makes sure a private copy of the shipped helper exists in "KeychainBroker/<sha-256 of the helper>"
    // under the library folder and returns a read-only handle of it, checked for owner, mode and
    // content through that same handle. Serialised across the process.
    static UniqueFd installedHelper(const KeychainHelperLocations &locations);

    // Starts the executable behind the handle with no arguments, writes the input to its standard
    // input, reads its standard output to the end and waits for it to exit. A helper that takes longer
    // than the timeout is killed.
    static KeychainHelperRun run(int executable, const QByteArray &input, std::chrono::milliseconds timeout);

private:
    QString m_service;
    KeychainHelperLocations m_locations;
    std::chrono::milliseconds m_timeout;
};

}  // namespace Inkbay
