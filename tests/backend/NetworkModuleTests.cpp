// The network library reaches the process with the backend client's first request, through a module
// of its own, and from nowhere but the program's own folders.

#include "BackendTestSupport.h"

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Cloud/Backend/BackendErrors.h"
#include "Inkbay/Cloud/Backend/NetworkLinkLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <QTcpServer>

using namespace BackendTesting;

namespace {

// Linux lists each mapping of the process on its own line, ending with the file's path. The
// leading slash and the closing newline make the match cover the whole file name, not just a part
// of a longer one. An unreadable list counts as not mapped.
bool mapped(const QByteArray &fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + fileName + "\n");
}

}  // namespace

// What is mapped belongs to the whole process, so the first check holds only if nothing earlier in
// the same process has loaded the module.
TEST(NetworkModule, IsLoadedByTheFirstRequestAndServesIt)
{
    const QByteArray module = Inkbay::NetworkLinkLoader::moduleFileName;
    // Borrows a free port from the system and releases it, so that the request meets a refused
    // connection.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    QUrl url(QStringLiteral("http://127.0.0.1"));
    url.setPort(closed.serverPort());
    closed.close();
    auto service = Inkbay::SupabaseCloudService::onLoopback(url, QStringLiteral("sb_publishable_test"),
                                                            std::make_shared<MemorySessionStore>(), {});
    EXPECT_FALSE(mapped(module)) << "a service that has sent nothing has not loaded the module";
    // The call is expected to fail. Its exception is kept so that the load can be checked first
    // and the kind of failure afterwards.
    const std::exception_ptr failure = failureOf([&] { await(service->sendCode(QStringLiteral("a@example.org"))); });
    EXPECT_TRUE(mapped(module));
    // The module made the request: nobody listens there, which it says as a refused connection.
    EXPECT_EQ(errorOf(failure), std::pair(Inkbay::AppErrorMessage::urlLoadingDomain, int(Inkbay::AppErrorMessage::cannotConnectToHost)));
}

// Compares computed folder lists only. The order matters, as a module is taken from the first
// folder that serves.
TEST(NetworkModule, TheBuildTreeIsSearchedOnlyByAProgramInIt)
{
    const QString root = QStringLiteral("/home/u/build");
    const QString built = QStringLiteral("/home/u/build/Inkbay/App");
    // The relative folder is resolved against the program's own: /home/u/build/Inkbay/App with
    // ../lib/quillnest gives /home/u/build/Inkbay/lib/quillnest. The built folder is added only
    // for programs below the root, and not a second time when the program already sits in it.
    // /home/u/build-other shares the root's leading text but is not below it, so a plain prefix
    // test would fail that row.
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

// A folder without the module, a file of that name that is no library, and a library without the entry
// are each passed over with the reason; the first that serves is taken.
TEST(NetworkModule, OnlyALibraryWithTheEntryServes)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Creates a subfolder and hands make the path where the module would lie, so that each planted
    // file carries the name the loader looks for. Without a make function the folder stays empty.
    const auto folderWith = [&](const QString &name, const std::function<void(const QString &)> &make) {
        root.mkpath(name);
        if (make)
            make(root.filePath(name + QLatin1Char('/') + QLatin1String(Inkbay::NetworkLinkLoader::moduleFileName)));
        return root.filePath(name);
    };
    const QString empty = folderWith(QStringLiteral("empty"), {});
    const QString garbage = folderWith(QStringLiteral("garbage"), [](const QString &path) {
        QFile file(path);
        // A failed ASSERT leaves only this lambda, not the test. The macro also needs a function
        // that returns void, which is why the path comes in as a parameter and nothing goes back.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library");
    });
    const QString other = folderWith(QStringLiteral("other"), [](const QString &path) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(OTHER_LIBRARY), path)) << OTHER_LIBRARY;
    });
    // The folder of the real module, whose path the build passes in as a macro.
    const QString built = QFileInfo(QStringLiteral(QUILLNEST_NETWORK_MODULE)).path();
    const struct {
        const char *name;
        QStringList folders;
        bool serves;
        QString why;
    } rows[] = {
        {"no folder holds it", {empty}, false, QStringLiteral("was not found")},
        {"a file that is no library", {garbage}, false, QStringLiteral("quillnest-network.so")},
        {"a library without the entry", {other}, false, QStringLiteral("has no quillnest_network_link")},
        {"the module after all of them", {empty, garbage, other, built}, true, QString()},
    };
    for (const auto &row : rows) {
        // The last row puts the three useless folders in front of the real one, so it passes only
        // if the search carries on after each kind of miss.
        const Inkbay::NetworkLinkLoader::Found found = Inkbay::NetworkLinkLoader::find(row.folders);
        EXPECT_EQ(found.maker != nullptr, row.serves) << row.name << ": " << found.why.toStdString();
        EXPECT_TRUE(found.why.contains(row.why)) << row.name << ": " << found.why.toStdString();
        if (found.maker) {
            // The maker returns a raw pointer that the caller owns, so it is wrapped at once.
            const std::unique_ptr<Inkbay::NetworkLink> link(found.maker());
            EXPECT_TRUE(link) << row.name;
        }
    }
}
