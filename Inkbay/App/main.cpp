#include "Inkbay/Cloud/Keychain/KeychainCheck.h"
#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/App/QuitSignals.h"
#include "Inkbay/App/SettingsHost.h"
#include "Inkbay/App/SignInCallbacks.h"
#include "Inkbay/App/ZenPanel.h"
#include "Inkbay/App/Core/SingleInstance.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QSessionManager>
#include <QTextStream>

#include <cstdio>

namespace {

// With "--quit-after-first-paint" the program reports when the panel has first been painted and quits:
// how long a cold start takes, as the user sees it.
class FirstPaintReporter final : public QObject {
public:
    FirstPaintReporter(QWidget *watched, const QElapsedTimer &clock) : m_clock(clock) { watched->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            std::printf("first-paint %lld ms\n", static_cast<long long>(m_clock.elapsed()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
    bool m_reported = false;
};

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setOrganizationName(QStringLiteral("Quillnest"));
    QApplication::setDesktopFileName(QStringLiteral("quillnest"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillnest/quillnest.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = app.arguments().mid(1);
    Inkbay::SingleInstance instance(Inkbay::SingleInstance::standardFolder());
    switch (instance.start(arguments)) {
    case Inkbay::SingleInstance::Role::secondary:
        return 0;
    case Inkbay::SingleInstance::Role::failed:
        QTextStream(stderr) << "Quillnest cannot start: " << instance.error() << Qt::endl;
        return 1;
    case Inkbay::SingleInstance::Role::primary:
        break;
    }
    // The desktop's accessibility settings come from other processes: they answer while the library
    // loads, instead of holding up the panel's first drawing.
    Inkbay::AccessibilityPreferences::prefetchDesktop();

    Inkbay::AppEnvironment environment = Inkbay::AppEnvironment::standard(arguments);
    // Asked before the event loop runs (a failed migration), the quit must wait for the loop.
    environment.terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    Inkbay::AppDelegate delegate(std::move(environment));
    Inkbay::SettingsHost settingsHost(delegate);
    settingsHost.install();
    Inkbay::ZenModeHost zenHost(delegate);
    zenHost.install();
    // A sign-in link that started the program waits for the end of launch.
    Inkbay::SignInCallbacks signIn(delegate);
    signIn.install();
    signIn.receive(arguments);

    Inkbay::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &Inkbay::QuitSignals::quitRequested, &delegate, &Inkbay::AppDelegate::requestQuit);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) { delegate.saveNow(); });
    QObject::connect(&instance, &Inkbay::SingleInstance::argumentsReceived, &delegate, [&delegate](const QStringList &received) {
        if (delegate.hooks().handleArguments)
            delegate.hooks().handleArguments(received);
        if (isPlainStart(received))
            delegate.showPanel();
    });

    std::unique_ptr<FirstPaintReporter> reporter;
    const bool launched = delegate.launch();
    if (launched && arguments.contains(QStringLiteral("--quit-after-first-paint")) && delegate.panel())
        reporter = std::make_unique<FirstPaintReporter>(delegate.panel()->surface(), clock);
    return app.exec();
}
