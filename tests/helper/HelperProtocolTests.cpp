// The keychain helper as a program: its protocol against a real gnome-keyring, its limits and its
// refusal of any parent other than the one it was built for.
#include "HelperTestSupport.h"
#include "PrivateKeyring.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

class HelperProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(QStringLiteral(TEST_KEYCHAIN_HELPER))) << "build the target QuillnestKeychainHelperForTests";
        PrivateKeyring &keyring = PrivateKeyring::shared();
        ASSERT_TRUE(keyring.isRunning()) << keyring.failure().toStdString();
        ASSERT_EQ(run(helperRequest(QStringLiteral("remove"))).exitStatus, 0);
    }

    static HelperOutcome run(const QByteArray &input) { return runHelper(QStringLiteral(TEST_KEYCHAIN_HELPER), input); }
};

struct Step {
    const char *name;
    QByteArray request;
    qint32 status;
    std::optional<QByteArray> value;
    int exitStatus;
};

TEST_F(HelperProtocol, RequestsGiveTheirStatusValueAndExitStatus)
{
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    binary.append(QByteArray(300, '\0'));
    const QByteArray second("second value");
    const auto read = helperRequest(QStringLiteral("read"));
    const auto remove = helperRequest(QStringLiteral("remove"));
    const auto write = [](const std::optional<QByteArray> &value) {
        return helperRequest(QStringLiteral("write"), sessionService, sessionAccount, value);
    };
    const std::vector<Step> steps = {
        {"read of a missing item", read, -25300, std::nullopt, 0},
        {"remove of a missing item", remove, -25300, std::nullopt, 0},
        {"write without value", write(std::nullopt), -50, std::nullopt, 1},
        {"nothing was written", read, -25300, std::nullopt, 0},
        {"write of binary bytes", write(binary), 0, std::nullopt, 0},
        {"binary bytes read back", read, 0, binary, 0},
        {"a value sent with a read is ignored", helperRequest(QStringLiteral("read"), sessionService, sessionAccount, QByteArray("x")), 0, binary, 0},
        {"write over an existing item", write(second), 0, std::nullopt, 0},
        {"the new value is read", read, 0, second, 0},
        {"write without value over an item", write(std::nullopt), -50, std::nullopt, 1},
        {"operation differing in case", helperRequest(QStringLiteral("Read")), -50, std::nullopt, 1},
        {"unknown operation", helperRequest(QStringLiteral("delete")), -50, std::nullopt, 1},
        {"other service", helperRequest(QStringLiteral("read"), QStringLiteral("com.orvane.quillnest.auth")), -50, std::nullopt, 1},
        {"other account", helperRequest(QStringLiteral("read"), sessionService, QStringLiteral("state-v1")), -50, std::nullopt, 1},
        {"write under another service", helperRequest(QStringLiteral("write"), QStringLiteral("other"), sessionAccount, second), -50, std::nullopt, 1},
        {"removal of another account", helperRequest(QStringLiteral("remove"), sessionService, QStringLiteral("sb-session")), -50, std::nullopt, 1},
        {"empty input", QByteArray(), -50, std::nullopt, 1},
        {"malformed JSON", QByteArray(R"({"operation":"read",)"), -50, std::nullopt, 1},
        {"not an object", QByteArray(R"(["read"])"), -50, std::nullopt, 1},
        {"missing key", QByteArray(R"({"operation":"read","service":"com.orvane.quillnest.auth.quiet-v3"})"), -50, std::nullopt, 1},
        {"value that is not Base64",
         QByteArray(R"({"operation":"write","service":"com.orvane.quillnest.auth.quiet-v3","key":"state-v2","value":"a*b="})"),
         -50, std::nullopt, 1},
        {"unknown keys are ignored",
         QByteArray(R"({"operation":"read","service":"com.orvane.quillnest.auth.quiet-v3","key":"state-v2","extra":1})"), 0, second, 0},
        {"refused requests left the item alone", read, 0, second, 0},
        {"remove with a value ignores the value", helperRequest(QStringLiteral("remove"), sessionService, sessionAccount, QByteArray("x")), 0, std::nullopt, 0},
        {"read after remove", read, -25300, std::nullopt, 0},
        {"write of an empty value", write(QByteArray("")), 0, std::nullopt, 0},
        {"the empty value is read back", read, 0, QByteArray(""), 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const HelperOutcome outcome = run(step.request);
        EXPECT_EQ(outcome.status, step.status) << outcome.output.toStdString();
        EXPECT_EQ(outcome.value, step.value);
        EXPECT_EQ(outcome.exitStatus, step.exitStatus);
    }
}

// secret-tool, an independent Secret Service client, sees the same item: one generic item found by
// its service and account attributes.
TEST_F(HelperProtocol, TheItemIsTheKeyringItemOfServiceAndAccount)
{
    PrivateKeyring &keyring = PrivateKeyring::shared();
    ASSERT_EQ(run(helperRequest(QStringLiteral("write"), sessionService, sessionAccount, QByteArray("from the helper"))).status, 0);
    const auto lookup = keyring.secretTool({QStringLiteral("lookup"), QStringLiteral("service"), sessionService,
                                            QStringLiteral("account"), sessionAccount});
    EXPECT_EQ(lookup.exitCode, 0);
    EXPECT_EQ(lookup.output, QByteArray("from the helper"));

    ASSERT_EQ(keyring.secretTool({QStringLiteral("store"), QStringLiteral("--label=other tool"), QStringLiteral("service"), sessionService,
                                  QStringLiteral("account"), sessionAccount},
                                 "from secret-tool")
                  .exitCode,
              0);
    const HelperOutcome read = run(helperRequest(QStringLiteral("read")));
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.value, QByteArray("from secret-tool"));

    ASSERT_EQ(run(helperRequest(QStringLiteral("remove"))).status, 0);
    EXPECT_NE(keyring.secretTool({QStringLiteral("lookup"), QStringLiteral("service"), sessionService,
                                  QStringLiteral("account"), sessionAccount})
                  .exitCode,
              0);
}

