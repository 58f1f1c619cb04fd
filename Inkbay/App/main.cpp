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
#include "Inkbay/Library/LibraryTypes.h"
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
#include <QThread>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace {

bool isPlainStart(const QStringList &arguments)
{
    return std::none_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return argument.startsWith(QStringLiteral("quillnest:"), Qt::CaseInsensitive);
    });
}

const QString windowIconFile = QStringLiteral(":/quillnest/quillnest.svg");

// Another user's runtime folder (su without "-") or one open to others is not ours to write into,
// neither for us nor for the libraries and helpers we start.
void forgetForeignRuntimeFolder()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && !Inkbay::SingleInstance::isUsableRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        qunsetenv("XDG_RUNTIME_DIR");
}

// Chooses the platform the desktop needs; the status to end with when there is none to be had.
std::optional<int> choosePlatform(int argc, char *argv[])
{
    QStringList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto platform = Inkbay::DesktopSession::platformOverride(environment, rawArguments);
    if (!platform)
        return std::nullopt;
    // Without a display Qt can open, it would end the program with an abort; there is no
    // screen to show a dialog on either, so the reason goes to the error output.
    if (*platform == "wayland") {
        if (const auto problem = Inkbay::DesktopSession::waylandProblem(environment, QLibraryInfo::path(QLibraryInfo::PluginsPath))) {
            QTextStream(stderr) << *problem << Qt::endl;
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", *platform);
    return std::nullopt;
}

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setOrganizationName(QStringLiteral("Quillnest"));
    QApplication::setDesktopFileName(QStringLiteral("quillnest"));
    QApplication::setWindowIcon(QIcon(windowIconFile));
    QApplication::setQuitOnLastWindowClosed(false);
    // Our own look from the first window on, the dialog of a refused start included.
    Inkbay::AppDesign::installStyle();
}

// A start that cannot go on says why on its error output and, where someone can see one, in a dialog.
// The status to end with.
int tell(const Inkbay::StartNotices::Notice &notice, const Inkbay::QuitSignals &quitSignals)
{
    QTextStream(stderr) << notice.message << ": " << notice.informative << Qt::endl;
    if (Inkbay::StartNotices::showsDialog(QGuiApplication::platformName())) {
        // Light or dark as the desktop is: the user's own choice is in settings not read yet.
        Inkbay::AppDesign::Colours::applyAppearance(Inkbay::AppAppearance::system);
        // A signal ends the dialog's loop as it would the program's.
        QObject::connect(&quitSignals, &Inkbay::QuitSignals::quitRequested, qApp, [] { QCoreApplication::exit(1); });
        Inkbay::SheetAlerts().inform(notice.message, notice.informative);
    }
    return 1;
}

// Whether this start is the one program of its session; else the status to end with, after handing
// the arguments to the program that is (or saying why it could not).
std::optional<int> becomeTheSessionsProgram(Inkbay::SingleInstance &instance, const QStringList &arguments, Inkbay::QuitSignals &quitSignals)
{
    // Ctrl+C or a SIGTERM ends a start that waits for the running program at once.
    instance.setInterruption(quitSignals.descriptor());
    switch (instance.start(arguments)) {
    case Inkbay::SingleInstance::Role::secondary:
        return 0;
    case Inkbay::SingleInstance::Role::interrupted:
        QTextStream(stderr) << instance.error() << Qt::endl;
        return quitSignals.endAsSignalled();
    case Inkbay::SingleInstance::Role::undelivered:
        return tell(Inkbay::StartNotices::notDelivered(instance.error()), quitSignals);
    case Inkbay::SingleInstance::Role::failed:
        return tell(Inkbay::StartNotices::refusal(instance.error()), quitSignals);
    case Inkbay::SingleInstance::Role::primary:
        break;
    }
    return std::nullopt;
}

// The desktop's font configuration and the list of its fonts are read on a thread of their own
// while the library and the tray come up: the panel's first text would otherwise wait for them.
// Both are safe to read from any thread; the panel then finds them read (or waits for the rest).
// The families that stand in for the interface's fonts' missing characters are kept for the whole
// process once looked up: measuring a text in each of those fonts here looks them up for the panel.
// The fonts are described by name only, so that nothing of them is shared with this thread.
// The panel's first frame shows the space's emoji, which none of the interface's fonts draws: the
// families that stand in for it are looked up here too (the list of them is kept for every thread; the
// faces themselves are opened by each thread that draws with them).
std::jthread readFontsAhead()
{
    const QStringList interfaceFonts{QGuiApplication::font().toString(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).toString()};
    return std::jthread([interfaceFonts] {
        FcInit();
        QFontDatabase::families();
        for (const QString &description : interfaceFonts) {
            QFont font;
            if (!font.fromString(description))
                continue;
            QFontMetricsF(font).height();
            QFontMetricsF(font).horizontalAdvance(Inkbay::Library::defaultSpaceEmoji);
        }
    });
}

// Every window of ours gives the window manager its icon in four sizes: drawn beside the start,
// the tray's and the panel's windows find them drawn.
std::future<QList<QImage>> drawWindowIconAhead()
{
    try {
        return std::async(std::launch::async, [] { return Inkbay::WindowIcon::draw(windowIconFile); });
    } catch (const std::system_error &) {
        // No thread to be had: the windows draw the icon themselves.
        return {};
    }
}

// Once taken, the pictures are not taken again.
void takeWindowIcon(std::future<QList<QImage>> &drawn)
{
    if (!drawn.valid())
        return;
    const QList<QImage> pictures = drawn.get();
    QApplication::setWindowIcon(pictures.isEmpty() ? QIcon(windowIconFile) : Inkbay::WindowIcon::fromPictures(pictures));
}

// The windows made while the program starts (the tray icon's, the panel's) are made without a window
// icon: four sizes of it sent twice with the panel's window, and read by the window manager before it
// maps that window, would hold up the panel's showing. Every window is given the pictures once the
// panel's first frame is on screen (see afterFirstFrame). Without pictures drawn ahead, the windows keep
// the file's icon.
void holdWindowIconUntilFirstFrame(const std::future<QList<QImage>> &drawn)
{
    if (drawn.valid())
        QApplication::setWindowIcon(QIcon());
}

// One program per library, whatever its runtime folder or session: a program that holds this
// library and was not found through the session's socket is another session's; nothing is written.
// The lock this program holds for its life, or the status to end with.
std::variant<std::unique_ptr<Inkbay::LibraryLock>, int> takeLibrary(Inkbay::SingleInstance &instance, const Inkbay::QuitSignals &quitSignals)
{
    const QString libraryFolder = Inkbay::NoteStore::standardLibraryFolder();
    Inkbay::LibraryLock::Outcome library = Inkbay::LibraryLock::take(libraryFolder);
    if (library.lock)
        return std::move(library.lock);
    // Stops listening before it says so: a later start of this session must not hand its arguments
    // to a program that will not act on them.
    instance.resign();
    if (library.holder)
        return tell(Inkbay::StartNotices::libraryInUse(libraryFolder, *library.holder, QSysInfo::machineHostName()), quitSignals);
    // Without the lock another program could work on the library beside this one, and delete what this
    // one writes: a lock file that cannot serve is named with the reason, and nothing is written.
    return tell(Inkbay::StartNotices::refusal(library.error), quitSignals);
}

Inkbay::AppEnvironment environmentFor(const QStringList &arguments)
{
    Inkbay::AppEnvironment environment = Inkbay::AppEnvironment::standard(arguments);
    // Asked before the event loop runs (a failed migration), the end must wait for the loop. exit()
    // ends every loop, a dialog's too; quit() would first ask each window to close, and a message box
    // without an Escape button refuses, which would keep a SIGTERM waiting on it.
    environment.terminate = [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); };
    return environment;
}

