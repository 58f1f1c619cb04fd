#pragma once

#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"

namespace Inkbay {

// The layout in which earlier versions kept the session: one item per key under `service`. No earlier
// version of Quillnest ever ran on this platform, so there is nothing of that layout to read here, and
// the application itself never touches the keyring (only the keychain helper does). Reads therefore
// find nothing, which lets the session storage record each key as settled on its first lookup; writing
// to the old layout is not supported.
class LegacySessionKeychainStorage : public BackendSessionStore {
public:
    explicit LegacySessionKeychainStorage(QString service) : m_service(std::move(service)) {}

    const QString &service() const { return m_service; }

    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

private:
    QString m_service;
};

}  // namespace Inkbay
