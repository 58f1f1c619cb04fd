// "Show in Files" against a file manager of our own on the session bus, and without one.
#include "Inkbay/Settings/Core/FileManagerReveal.h"


#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// Answers ShowItems as a file manager does, remembering what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    // Exported over D-Bus as a slot. Each call appends its whole list, so `shown` has one entry
    // for each request, not for each file.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

TEST(ShowInFiles, TheFileManagerIsAskedToShowTheFileAndWithoutOneTheFolderOpens)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-services.sh)";
    QTemporaryDir dir;
    // The space in the name puts the encoding to the test: the URI expected below has %20 in its
    // place.
    const QString file = dir.filePath(QStringLiteral("library with space.sqlite"));

    // Nobody answers: the fallback opens the folder.
    ASSERT_FALSE(bus.interface()->isServiceRegistered(FileManagerReveal::service).value());
    // Shared by both calls: it reaches 1 when nobody answers and has to stay at 1 once a manager
    // does.
    int fallbacks = 0;
    FileManagerReveal::showItem(file, [&] { ++fallbacks; });
    QTRY_COMPARE_WITH_TIMEOUT(fallbacks, 1, 10000);

    FakeFileManager manager;
    // The object is exported before the name is taken, so that nobody can find the name with
    // nothing behind it.
    ASSERT_TRUE(bus.registerObject(FileManagerReveal::objectPath, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(FileManagerReveal::service));
    // A QPointer becomes null if the watcher is deleted, so `call` can't dangle.
    QPointer<QDBusPendingCallWatcher> call = FileManagerReveal::showItem(file, [&] { ++fallbacks; });
    ASSERT_NE(call, nullptr);
    bool answered = false;
    QObject::connect(call, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(manager.shown.first(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(fallbacks, 1) << "answered: no fallback";
    // The session connection outlives this test, so the name is given back for whatever runs next.
    bus.unregisterService(FileManagerReveal::service);
    bus.unregisterObject(FileManagerReveal::objectPath);
}

}  // namespace

#include "FileManagerRevealTests.moc"
