// The main window in the application's own look, light and dark, with the palette the running program
// uses: text drawn in the accent (the toast's "Undo", matched words in search results) is measured from
// the pixels, and the widget tree holds no stock message box and no scroll bar with arrows.
#include "MainWindowTestSupport.h"
#include "PixelContrast.h"
#include "Snapshots.h"

#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Editor/PasteTextView.h"
#include "Inkbay/Editor/RichEditor.h"
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListPage.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/MainWindow/Spaces/SpacesParts.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextCursor>

namespace MainWindowTest {
namespace {

namespace Colours = Inkbay::AppDesign::Colours;

using PixelContrast::strongest;
using PixelContrast::surfaceIn;

bool accentHued(const QColor &c)
{
    const QColor accent = Colours::desktopAccent();
    return c.hslSaturationF() > 0.35 && std::abs(c.hslHueF() - accent.hslHueF()) < 0.05;
}

// Every scroll bar under `root` is ours: no arrow buttons.
void expectOwnScrollBars(QWidget *root)
{
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 10;
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty())
            << bar->parentWidget()->metaObject()->className();
        EXPECT_NE(qobject_cast<Inkbay::AppDesign::AppStyle *>(bar->style()), nullptr);
    }
}

void expectNoStockMessageBoxes()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox *>(top), nullptr) << "a stock message box is open";
}

struct LookFixture {
    StoreTest::StoreFixture f;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeShell shell;
    FakeSound sound;
    FakeHaptics haptics;
    Space work;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ContentView> view;

    explicit LookFixture(bool dark)
    {
        Inkbay::AppDesign::installStyle();
        Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        QStringList lines;
        for (int i = 0; i < 14; ++i)
            lines << QStringLiteral("Plans for the harbour walk, part %1").arg(i);
        QList<Note> notes{f.note(QStringLiteral("Groceries for the weekend")), f.note(QStringLiteral("Meeting about the harbour")),
                          f.note(lines.join(QLatin1Char('\n')))};
        for (int i = 0; i < 8; ++i)
            notes.append(f.note(QStringLiteral("Another note %1").arg(i)));
        work = f.space(QStringLiteral("Work"), notes);
        store = f.open(f.library({work}));
        // The window's parts as the program puts them together.
        MainWindowViewFactory factory;
        factory.listPage = [](ContentController &controller, NoteStore &notes) -> QWidget * { return makeNoteListPage(controller, notes, nullptr); };
        factory = SpacesParts::install(std::move(factory));
        factory = HeaderParts::install(std::move(factory), SpacesParts::iconPickerFactory());
        factory.header = [spaceHeader = factory.header](ContentController &controller, NoteStore &notes) {
            return makeHeaderBar(controller, notes, nullptr, spaceHeader ? spaceHeader(controller, notes) : nullptr);
        };
        view = std::make_unique<ContentView>(*store, scheduler, ContentPorts{nullptr, &shell, &sound, &haptics},
                                             MainWindowViewFactory::withDefaults(std::move(factory)));
        view->setPalette(Colours::windowPalette(dark));
        view->resize(420, 560);
        view->show();
        settle();
    }
    void settle()
    {
        scheduler->advance(1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    ContentController &controller() { return view->controller(); }
};

class WindowLook : public ::testing::TestWithParam<bool> {};

TEST_P(WindowLook, UndoInTheToastReads)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    v.store->deleteNote(v.work.notes[0].id);
    v.settle();
    auto *undo = v.view->findChild<QLabel *>(QStringLiteral("toastUndoText"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isVisibleTo(v.view.get()));
    QWidget *toast = v.view->findChild<QWidget *>(QStringLiteral("toastCapsule"));
    ASSERT_NE(toast, nullptr);
    const QImage image = toast->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Snapshots::save(image, QStringLiteral("toast-%1").arg(dark ? "dark" : "light"));
    const QRect text(undo->mapTo(toast, QPoint(0, 0)), undo->size());
    const QColor surface = surfaceIn(image, text);
    EXPECT_GE(strongest(image, text, surface), Colours::kTextContrast) << "on " << surface.name().toStdString();
}

TEST_P(WindowLook, MatchedWordsInSearchResultsRead)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    v.controller().showSearch();
    v.controller().edit([](ContentState &s) { s.query = QStringLiteral("harbour"); });
    v.settle();
    QWidget *list = v.view->findChild<QWidget *>(QStringLiteral("noteList"));
    ASSERT_NE(list, nullptr);
    const QImage image = list->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Snapshots::save(image, QStringLiteral("search-%1").arg(dark ? "dark" : "light"));
    const QColor surface = surfaceIn(image, image.rect());
    EXPECT_GE(strongest(image, image.rect(), surface, accentHued), Colours::kTextContrast)
        << "matches on " << surface.name().toStdString();
    expectOwnScrollBars(v.view.get());
}

TEST_P(WindowLook, MenusAndAlertsFollowTheAppearance)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    QMenu menu(v.view.get());
    Inkbay::AppDesign::MenuLook::apply(&menu);
    menu.addAction(QStringLiteral("Pin"));
    QAction *remove = menu.addAction(QStringLiteral("Delete"));
    Inkbay::AppDesign::MenuLook::setDestructive(remove);
    menu.popup(v.view->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage shown = menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Snapshots::save(shown, QStringLiteral("menu-%1").arg(dark ? "dark" : "light"));
    const QColor menuSurface = surfaceIn(shown, shown.rect());
    EXPECT_EQ(menuSurface.lightness() < 128, dark) << menuSurface.name().toStdString();
    const QRect removeRow = menu.actionGeometry(remove);
    EXPECT_GE(strongest(shown, removeRow, menuSurface), Colours::kTextContrast);
    menu.hide();

    // Deleting a note asks in the application's own alert, over the window.
    v.controller().edit([&](ContentState &s) { s.deleting = v.work.notes[1].id; });
    v.settle();
    AlertSheet *alert = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<AlertSheet *>(top); sheet && sheet->isVisible())
            alert = sheet;
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete this note?"));
    EXPECT_EQ(alert->palette().color(QPalette::Window).lightness() < 128, dark);
    expectNoStockMessageBoxes();
    Snapshots::save(alert->grab().toImage(), QStringLiteral("alert-window-%1").arg(dark ? "dark" : "light"));
    alert->reject();
}

