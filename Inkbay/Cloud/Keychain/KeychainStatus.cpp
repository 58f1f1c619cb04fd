/*
 * Builds keychain errors in which only the code, never the sentence, tells one status from
 * another.
 */
#include "Inkbay/Cloud/Keychain/KeychainStatus.h"

namespace Inkbay::KeychainStatus {

Error failure(qint32 status)
{
    return Error(errorDomain, status,
                 QStringLiteral("Quillnest couldn’t access your saved account. Your notes remain safe on this computer."));
}

}  // namespace Inkbay::KeychainStatus
