// The main window in the application's own look, light and dark, with the palette the running program
// uses: text drawn in the accent (the toast's "Undo", matched words in search results) is measured from
// the pixels, and the widget tree holds no stock message box and no scroll bar with arrows.
#include "MainWindowTestSupport.h"
#include "PixelContrast.h"
#include "Snapshots.h"

#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/MainWindow/Header/HeaderParts.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/MainWindow/List/NoteListPage.h"
#include "Inkbay/MainWindow/List/NoteListView.h"
#include "Inkbay/MainWindow/Spaces/SpacesParts.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"
#include "WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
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
    // Opens the note in the editor and returns its text view (none when no editor shows it).
    PasteTextView *open(const QUuid &id)
    {
        if (!store->prepareNoteForEditing(id))
            return nullptr;
        store->setSelectedNote(id);
        settle();
        RichEditor *editor = view->hostedEditor();
        return editor ? editor->textView() : nullptr;
    }
    // Opens search with `query` and returns the list of results.
    NoteListView *search(const QString &query)
    {
        controller().showSearch();
        controller().edit([&](ContentState &s) { s.query = query; });
        settle();
        return view->findChild<NoteListView *>(QStringLiteral("noteList"));
    }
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

// Every level of text on the search results, measured from the pixels of the list: the matched words in
// the accent, the space name beside the title (the faintest text of the list) and the excerpt around
// the matches.
TEST_P(WindowLook, SearchResultsReadAtEveryLevel)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    NoteListView *list = v.search(QStringLiteral("harbour"));
    ASSERT_NE(list, nullptr);
    const QImage image = list->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Snapshots::save(image, QStringLiteral("search-%1").arg(dark ? "dark" : "light"));
    const QColor page = surfaceIn(image, image.rect());
    EXPECT_GE(strongest(image, image.rect(), page, accentHued), Colours::kTextContrast) << "matches on " << page.name().toStdString();
    expectOwnScrollBars(v.view.get());

    const QFont spaceFont =
        Inkbay::AppFontStyles::font(v.store->appFontStyle(), listTextSize(10, v.store->noteListZoom()), QFont::Medium);
    const int labelWidth = int(std::ceil(QFontMetricsF(spaceFont).horizontalAdvance(v.work.name))) + 2;
    for (const Note &note : {v.work.notes[1], v.work.notes[2]}) {
        const QRect card(list->viewport()->mapTo(list, list->cardRect(note.id).topLeft()), list->cardRect(note.id).size());
        ASSERT_FALSE(card.isEmpty()) << note.text.left(24).toStdString();
        const QColor surface = surfaceIn(image, card);
        // The space name is the topmost ink in the band it ends the primary row in.
        const int right = card.right() - int(NoteListLayout::cardPadding) + 1;
        const auto inked = [&](int y, int left, int right) {
            for (int x = left; x <= right; ++x)
                if (Colours::contrastRatio(image.pixelColor(x, y), surface) > 1.3)
                    return true;
            return false;
        };
        int top = card.top() + 2;
        while (top < card.bottom() && !inked(top, right - labelWidth, right))
            ++top;
        int bottom = top;
        while (bottom < card.bottom() && inked(bottom + 1, right - labelWidth, right))
            ++bottom;
        ASSERT_LT(top, card.bottom()) << "no space name on " << note.text.left(24).toStdString();
        const QRect name(right - labelWidth, top, labelWidth + 1, bottom - top + 1);
        EXPECT_GE(strongest(image, name, surface), Colours::kTextContrast)
            << "space name of " << note.text.left(24).toStdString() << " on " << surface.name().toStdString();
        // Below the primary row: the excerpt, its plain words in the secondary level.
        const QRect excerpt(card.left() + 6, bottom + 4, card.width() - 12, card.bottom() - bottom - 6);
        EXPECT_GE(strongest(image, excerpt, surface, [](const QColor &c) { return !accentHued(c); }), Colours::kTextContrast)
            << "excerpt of " << note.text.left(24).toStdString() << " on " << surface.name().toStdString();
    }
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, faultDeadlineMs));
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