// A note that begins with a heading: the heading starts the editor's inset below the card's top edge,
// as body text does.
TEST_P(WindowLook, AFirstHeadingKeepsTheTopInset)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    const QUuid id = v.work.notes[0].id;
    ASSERT_TRUE(v.store->prepareNoteForEditing(id));
    v.store->setSelectedNote(id);
    v.settle();
    RichEditor *editor = v.view->hostedEditor();
    ASSERT_NE(editor, nullptr);
    editor->textView()->setFocus();
    QTextCursor start = editor->textView()->textCursor();
    start.movePosition(QTextCursor::Start);
    editor->textView()->setTextCursor(start);
    for (const QChar character : QStringLiteral("# Harbour walk\n")) {
        const Qt::Key key = character == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown;
        const QString text = character == QLatin1Char('\n') ? QString() : QString(character);
        QTest::sendKeyEvent(QTest::Press, editor->textView(), key, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, editor->textView(), key, text, Qt::NoModifier);
    }
    v.settle();
    QWidget *card = v.view->findChild<QWidget *>(QStringLiteral("editorCard"));
    ASSERT_NE(card, nullptr);
    const QImage image = card->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Snapshots::save(image, QStringLiteral("editor-heading-%1").arg(dark ? "dark" : "light"));
    // The first row, from the top, with the ink of text on it.
    const QColor surface = surfaceIn(image, image.rect());
    int firstInk = -1;
    for (int y = 0; y < image.height() && firstInk < 0; ++y)
        for (int x = 30; x < image.width() - 30; ++x)
            if (Colours::contrastRatio(image.pixelColor(x, y), surface) > 3.0) {
                firstInk = y;
                break;
            }
    ASSERT_GE(firstInk, 0);
    const int inset = int(EditorParameters::of(v.controller(), id).verticalTextInset);
    EXPECT_GE(firstInk, inset) << "the heading starts " << firstInk << " points below the card's top";
}

INSTANTIATE_TEST_SUITE_P(Appearances, WindowLook, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace MainWindowTest
