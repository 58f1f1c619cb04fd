/*
 * Answers each lookup with no value and refuses writes and removals by throwing, so
 * QuietKeychainStorage can consult it as a fallback but sends its changes elsewhere.
 */
#include "Inkbay/Cloud/Keychain/LegacySessionKeychainStorage.h"

#include "Inkbay/Cloud/Keychain/KeychainStatus.h"

namespace Inkbay {

void LegacySessionKeychainStorage::store(const QString &, const QByteArray &)
{
    throw KeychainStatus::failure(KeychainStatus::unimplemented);
}

std::optional<QByteArray> LegacySessionKeychainStorage::retrieve(const QString &)
{
    return std::nullopt;
}

void LegacySessionKeychainStorage::remove(const QString &)
{
    throw KeychainStatus::failure(KeychainStatus::unimplemented);
}

}  // namespace Inkbay
