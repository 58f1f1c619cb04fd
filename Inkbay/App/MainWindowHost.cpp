#include "Inkbay/App/MainWindowHost.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/Editor/SlashMenu.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListPage.h"
#include "Inkbay/MainWindow/Spaces/SpacesParts.h"
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/Settings/Sounds/SpaceSoundPort.h"

#include <QCoreApplication>

namespace Inkbay {

namespace {

// What the main window asks of the shell, and the feedback sinks it plays into. Lives as long as the view.
class MainWindowPorts final : public QObject, public MainWindow::ShellPort, public MainWindow::HapticsPort {
public:
    explicit MainWindowPorts(AppDelegate &shell) : m_shell(&shell) {}

    void openZenMode() override
    {
        if (m_shell)
            m_shell->notifications().post(AppNotification::notesZenMode);
    }
    void openSettings() override
    {
        if (m_shell)
            m_shell->openSettings();
    }
    void hidePanel() override
    {
        if (m_shell)
            m_shell->closePanel();
    }
    // No tactile feedback on this platform.
    void generic() override {}
    void created() override {}

    SpaceSoundPort sound;

private:
    QPointer<AppDelegate> m_shell;
};

}  // namespace

MainWindow::ContentView *buildMainWindow(NoteStore &store, AppDelegate &shell)
{
    auto *ports = new MainWindowPorts(shell);
    // The window's parts: the note list, the header buttons with their popovers, dialogs, alerts and
    // the undo toast, all under the search header, which shows the space's header outside search.
    MainWindow::MainWindowViewFactory factory = MainWindow::MainWindowViewFactory::defaults();
    factory.listPage = [](MainWindow::ContentController &controller, NoteStore &notes) {
        return MainWindow::makeNoteListPage(controller, notes, nullptr);
    };
    factory = MainWindow::SpacesParts::install(std::move(factory));
    factory = MainWindow::HeaderParts::install(std::move(factory), MainWindow::SpacesParts::iconPickerFactory());
    factory.header = [spaceHeader = factory.header](MainWindow::ContentController &controller, NoteStore &notes) {
        auto *bar = static_cast<MainWindow::HeaderBar *>(
            MainWindow::makeHeaderBar(controller, notes, nullptr, spaceHeader ? spaceHeader(controller, notes) : nullptr));
        bar->setOverviewHeader(MainWindow::SpacesParts::makeOverviewHeader(controller));
        return bar;
    };
    auto *view = new MainWindow::ContentView(store, shell.scheduler(), MainWindow::ContentPorts{nullptr, ports, &ports->sound, ports},
                                             MainWindow::MainWindowViewFactory::withDefaults(std::move(factory)));
    ports->setParent(view);

    NotificationCenter &center = shell.notifications();
    for (const QString &name : {AppNotification::notesNew, AppNotification::notesSearch, AppNotification::inkbayStep,
                                AppNotification::notesEscape, AppNotification::notesZenModeDidExit})
        center.observe(name, view, [view, name](const QVariant &object) { view->controller().handleAppNotification(name, object); });
    // The block menu tells the application each time it appears (the tour listens for it).
    SlashMenuController::setShownObserver([&center] { center.post(AppNotification::notesSlashMenuShown); });
    QObject::connect(view, &QObject::destroyed, [] { SlashMenuController::setShownObserver({}); });

    // Quitting is the window going away: Copy Mode ends and the stored pin state comes back before the
    // last save. Hiding the panel is not.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, view, [view] { view->disappear(); });
    return view;
}

}  // namespace Inkbay