// The first line of a note, a body line or a heading, starts the editor's top inset below the card's top
// edge: its first row of ink lies between the inset and the inset plus the room its font keeps above a
// capital letter (the first letters here are capitals).
TEST_P(WindowLook, TheFirstLineStartsAtTheTopInset)
{
    const bool dark = GetParam();
    const struct {
        const char *name;
        QString typed;  // typed at the start of the note
    } cases[] = {{"body", QString()}, {"heading", QStringLiteral("# Harbour walk\n")}};
    for (const auto &c : cases) {
        LookFixture v(dark);
        const QUuid id = v.work.notes[0].id;
        PasteTextView *text = v.open(id);
        ASSERT_NE(text, nullptr);
        text->setFocus();
        QTextCursor start = text->textCursor();
        start.movePosition(QTextCursor::Start);
        text->setTextCursor(start);
        for (const QChar character : c.typed) {
            const Qt::Key key = character == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown;
            const QString typed = character == QLatin1Char('\n') ? QString() : QString(character);
            QTest::sendKeyEvent(QTest::Press, text, key, typed, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, text, key, typed, Qt::NoModifier);
        }
        v.settle();
        QWidget *card = v.view->findChild<QWidget *>(QStringLiteral("editorCard"));
        ASSERT_NE(card, nullptr);
        const QImage image = card->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        Snapshots::save(image, QStringLiteral("editor-first-%1-%2").arg(QLatin1String(c.name), dark ? "dark" : "light"));
        // The first row, from the top, with the ink of text on it.
        const QColor surface = surfaceIn(image, image.rect());
        int firstInk = -1;
        for (int y = 0; y < image.height() && firstInk < 0; ++y)
            for (int x = 30; x < image.width() - 30; ++x)
                if (Colours::contrastRatio(image.pixelColor(x, y), surface) > 3.0) {
                    firstInk = y;
                    break;
                }
        ASSERT_GE(firstInk, 0) << c.name;
        const QFont font = text->document()->firstBlock().begin().fragment().charFormat().font();
        const QFontMetricsF metrics(font);
        const double lineTop = text->viewport()->mapTo(card, QPoint(0, 0)).y() + EditorParameters::of(v.controller(), id).verticalTextInset;
        EXPECT_GE(firstInk, lineTop - 1) << c.name << ": the text starts " << firstInk << " points below the card's top";
        EXPECT_LE(firstInk, lineTop + metrics.ascent() - metrics.capHeight() + 2)
            << c.name << ": the text starts " << firstInk << " points below the card's top, its line at " << lineTop;
    }
}

// A note scrolled so that a line is cut at the top of the card: nothing of the text shows outside the
// card's rounded shape, in its corners or over its edge, at any of the scroll positions within a line.
TEST_P(WindowLook, AScrolledNoteDrawsNothingOutsideItsCard)
{
    const bool dark = GetParam();
    LookFixture v(dark);
    PasteTextView *text = v.open(v.work.notes[2].id);
    ASSERT_NE(text, nullptr);
    QWidget *card = v.view->findChild<QWidget *>(QStringLiteral("editorCard"));
    ASSERT_NE(card, nullptr);
    QWidget *page = card->parentWidget();
    ASSERT_GT(text->verticalScrollBar()->maximum(), 40) << "the note does not scroll";
    const QRect frame(card->mapTo(page, QPoint(0, 0)), card->size());
    // The card's inside: its rounded shape (corner radius 20) within the outline.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(frame).adjusted(1, 1, -1, -1), 19, 19);
    int worst = 0;
    for (int scroll = 20; scroll < 44; scroll += 3) {
        text->verticalScrollBar()->setValue(scroll);
        QCoreApplication::processEvents();
        // The page over the window's colour, as the panel's surface shows it.
        QImage image(page->size(), QImage::Format_ARGB32);
        image.fill(Colours::windowPalette(dark).color(QPalette::Window));
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, page->grab().toImage());
        }
        if (scroll == 26)
            Snapshots::save(image, QStringLiteral("editor-scrolled-%1").arg(dark ? "dark" : "light"));
        // Above the card, and in its top corners outside the shape: the page's own surface only.
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QColor surface = image.pixelColor(x, std::max(0, frame.top() - 3));
            for (int y = frame.top() - 2; y < frame.top() + 21; ++y)
                if (!shape.contains(QPointF(x + 0.5, y + 0.5)) && Colours::contrastRatio(image.pixelColor(x, y), surface) > 1.6) {
                    ++worst;
                    ADD_FAILURE() << "scrolled by " << scroll << ": ink at " << x << "," << y << " outside the card at " << frame.top();
                    break;
                }
            if (worst > 3)
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, WindowLook, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace MainWindowTest
