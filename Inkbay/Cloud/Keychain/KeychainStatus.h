#pragma once

#include "Inkbay/Platform/Error.h"

#include <QtGlobal>

namespace Inkbay::KeychainStatus {

// Result codes of keychain operations, shared with the keychain helper's protocol.
inline constexpr qint32 success = 0;
inline constexpr qint32 unimplemented = -4;
inline constexpr qint32 param = -50;
inline constexpr qint32 notAvailable = -25291;
inline constexpr qint32 authFailed = -25293;
inline constexpr qint32 itemNotFound = -25300;
inline constexpr qint32 interactionNotAllowed = -25308;
inline constexpr qint32 decode = -26275;
inline constexpr qint32 helperNotFound = -67068;

// Keychain failures carry the status as their code in this domain.
inline const QString errorDomain = QStringLiteral("OSStatus");

// The error the user sees for any failure of the saved session: one fixed sentence, whatever the code.
Error failure(qint32 status);

}  // namespace Inkbay::KeychainStatus
