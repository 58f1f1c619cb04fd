#pragma once

#include <QString>
#include <optional>

namespace Inkbay::KeychainCheck {

// "Inkbay --check-keychain": whether the keychain helper beside this executable serves it, for
// packagers and for the installation tests. It goes through the same helper runs as a sign-in would.
// When the keyring holds no saved session, a random test value is stored, read back and removed;
// when it holds one, the session is only read and left as it is. No value is ever printed, so the
// switch gives nobody a way to the saved session.
inline const QString commandLineSwitch = QStringLiteral("--check-keychain");

// The exit status when the arguments are exactly the switch, else none (the application starts as
// usual). Makes its own QCoreApplication, so it must run before the application object exists.
std::optional<int> runFromCommandLine(int argc, char **argv);

}  // namespace Inkbay::KeychainCheck