// The signals, the session's end and later starts of the session reach the delegate.
void connectToDelegate(Inkbay::AppDelegate &delegate, const Inkbay::QuitSignals &quitSignals, const Inkbay::SingleInstance &instance)
{
    QObject::connect(&quitSignals, &Inkbay::QuitSignals::quitRequested, &delegate, &Inkbay::AppDelegate::endSession);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.saveForSessionEnd(QStringLiteral("logout")); });
    QObject::connect(&instance, &Inkbay::SingleInstance::argumentsReceived, &delegate, [&delegate](const QStringList &received) {
        delegate.receiveArguments(received);
        if (received.contains(Inkbay::DesktopSession::toggleArgument))
            delegate.togglePanel();
        else if (isPlainStart(received))
            delegate.showPanel();
    });
}

// With "--quit-after-first-paint" the program reports when the panel has first been painted and
// quits: how long a cold start takes, as the user sees it.
void reportFirstPaint(Inkbay::AppDelegate &delegate, const QStringList &arguments, const QElapsedTimer &clock)
{
    if (!arguments.contains(QStringLiteral("--quit-after-first-paint")))
        return;
    QObject::connect(&delegate, &Inkbay::AppDelegate::panelFirstPainted, &delegate, [&clock] {
        std::printf("first-paint %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

// What the panel's first frame does not need is done once that frame is on screen, on the next turn of
// the event loop; a start without a panel, or a panel hidden before it was drawn, does it at once. Done
// once, whichever comes first.
void afterFirstFrame(Inkbay::AppDelegate &delegate, std::function<void()> action)
{
    auto once = [done = std::make_shared<bool>(false), action = std::move(action)] {
        if (!std::exchange(*done, true))
            action();
    };
    QObject::connect(&delegate, &Inkbay::AppDelegate::panelFirstPainted, &delegate, once, Qt::QueuedConnection);
    QObject::connect(&delegate, &Inkbay::AppDelegate::panelHidden, &delegate, once, Qt::QueuedConnection);
    QObject::connect(&delegate, &Inkbay::AppDelegate::launchCompleted, &delegate, [&delegate, once] {
        if (!delegate.isPanelVisible())
            QTimer::singleShot(0, &delegate, once);
    });
}

// The program follows the desktop's motion, contrast and colour settings as they change. Where no portal
// answers, watching them takes programs of their own (gsettings monitors), which would share the
// processor with the panel's first frame; a later change cannot alter that frame (the values it is drawn
// in were read at start), so the watch begins once it is on screen.
void followDesktopAfterFirstFrame(Inkbay::AppDelegate &delegate)
{
    afterFirstFrame(delegate, [] { Inkbay::AccessibilityPreferences::shared().watchDesktop(); });
}

}  // namespace

int main(int argc, char *argv[])
{
    // Qt takes the first thread that asks for its record of threads for the program's main thread, and
    // an application object made on another thread never draws nor answers its windows. Threads of ours
    // use Qt's file classes before the application object exists (the first try for the single-instance
    // lock reads a lock file left behind through a QFile): this thread asks before any of them.
    QThread::currentThread();
    // Answers without starting the application: whether the keychain helper serves this executable.
    if (const auto status = Inkbay::KeychainCheck::runFromCommandLine(argc, argv))
        return *status;
    QElapsedTimer clock;
    clock.start();
    forgetForeignRuntimeFolder();
    if (const auto status = choosePlatform(argc, argv))
        return *status;
    // Before the first thread of ours starts: GNOME's keys, asked for only where no portal answers, are
    // then read in a process that ends with its answer, instead of bringing GIO into this one.
    Inkbay::AccessibilityPreferences::readGnomeKeysAhead();
    // The first try for the single-instance lock writes its file through to the disk while the
    // connection to the display is made.
    const QString instanceFolder = Inkbay::SingleInstance::standardFolder();
    Inkbay::SingleInstance::FirstTry instanceFirstTry = Inkbay::SingleInstance::tryAhead(instanceFolder);
    QApplication app(argc, argv);
    nameApplication();

    // From here on SIGTERM, SIGINT and SIGHUP end the program through its event loop, also while a dialog shows.
    Inkbay::QuitSignals quitSignals;
    const QStringList arguments = app.arguments().mid(1);
    Inkbay::SingleInstance instance(instanceFolder);
    instance.takeFirstTry(std::move(instanceFirstTry));
    if (const auto status = becomeTheSessionsProgram(instance, arguments, quitSignals))
        return *status;
    const std::jthread fontConfiguration = readFontsAhead();
    std::future<QList<QImage>> windowIconPictures = drawWindowIconAhead();
    auto library = takeLibrary(instance, quitSignals);
    if (const int *status = std::get_if<int>(&library))
        return *status;

    // The desktop's settings come from the portal or other processes: they answer while the library
    // loads, instead of holding up the panel's first drawing.
    Inkbay::AccessibilityPreferences::prefetchDesktop();
    Inkbay::AppDelegate delegate(environmentFor(arguments));
    Inkbay::SettingsHost settingsHost(delegate);
    settingsHost.install();
    Inkbay::ZenModeHost zenHost(delegate);
    zenHost.install();
    // A sign-in link that started the program waits for the end of launch.
    Inkbay::SignInCallbacks signIn(delegate);
    signIn.install();
    signIn.receive(arguments);
    connectToDelegate(delegate, quitSignals, instance);
    reportFirstPaint(delegate, arguments, clock);
    holdWindowIconUntilFirstFrame(windowIconPictures);
    afterFirstFrame(delegate, [&windowIconPictures] { takeWindowIcon(windowIconPictures); });
    followDesktopAfterFirstFrame(delegate);
    delegate.launch();
    return app.exec();
}
