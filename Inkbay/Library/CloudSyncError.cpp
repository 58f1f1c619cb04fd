/*
 * Turns each cloud sync failure into the domain, number and fixed English sentence its base Error
 * carries.
 */
#include "Inkbay/Library/CloudSyncError.h"

namespace Inkbay {

// The number is the case's position in the enum, so accountMismatch gives 3; reordering the cases
// changes the codes.
CloudSyncError::CloudSyncError(Case c) : Error(errorDomain, int(c), sentence(c)), m_case(c) {}

QString CloudSyncError::sentence(Case c)
{
    switch (c) {
    case Case::notConfigured:
        return QStringLiteral("Cloud sync is not configured in this build yet. Your notes are saved locally.");
    case Case::invalidData:
        return QStringLiteral("The cloud library could not be read safely. Your local notes have been kept.");
    case Case::localSaveFailed:
        return QStringLiteral("Save your local changes before syncing.");
    case Case::accountMismatch:
        return QStringLiteral("This computer’s library is connected to another account. Sign in to that account to sync these notes.");
    case Case::changedDuringSync:
        return QStringLiteral("Your notes changed during sync. The next sync will include them.");
    case Case::stopped:
        return QStringLiteral("Cloud sync was paused. Your notes remain on this computer.");
    }
    // Reached only for a value outside the listed cases, which gets an empty description.
    return {};
}

}  // namespace Inkbay