TEST_F(HelperProtocol, InputIsLimitedToOneMebibyte)
{
    QByteArray exact = helperRequest(QStringLiteral("read"));
    exact.append(QByteArray(1048576 - exact.size(), ' '));
    ASSERT_EQ(exact.size(), 1048576);
    const HelperOutcome accepted = run(exact);
    EXPECT_EQ(accepted.status, -25300);
    EXPECT_EQ(accepted.exitStatus, 0);

    const HelperOutcome refused = run(exact + ' ');
    EXPECT_EQ(refused.status, -50);
    EXPECT_EQ(refused.exitStatus, 1);

    // The largest value that fits in a request survives the keyring unchanged.
    const qsizetype overhead = helperRequest(QStringLiteral("write"), sessionService, sessionAccount, QByteArray()).size();
    QByteArray large((1048576 - overhead) / 4 * 3, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) % 251);
    const QByteArray write = helperRequest(QStringLiteral("write"), sessionService, sessionAccount, large);
    ASSERT_LE(write.size(), 1048576);
    ASSERT_EQ(run(write).status, 0);
    EXPECT_EQ(run(helperRequest(QStringLiteral("read"))).value, large);
}

// A locked default collection would need the user to unlock it: the helper answers at once that
// interaction is not allowed, for every operation, and shows no prompt. Uses a keyring of its own,
// because nothing can unlock it again without a prompt.
TEST_F(HelperProtocol, LockedCollectionGivesInteractionNotAllowed)
{
    PrivateKeyring own;
    ASSERT_TRUE(own.isRunning()) << own.failure().toStdString();
    own.activate();
    const auto restore = qScopeGuard([] { PrivateKeyring::shared(); });
    ASSERT_EQ(run(helperRequest(QStringLiteral("write"), sessionService, sessionAccount, QByteArray("kept"))).status, 0);
    ASSERT_TRUE(own.lockDefaultCollection());

    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &request : {helperRequest(QStringLiteral("read")), helperRequest(QStringLiteral("remove")),
                                      helperRequest(QStringLiteral("write"), sessionService, sessionAccount, QByteArray("new"))}) {
        SCOPED_TRACE(request.toStdString());
        const HelperOutcome outcome = run(request);
        EXPECT_EQ(outcome.status, -25308);
        EXPECT_EQ(outcome.value, std::nullopt);
        EXPECT_EQ(outcome.exitStatus, 1);
    }
    EXPECT_LT(timer.elapsed(), 10000);
}

