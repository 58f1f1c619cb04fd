#include "Inkbay/Cloud/Keychain/KeychainCheck.h"
#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/App/QuitSignals.h"
#include "Inkbay/App/SettingsHost.h"
#include "Inkbay/App/SignInCallbacks.h"
#include "Inkbay/App/ZenPanel.h"
#include "Inkbay/App/Core/DesktopSession.h"
#include "Inkbay/App/Core/SingleInstance.h"
#include "Inkbay/App/Core/StartNotices.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/WindowIcon.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/Platform/LibraryLock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

namespace {

bool isPlainStart(const QStringList &arguments)
{
    return std::none_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return argument.startsWith(QStringLiteral("quillnest:"), Qt::CaseInsensitive);
    });
}

}  // namespace

int main(int argc, char *argv[])
{
    // Answers without starting the application: whether the keychain helper serves this executable.
    if (const auto status = Inkbay::KeychainCheck::runFromCommandLine(argc, argv))
        return *status;
    QElapsedTimer clock;
    clock.start();
    // Another user's runtime folder (su without "-") or one open to others is not ours to write into,
    // neither for us nor for the libraries and helpers we start.
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && !Inkbay::SingleInstance::isUsableRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        qunsetenv("XDG_RUNTIME_DIR");
    {
        QStringList rawArguments;
        for (int i = 1; i < argc; ++i)
            rawArguments.append(QString::fromLocal8Bit(argv[i]));
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (const auto platform = Inkbay::DesktopSession::platformOverride(environment, rawArguments)) {
            // Without a display Qt can open, it would end the program with an abort; there is no
            // screen to show a dialog on either, so the reason goes to the error output.
            if (*platform == "wayland") {
                if (const auto problem = Inkbay::DesktopSession::waylandProblem(environment, QLibraryInfo::path(QLibraryInfo::PluginsPath))) {
                    QTextStream(stderr) << *problem << Qt::endl;
                    return 1;
                }
            }
            qputenv("QT_QPA_PLATFORM", *platform);
        }
    }
    // The first try for the single-instance lock writes its file through to the disk while the
    // connection to the display is made.
    const QString instanceFolder = Inkbay::SingleInstance::standardFolder();
    Inkbay::SingleInstance::FirstTry instanceFirstTry = Inkbay::SingleInstance::tryAhead(instanceFolder);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setOrganizationName(QStringLiteral("Quillnest"));
    QApplication::setDesktopFileName(QStringLiteral("quillnest"));
    const QString windowIconFile = QStringLiteral(":/quillnest/quillnest.svg");
    QApplication::setWindowIcon(QIcon(windowIconFile));
    QApplication::setQuitOnLastWindowClosed(false);

    // Our own look from the first window on, the dialog of a refused start included.
    Inkbay::AppDesign::installStyle();

    // From here on SIGTERM, SIGINT and SIGHUP end the program through its event loop, also while a dialog shows.
    Inkbay::QuitSignals quitSignals;
    // A start that cannot go on says why on its error output and, where someone can see one, in a dialog.
    const auto tell = [&](const Inkbay::StartNotices::Notice &notice) {
        QTextStream(stderr) << notice.message << ": " << notice.informative << Qt::endl;
        if (Inkbay::StartNotices::showsDialog(QGuiApplication::platformName())) {
            // Light or dark as the desktop is: the user's own choice is in settings not read yet.
            Inkbay::AppDesign::Colours::applyAppearance(Inkbay::AppAppearance::system);
            // A signal ends the dialog's loop as it would the program's.
            QObject::connect(&quitSignals, &Inkbay::QuitSignals::quitRequested, &app, [] { QCoreApplication::exit(1); });
            Inkbay::SheetAlerts().inform(notice.message, notice.informative);
        }
        return 1;
    };
    const QStringList arguments = app.arguments().mid(1);
    Inkbay::SingleInstance instance(instanceFolder);
    instance.takeFirstTry(std::move(instanceFirstTry));
    // Ctrl+C or a SIGTERM ends a start that waits for the running program at once.
    instance.setInterruption(quitSignals.descriptor());
    switch (instance.start(arguments)) {
    case Inkbay::SingleInstance::Role::secondary:
        return 0;
    case Inkbay::SingleInstance::Role::interrupted:
        QTextStream(stderr) << instance.error() << Qt::endl;
        return quitSignals.endAsSignalled();
    case Inkbay::SingleInstance::Role::undelivered:
        return tell(Inkbay::StartNotices::notDelivered(instance.error()));
    case Inkbay::SingleInstance::Role::failed:
        return tell(Inkbay::StartNotices::refusal(instance.error()));
    case Inkbay::SingleInstance::Role::primary:
        break;
    }
    // The desktop's font configuration and the list of its fonts are read on a thread of their own
    // while the library and the tray come up: the panel's first text would otherwise wait for them.
    // Both are safe to read from any thread; the panel then finds them read (or waits for the rest).
    // The families that stand in for the interface's fonts' missing characters are kept for the whole
    // process once looked up: measuring a text in each of those fonts here looks them up for the panel.
    // The fonts are described by name only, so that nothing of them is shared with this thread.
    const QStringList interfaceFonts{QGuiApplication::font().toString(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).toString()};
    std::jthread fontConfiguration([interfaceFonts] {
        FcInit();
        QFontDatabase::families();
        for (const QString &description : interfaceFonts) {
            QFont font;
            if (font.fromString(description))
                QFontMetricsF(font).height();
        }
    });

    // Every window of ours gives the window manager its icon in four sizes: drawn beside the start,
    // the tray's and the panel's windows find them drawn.
    std::future<QList<QImage>> windowIconPictures;
    try {
        windowIconPictures = std::async(std::launch::async, [windowIconFile] { return Inkbay::WindowIcon::draw(windowIconFile); });
    } catch (const std::system_error &) {
        // No thread to be had: the windows draw the icon themselves.
    }

    // One program per library, whatever its runtime folder or session: a program that holds this
    // library and was not found through the socket above is another session's; nothing is written.
    const QString libraryFolder = Inkbay::NoteStore::standardLibraryFolder();
    Inkbay::LibraryLock::Outcome library = Inkbay::LibraryLock::take(libraryFolder);
    if (library.holder) {
        instance.resign();
        return tell(Inkbay::StartNotices::libraryInUse(libraryFolder, *library.holder, QSysInfo::machineHostName()));
    }
    // Without the lock another program could work on the library beside this one, and delete what this
    // one writes: a lock file that cannot serve is named with the reason, and nothing is written.
    if (!library.lock) {
        instance.resign();
        return tell(Inkbay::StartNotices::refusal(library.error));
    }

    // The desktop's settings come from the portal or other processes: they answer while the library
    // loads, instead of holding up the panel's first drawing.
    Inkbay::AccessibilityPreferences::prefetchDesktop();

    Inkbay::AppEnvironment environment = Inkbay::AppEnvironment::standard(arguments);
    // Once taken, the pictures are not taken again.
    const auto takeWindowIcon = [&windowIconPictures, windowIconFile] {
        if (!windowIconPictures.valid())
            return;
        const QList<QImage> pictures = windowIconPictures.get();
        QApplication::setWindowIcon(pictures.isEmpty() ? QIcon(windowIconFile) : Inkbay::WindowIcon::fromPictures(pictures));
    };
    environment.trayIconShown = takeWindowIcon;
    // Asked before the event loop runs (a failed migration), the end must wait for the loop. exit()
    // ends every loop, a dialog's too; quit() would first ask each window to close, and a message box
    // without an Escape button refuses, which would keep a SIGTERM waiting on it.
    environment.terminate = [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); };
    Inkbay::AppDelegate delegate(std::move(environment));
    Inkbay::SettingsHost settingsHost(delegate);
    settingsHost.install();
    Inkbay::ZenModeHost zenHost(delegate);
    zenHost.install();
    // A sign-in link that started the program waits for the end of launch.
    Inkbay::SignInCallbacks signIn(delegate);
    signIn.install();
    signIn.receive(arguments);

    QObject::connect(&quitSignals, &Inkbay::QuitSignals::quitRequested, &delegate, &Inkbay::AppDelegate::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.saveForSessionEnd(QStringLiteral("logout")); });
    QObject::connect(&instance, &Inkbay::SingleInstance::argumentsReceived, &delegate, [&delegate](const QStringList &received) {
        delegate.receiveArguments(received);
        if (received.contains(Inkbay::DesktopSession::toggleArgument))
            delegate.togglePanel();
        else if (isPlainStart(received))
            delegate.showPanel();
    });

    // With "--quit-after-first-paint" the program reports when the panel has first been painted and
    // quits: how long a cold start takes, as the user sees it.
    if (arguments.contains(QStringLiteral("--quit-after-first-paint"))) {
        QObject::connect(&delegate, &Inkbay::AppDelegate::panelFirstPainted, &delegate, [&clock] {
            std::printf("first-paint %lld ms\n", static_cast<long long>(clock.elapsed()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    }
    // The window icon's pictures still being drawn, the tray icon does not wait for them: its window is
    // made without a window icon (the file would be drawn anew for it), and every window is given the
    // pictures right after the icon went to the display.
    if (windowIconPictures.valid() && windowIconPictures.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        QApplication::setWindowIcon(QIcon());
    else
        takeWindowIcon();
    delegate.launch();
    // From the first turn on, the program follows the desktop's motion and contrast settings as they change.
    QTimer::singleShot(0, &delegate, [] { Inkbay::AccessibilityPreferences::shared().watchDesktop(); });
    return app.exec();
}
