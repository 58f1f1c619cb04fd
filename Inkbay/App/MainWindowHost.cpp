#include "Inkbay/App/MainWindowHost.h"

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/NoteSuggestionOverlay.h"
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListPage.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/MainWindow/Spaces/SpacesParts.h"
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "Inkbay/MainWindow/Popovers/TourActions.h"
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

// The first-run welcome card: "Get started" begins the tour from the window, "Not now" ends it for good.
QWidget *makeWelcomeCard(MainWindow::ContentController &controller, NoteStore &store)
{
    auto *welcome = new QuickStartWelcomeView(
        store.appFontStyle(), [&controller] { MainWindow::TourActions::beginTour(controller); },
        [&controller] { MainWindow::TourActions::endTour(controller); });
    QObject::connect(&store, &NoteStore::settingChanged, welcome, [welcome, &store](const QString &key) {
        if (key == SettingKeys::appFontStyle)
            welcome->setFontStyle(store.appFontStyle());
    });
    return welcome;
}

QuickStartCard::Inputs tourCardInputs(const NoteStore &store, FirstRunTourStep step)
{
    QuickStartCard::Inputs inputs;
    inputs.step = step;
    inputs.isEditing = store.note().has_value();
    inputs.isPinned = store.isPinned();
    inputs.shortcut = store.globalShortcut().display();
    inputs.fontStyle = store.appFontStyle();
    return inputs;
}

// The tour card: the store's step and the window's state of the moment; its buttons move the store's
// step, and Done or the close button end the tour. Between tours it keeps the last step it showed.
QWidget *makeTourCard(MainWindow::ContentController &controller, NoteStore &store)
{
    auto *card = new QuickStartCard(
        tourCardInputs(store, store.tourStep().value_or(FirstRunTourStep::newNote)), [&controller] { controller.tourBack(); },
        [&controller] { controller.tourNext(); }, [&controller] { MainWindow::TourActions::endTour(controller); });
    const auto follow = [card, &store] {
        if (const auto step = store.tourStep())
            card->setInputs(tourCardInputs(store, *step));
    };
    // The window announces every change of the store it shows (settings included).
    QObject::connect(&controller, &MainWindow::ContentController::changed, card, follow);
    return card;
}

}  // namespace

MainWindow::ContentView *buildMainWindow(NoteStore &store, AppDelegate &shell)
{
    auto *ports = new MainWindowPorts(shell);
    // The window's parts: the note list, the header buttons with their popovers, dialogs, alerts and
    // the undo toast, all under the search header, which shows the space's header outside search; the
    // first-run cards; the empty-note prompts over the editor.
    MainWindow::MainWindowViewFactory factory;
    // The list's cards open their context actions beside themselves.
    factory.listPage = [](MainWindow::ContentController &controller, NoteStore &notes) -> QWidget * {
        auto *list = MainWindow::makeNoteListPage(controller, notes, nullptr);
        MainWindow::HeaderParts::makeNoteContextMenu(controller, list->viewport(),
                                                     [list](const QUuid &noteID) { return list->cardRect(noteID); });
        return list;
    };
    factory = MainWindow::SpacesParts::install(std::move(factory));
    factory = MainWindow::HeaderParts::install(std::move(factory), MainWindow::SpacesParts::iconPickerFactory());
    factory.header = [spaceHeader = factory.header](MainWindow::ContentController &controller, NoteStore &notes) {
        MainWindow::HeaderBar *bar =
            MainWindow::makeHeaderBar(controller, notes, nullptr, spaceHeader ? spaceHeader(controller, notes) : nullptr);
        bar->setOverviewHeader(MainWindow::SpacesParts::makeOverviewHeader(controller));
        return bar;
    };
    factory.welcomeCard = makeWelcomeCard;
    factory.tourCard = makeTourCard;
    // Every editor the window builds shows the rotating prompts of an empty note, and its block menu
    // tells the application each time it appears.
    factory.editorAttachment = [scheduler = shell.scheduler(), &center = shell.notifications()](RichEditor &editor) {
        new NoteSuggestionOverlay(editor.textView(), scheduler);
        QObject::connect(&editor.slashMenu(), &SlashMenuController::shown, &editor,
                         [&center] { center.post(AppNotification::notesSlashMenuShown); });
    };
    auto *view = new MainWindow::ContentView(store, shell.scheduler(), MainWindow::ContentPorts{nullptr, ports, &ports->sound, ports},
                                             MainWindow::MainWindowViewFactory::withDefaults(std::move(factory)));
    ports->setParent(view);

    NotificationCenter &center = shell.notifications();
    for (const QString &name : {AppNotification::notesNew, AppNotification::notesSearch, AppNotification::inkbayStep,
                                AppNotification::notesEscape, AppNotification::notesZenModeDidExit})
        center.observe(name, view, [view, name](const QVariant &object) { view->controller().handleAppNotification(name, object); });

    // Quitting is the window going away: Copy Mode ends and the stored pin state comes back before the
    // last save. Hiding the panel is not.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, view, [view] { view->disappear(); });
    return view;
}

}  // namespace Inkbay
