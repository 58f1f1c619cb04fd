// The network library reaches the process with the backend client's first request, through a module
// of its own, and from nowhere but the program's own folders.

#include "BackendTestSupport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Backend/NetworkLinkLoader.h"

#include <QFile>
#include <QTcpServer>

using namespace BackendTesting;

namespace {

bool mapped(const QByteArray &fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + fileName + "\n");
}

}  // namespace

TEST(NetworkModule, IsLoadedByTheFirstRequestAndServesIt)
{
    const QByteArray module = Inkbay::NetworkLinkLoader::moduleFileName;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl url(QStringLiteral("http://127.0.0.1"));
    url.setPort(closed.serverPort());
    closed.close();
    auto service = Inkbay::SupabaseCloudService::onLoopback(url, QStringLiteral("sb_publishable_test"),
                                                            std::make_shared<MemorySessionStore>(), {});
    EXPECT_FALSE(mapped(module)) << "a service that has sent nothing has not loaded the module";
    const std::exception_ptr failure = failureOf([&] { await(service->sendCode(QStringLiteral("a@example.org"))); });
    EXPECT_TRUE(mapped(module));
    // The module made the request: nobody listens there, which it says as a refused connection.
    EXPECT_EQ(errorOf(failure), std::pair(Inkbay::AppErrorMessage::urlLoadingDomain, int(Inkbay::AppErrorMessage::cannotConnectToHost)));
}

TEST(NetworkModule, TheBuildTreeIsSearchedOnlyByAProgramInIt)
{
    const QString root = QStringLiteral("/home/u/build");
    const QString built = QStringLiteral("/home/u/build/Inkbay/App");
    const struct {
        const char *name;
        QString program;
        QStringList folders;
    } rows[] = {
        {"the program in the build tree", built, {built, QStringLiteral("/home/u/build/Inkbay/lib/quillnest")}},
        {"a test program in the build tree", QStringLiteral("/home/u/build/tests/cloud"),
         {QStringLiteral("/home/u/build/tests/cloud"), QStringLiteral("/home/u/build/tests/lib/quillnest"), built}},
        {"an installed program", QStringLiteral("/usr/bin"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/quillnest")}},
        {"a folder whose name only begins like the build tree", QStringLiteral("/home/u/build-other/bin"),
         {QStringLiteral("/home/u/build-other/bin"), QStringLiteral("/home/u/build-other/lib/quillnest")}},
        {"no program folder yet", QString(), {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Inkbay::NetworkLinkLoader::folders(row.program, QStringLiteral("../lib/quillnest"), root, built), row.folders) << row.name;
}
