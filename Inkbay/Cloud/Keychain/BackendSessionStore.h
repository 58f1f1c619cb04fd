#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Inkbay {

// Where the backend client keeps its sign-in session. Keys and values are the client's own and opaque
// here. Every operation is synchronous, may block on the keyring and throws an `Error` on failure.
class BackendSessionStore {
public:
    virtual ~BackendSessionStore() = default;

    virtual void store(const QString &key, const QByteArray &value) = 0;
    // No value when nothing is stored under the key.
    virtual std::optional<QByteArray> retrieve(const QString &key) = 0;
    // Removing a key that holds nothing succeeds.
    virtual void remove(const QString &key) = 0;
};

}  // namespace Inkbay
