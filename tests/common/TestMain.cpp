// The one entry point of every test executable. It makes each run look the same on every machine and
// keeps the tests away from the user's own files:
// - HOME and the XDG folders point into a private temporary folder (child processes inherit it), and
//   QStandardPaths' test mode is on before anything asks for a location;
// - locale C.UTF-8 / English, time zone UTC, one application font;
// - one application object for the whole run: a QApplication on the offscreen platform unless the
//   environment or the executable's hooks name another (the X11 tests run under Xvfb with xcb);
// - listing the tests makes no application object, so it needs no display.
#include "TestMain.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

bool pointHomeAt(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    const QDir root(home.path());
    const struct { const char *variable; const char *folder; } places[] = {
        {"HOME", "."}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"}, {"XDG_STATE_HOME", ".local/state"},
    };
    for (const auto &place : places) {
        const QString path = QDir::cleanPath(root.filePath(QString::fromLatin1(place.folder)));
        if (!root.mkpath(path))
            return false;
        qputenv(place.variable, QFile::encodeName(path));
    }
    // Local sockets and other per-session files want a private runtime folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        if (!root.mkpath(runtime) || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    return true;
}

}  // namespace

TestMain::Hooks &TestMain::hooks()
{
    static Hooks instance;
    return instance;
}

TestMain::HelperRole &TestMain::helperRole()
{
    static HelperRole role = nullptr;
    return role;
}

int main(int argc, char **argv)
{
    if (const TestMain::HelperRole role = TestMain::helperRole())
        if (const int code = role(argc, argv); code >= 0)
            return code;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillnest-test-home-XXXXXX"));
    if (!pointHomeAt(home)) {
        std::fprintf(stderr, "could not make a private home folder for the tests\n");
        return 2;
    }
    QStandardPaths::setTestModeEnabled(true);

    qputenv("TZ", "UTC");
    tzset();
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANGUAGE", "en");
    const TestMain::Hooks &hooks = TestMain::hooks();
    if (hooks.platform)
        qputenv("QT_QPA_PLATFORM", hooks.platform);
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    if (hooks.beforeApplication)
        hooks.beforeApplication();
    // A file may still make its own application object while static objects are built; keep it then.
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QApplication>(argc, argv);
    std::setlocale(LC_ALL, "C.UTF-8");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        QApplication::setFont(font);
    }

    const int result = RUN_ALL_TESTS();
    // The application lets go of its display before the hooks stop it.
    app.reset();
    if (hooks.afterTests)
        hooks.afterTests();
    return result;
}
