#include "Inkbay/Cloud/Keychain/KeychainCheck.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Answers without starting the application: whether the keychain helper serves this executable.
    if (const auto status = Inkbay::KeychainCheck::runFromCommandLine(argc, argv))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setOrganizationName(QStringLiteral("Quillnest"));
    QApplication::setQuitOnLastWindowClosed(false);
    return 0;
}
