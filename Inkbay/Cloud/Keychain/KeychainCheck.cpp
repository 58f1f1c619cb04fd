/*
 * Tries the keychain helper from the command line and turns the outcome into an exit status: 0
 * when it served, 1 for a wrong value or an error. runFromCommandLine sorts out the arguments and
 * creates the application, then check makes its calls through one KeychainBrokerStorage.
 */
#include "Inkbay/Cloud/Keychain/KeychainCheck.h"

#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

namespace Inkbay::KeychainCheck {

namespace {

void say(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

int check()
{
    KeychainBrokerStorage broker(QStringLiteral("com.orvane.quillnest.auth") + QuietKeychainStorage::currentServiceSuffix);
    const QString key = QuietKeychainStorage::stateKey;
    try {
        // The test value goes under the same key as the session, so this early return must stay
        // ahead of the store, which would otherwise replace a saved session.
        if (broker.retrieve(key)) {
            say(stdout, QStringLiteral("The keychain helper serves this application. A saved session exists and was left as it is."));
            return 0;
        }
        QByteArray probe(32, Qt::Uninitialized);
        // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words fill the probe.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(probe.data()), probe.size() / 4);
        broker.store(key, probe);
        const std::optional<QByteArray> readBack = broker.retrieve(key);
        // A missing value also differs from the probe, so this catches a lost store as well as a
        // changed one.
        if (readBack != probe) {
            say(stderr, QStringLiteral("The keychain gave back another value than the one stored."));
            return 1;
        }
        broker.remove(key);
        if (broker.retrieve(key)) {
            say(stderr, QStringLiteral("The keychain still holds the test value after its removal."));
            return 1;
        }
        say(stdout, QStringLiteral("The keychain helper serves this application: a test value was stored, read back and removed."));
        return 0;
    } catch (const Error &error) {
        say(stderr, QStringLiteral("The keychain check failed (%1 %2): %3").arg(error.domain()).arg(error.code()).arg(error.description()));
    } catch (const std::exception &error) {
        say(stderr, QStringLiteral("The keychain check failed: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    return 1;
}

}  // namespace

std::optional<int> runFromCommandLine(int argc, char **argv)
{
    if (argc != 2 || commandLineSwitch != QLatin1String(argv[1]))
        return std::nullopt;
    // Needed before check, since the broker's default locations ask for the application's folder.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillnest"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quillnest"));
    return check();
}

}  // namespace Inkbay::KeychainCheck