// Without a session bus there is no keyring to reach: a failure status, at once.
TEST_F(HelperProtocol, NoSessionBusIsAFailure)
{
    const BusVariables restore;
    // A runtime folder without a bus in it, so that no bus of the user's session is found there either.
    QTemporaryDir emptyRuntime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(emptyRuntime.path()));
    const HelperOutcome outcome = run(helperRequest(QStringLiteral("read")));
    EXPECT_EQ(outcome.status, -25291);
    EXPECT_EQ(outcome.exitStatus, 1);
}

// Without an address in the environment, the session bus is the one at "$XDG_RUNTIME_DIR/bus".
TEST_F(HelperProtocol, SessionBusInTheRuntimeFolderIsFound)
{
    PrivateKeyring own({PrivateKeyring::Service::gnomeKeyring, true});
    ASSERT_TRUE(own.isRunning()) << own.failure().toStdString();
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const BusVariables restore;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own.runtimeFolder()));

    EXPECT_EQ(run(helperRequest(QStringLiteral("write"), sessionService, sessionAccount, QByteArray("found"))).status, 0);
    const HelperOutcome read = run(helperRequest(QStringLiteral("read")));
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.value, QByteArray("found"));
    // It really was that keyring: the shared one, on the other bus, holds nothing.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_EQ(run(helperRequest(QStringLiteral("read"))).status, -25300);
}

// A Secret Service that holds the bus name and never answers: the helper gives up on its own and says
// the keyring is not available, long before the application would stop it.
TEST_F(HelperProtocol, KeyringThatNeverAnswersIsNotAvailableWithinSeconds)
{
    HelperOutcome outcome;
    const qint64 elapsed = millisecondsWithStalledKeyring([&] { outcome = run(helperRequest(QStringLiteral("read"))); });
    EXPECT_EQ(outcome.output, QByteArray(R"({"status":-25291})"));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_GE(elapsed, 5000) << "the service did not stall: the test proves nothing";
    // Well inside the application's own 30 s limit, with room for a busy machine.
    EXPECT_LT(elapsed, 20000);
}

// Started by a shell instead of the process it pins, the helper refuses before it reads anything: the
// shared file offset of its standard input stays at the start.
TEST_F(HelperProtocol, AnyOtherParentIsRefusedBeforeInputIsRead)
{
    QTemporaryFile request;
    ASSERT_TRUE(request.open());
    request.write(helperRequest(QStringLiteral("read")));
    request.flush();
    const int input = ::open(QFile::encodeName(request.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The helper is not the shell's last command, so the shell stays its parent.
    const QByteArray helper(TEST_KEYCHAIN_HELPER);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char script[] = "\"$0\"; exit $?";
    char *arguments[] = {shell, dashC, script, const_cast<char *>(helper.constData()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, shell, &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    QByteArray answer;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    EXPECT_EQ(answer, QByteArray(R"({"status":-25293})"));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(::lseek(input, 0, SEEK_CUR), 0);
    ::close(input);
}

// The shipped helper serves the Inkbay executable only, never a test program.
TEST_F(HelperProtocol, ShippedHelperRefusesTheTestProgram)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral(SHIPPED_KEYCHAIN_HELPER)));
    const HelperOutcome outcome = runHelper(QStringLiteral(SHIPPED_KEYCHAIN_HELPER), helperRequest(QStringLiteral("read")));
    EXPECT_EQ(outcome.status, -25293);
    EXPECT_EQ(outcome.exitStatus, 1);
}

}  // namespace
