// The application and its keychain helper as a user gets them: built, or installed into a prefix the
// way packaging installs them (stripped or not), against a real gnome-keyring.
#include "PrivateKeyring.h"
#include "TableRows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString service = QStringLiteral("com.orvane.quillnest.auth.quiet-v3");
const QString account = QStringLiteral("state-v2");

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
};

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyring.isRunning()) << keyring.failure().toStdString();
        ASSERT_TRUE(home.isValid());
    }

    // The application's own keychain check, with a data folder of its own and this test's keyring.
    ProgramRun checkKeychain(const QString &application)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        return runProgram(application, {QStringLiteral("--check-keychain")}, environment, 60000);
    }
    QByteArray storedItem()
    {
        const auto found = keyring.secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                                               QStringLiteral("account"), account});
        return found.exitCode == 0 ? found.output : QByteArray();
    }

    PrivateKeyring keyring;
    QTemporaryDir home;
};

TEST_F(Installation, TheBuiltApplicationIsServedByItsHelper)
{
    const ProgramRun first = checkKeychain(QStringLiteral(APPLICATION));
    EXPECT_EQ(first.exitCode, 0) << first.output.constData();
    EXPECT_TRUE(first.output.contains("stored, read back and removed")) << first.output.constData();
    EXPECT_TRUE(storedItem().isEmpty()) << "the test value is gone";

    // A saved session is read and left exactly as it was.
    ASSERT_EQ(keyring.secretTool({QStringLiteral("store"), QStringLiteral("--label=session"), QStringLiteral("service"), service,
                                  QStringLiteral("account"), account},
                                 "the user's session")
                  .exitCode,
              0);
    const ProgramRun second = checkKeychain(QStringLiteral(APPLICATION));
    EXPECT_EQ(second.exitCode, 0) << second.output.constData();
    EXPECT_TRUE(second.output.contains("left as it is")) << second.output.constData();
    EXPECT_FALSE(second.output.contains("the user's session"));
    EXPECT_EQ(storedItem(), QByteArray("the user's session"));
}

// The helper refuses every parent but the application it pins; installing must not turn the
// application into a stranger, whether or not the installation strips it.
TEST_F(Installation, StrippedAndPlainInstallationsServeTheInstalledApplication)
{
    forEachRow({true, false}, [&](const bool strip) {
        SCOPED_TRACE(strip ? "stripped" : "not stripped");
        const QString prefix = home.filePath(strip ? QStringLiteral("stripped") : QStringLiteral("plain"));
        QStringList arguments{QStringLiteral("--install"), QStringLiteral(BUILD_DIRECTORY), QStringLiteral("--prefix"), prefix};
        if (strip)
            arguments.append(QStringLiteral("--strip"));
        const ProgramRun install = runProgram(QStringLiteral(CMAKE_PROGRAM), arguments, QProcessEnvironment::systemEnvironment(), 120000);
        ASSERT_EQ(install.exitCode, 0) << install.output.constData();

        const QString application = prefix + QStringLiteral("/bin/Inkbay");
        const QString helper = prefix + QStringLiteral("/bin/QuillnestKeychainHelper");
        ASSERT_TRUE(QFile::exists(application));
        ASSERT_TRUE(QFile::exists(helper));
        if (strip) {
            // What the build compiled into the helper no longer matches: only the digest written at
            // installation can let the application in.
            EXPECT_NE(digestOf(application), digestOf(QStringLiteral(APPLICATION))) << "the installed application was stripped";
            EXPECT_LT(QFile(application).size(), QFile(QStringLiteral(APPLICATION)).size());
        }
        QFile installedHelper(helper);
        ASSERT_TRUE(installedHelper.open(QIODevice::ReadOnly));
        EXPECT_TRUE(installedHelper.readAll().contains(digestOf(application)));
        const ProgramRun check = checkKeychain(application);
        EXPECT_EQ(check.exitCode, 0) << check.output.constData();
        EXPECT_TRUE(check.output.contains("stored, read back and removed")) << check.output.constData();
        EXPECT_TRUE(storedItem().isEmpty());
    });
}

}  // namespace
