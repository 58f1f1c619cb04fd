#pragma once

#include "Inkbay/Cloud/Keychain/BackendSessionStore.h"

#include <memory>
#include <mutex>

namespace Inkbay {

// The session store the backend client is given. All of the client's values live together in one
// keyring item (account "state-v2"), read and written through the keychain helper. Values that an
// earlier layout held are carried over lazily: a key is looked up there only until this store knows
// its answer (a value, or that there is none), and the old layout is never changed.
//
// The item holds {"version": 1, "values": {key: Base64}, "removed": [key...]}. A document that cannot
// be read makes every operation fail and is never overwritten.
class QuietKeychainStorage : public BackendSessionStore {
public:
    static inline const QString stateKey = QStringLiteral("state-v2");
    static inline const QString currentServiceSuffix = QStringLiteral(".quiet-v3");
    static inline const QString corruptStateDomain = QStringLiteral("Quillnest.SessionStorage");
    static constexpr int corruptStateCode = 4864;

    // The application's store: the item under `service` + ".quiet-v3" through the keychain helper,
    // and the old layout under `service`.
    explicit QuietKeychainStorage(const QString &service);
    QuietKeychainStorage(std::shared_ptr<BackendSessionStore> current, std::shared_ptr<BackendSessionStore> legacy);

    void store(const QString &key, const QByteArray &value) override;
    std::optional<QByteArray> retrieve(const QString &key) override;
    void remove(const QString &key) override;

private:
    struct State;
    State readState();
    void writeState(const State &state);

    std::shared_ptr<BackendSessionStore> m_current;
    std::shared_ptr<BackendSessionStore> m_legacy;
    // Held for a whole read-modify-write of the item, including the helper runs.
    std::mutex m_lock;
};

}  // namespace Inkbay
