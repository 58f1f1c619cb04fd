// The settings window in the application's palette, light and dark: its pages drawn with readable text,
// the sidebar reachable to its last row at the default size, symbols that follow a change of
// appearance, and nothing stock in the widget tree (message boxes, scroll bars with arrows).
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"
#include "PixelContrast.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;
namespace Colours = AppDesign::Colours;

namespace {

struct LookWindow {
    StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;

    LookWindow(bool dark, const QString &section)
    {
        AppDesign::installStyle();
        Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        store = f.open(f.library({f.space("Work", {f.note("a"), f.note("b")}), f.space("Home")}));
        window = std::make_unique<SettingsWindow>(store.get(), section, AccountPage::profile,
                                                  makeSettingsPagesFactory(nullptr, f.dir.path()));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), faultDeadlineMs));
        QCoreApplication::processEvents();
    }
    template <typename T> T *find(const QString &name) const { return window->findChild<T *>(name); }
};

using PixelContrast::strongest;
using PixelContrast::surfaceIn;

void expectNothingStock(QWidget *root)
{
    EXPECT_TRUE(root->findChildren<QMessageBox *>().isEmpty());
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox *>(top), nullptr);
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.maximum = 100;
        option.pageStep = 10;
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
    }
}

struct PageCase {
    const char *page;
    bool dark;
    friend void PrintTo(const PageCase &c, std::ostream *os) { *os << c.page << (c.dark ? ", dark" : ", light"); }
};

class SettingsLook : public ::testing::TestWithParam<PageCase> {};

// Every page in both appearances: the window is drawn in the appearance, its title reads.
TEST_P(SettingsLook, PagesReadInTheAppearance)
{
    const PageCase c = GetParam();
    LookWindow w(c.dark, QString::fromLatin1(c.page));
    const QImage image = w.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    image.save(QDir(dir.isEmpty() ? QDir::tempPath() : dir)
                   .filePath(QStringLiteral("settings-%1-%2.png").arg(QLatin1String(c.page), c.dark ? "dark" : "light")));
    auto *title = w.find<QLabel>(QStringLiteral("settingsHeaderTitle"));
    ASSERT_NE(title, nullptr);
    const QRect area(title->mapTo(w.window.get(), QPoint(0, 0)), title->size());
    const QColor surface = surfaceIn(image, area);
    EXPECT_EQ(surface.lightness() < 128, c.dark) << surface.name().toStdString();
    EXPECT_GE(strongest(image, area, surface), Colours::kTextContrast);
    expectNothingStock(w.window.get());
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsLook,
                         ::testing::Values(PageCase{"general", false}, PageCase{"general", true}, PageCase{"appearance", false},
                                           PageCase{"appearance", true}, PageCase{"writing", false}, PageCase{"writing", true},
                                           PageCase{"spaces", true}, PageCase{"keyboard", false}, PageCase{"keyboard", true},
                                           PageCase{"trash", true}, PageCase{"about", false}, PageCase{"about", true}),
                         [](const auto &info) {
                             return std::string(info.param.page) + (info.param.dark ? "_dark" : "_light");
                         });

// At the default size the sidebar's last row can be reached: it fits, or the list scrolls to it.
TEST(SettingsSidebar, ReachesItsLastRowAtTheDefaultSize)
{
    LookWindow w(false, QStringLiteral("general"));
    ASSERT_EQ(w.window->size(), QSize(767, 592));
    auto *list = w.find<QScrollArea>(QStringLiteral("settingsSidebarList"));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto *last = w.find<QWidget>(QStringLiteral("sidebarRow-about"));
    ASSERT_NE(last, nullptr);
    const auto shown = [&] {
        const QRect inViewport(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
        return list->viewport()->rect().contains(inViewport);
    };
    if (!shown()) {
        QScrollBar *bar = list->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the sidebar cuts its last row off and cannot scroll";
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(shown());
}

// A symbol drawn when the window was light is drawn again in the dark appearance's tint.
TEST(SettingsSymbols, RetintOnEveryPaletteChange)
{
    LookWindow w(false, QStringLiteral("general"));
    auto *field = w.find<QWidget>(QStringLiteral("settingsSearchField"));
    ASSERT_NE(field, nullptr);
    QLabel *glass = field->parentWidget()->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(glass, nullptr);
    ASSERT_FALSE(glass->pixmap().isNull());
    const auto darkestOf = [](const QPixmap &pixmap) {
        const QImage image = pixmap.toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 60)
                    darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        return darkest;
    };
    const int light = darkestOf(glass->pixmap());
    Colours::applyAppearance(AppAppearance::dark);
    QCoreApplication::processEvents();
    const int dark = darkestOf(glass->pixmap());
    EXPECT_LT(light, 128);
    EXPECT_GT(dark, light + 40) << "the symbol kept its light-appearance tint";
}

}  // namespace

namespace {

// Every text of every page is shown whole: a label that wraps is as high as its lines need, one that
// does not is as high as its font, at the smallest and the largest text size the Writing page offers.
TEST(SettingsText, NoLabelIsClippedOnAnyPage)
{
    for (const qint64 size : {10, 24}) {
        for (const char *page : {"account", "general", "appearance", "writing", "spaces", "keyboard", "trash", "about"}) {
            SCOPED_TRACE(std::string(page) + " at " + std::to_string(size) + " pt");
            LookWindow w(false, QString::fromLatin1(page));
            NoteAppearance appearance = w.store->noteAppearance();
            appearance.fontSize = size;
            w.store->setNoteAppearance(appearance);
            w.window->resize(w.window->size());
            QCoreApplication::processEvents();
            for (QLabel *label : w.window->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->text().isEmpty() || !label->pixmap().isNull())
                    continue;
                const QString text = label->text().left(40);
                const int contents = label->contentsRect().height();
                if (label->wordWrap()) {
                    const int needed = label->heightForWidth(label->width()) - (label->height() - contents);
                    EXPECT_GE(contents, needed) << "\"" << text.toStdString() << "\" is cut at " << label->width() << " wide";
                } else {
                    EXPECT_GE(contents, label->fontMetrics().height()) << "\"" << text.toStdString() << "\" is cut";
                }
            }
        }
    }
}

}  // namespace

namespace {

// The sidebar holds more rows than its list shows at the default size: a cue at its trailing edge says
// so (a mark at 3:1 against the sidebar), and scrolled to the end the list shows nothing cut under the
// search field.
TEST(SettingsSidebar, ShowsThatItScrollsAndLeavesNoSliverUnderTheSearchField)
{
    forEachRow({false, true}, [&](const bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        LookWindow w(dark, QStringLiteral("general"));
        auto *list = w.find<QScrollArea>(QStringLiteral("settingsSidebarList"));
        ASSERT_NE(list, nullptr);
        QScrollBar *bar = list->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the rows fit: nothing to show";
        const QRect viewport(list->viewport()->mapTo(w.window.get(), QPoint(0, 0)), list->viewport()->size());
        const auto grab = [&] { return w.window->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QImage image = grab();
        const QColor sidebar = surfaceIn(image, QRect(viewport.left(), viewport.top(), 8, viewport.height()));
        // The cue: a thin mark at the trailing edge, where no row draws anything.
        const QRect edge(viewport.right() - 6, viewport.top(), 6, viewport.height());
        const double cue = strongest(image, edge, sidebar);
        std::printf("sidebar cue %.2f:1 on %s\n", cue, qPrintable(sidebar.name()));
        EXPECT_GE(cue, Colours::kMarkContrast) << "nothing says that the sidebar scrolls";

        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        image = grab();
        const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
        image.save(QDir(dir.isEmpty() ? QDir::tempPath() : dir).filePath(QStringLiteral("settings-sidebar-end-%1.png").arg(dark ? "dark" : "light")));
        // Just under the search field: the sidebar alone, no cut-off piece of a row.
        const QRect underSearch(viewport.left(), viewport.top(), viewport.width() - 8, 5);
        EXPECT_LT(strongest(image, underSearch, sidebar), 1.15) << "a sliver of a row shows under the search field";
    });
}

// From 560 points wide every page fits the width beside the sidebar: nothing reaches past the detail
// area's right edge and no text is cut.
TEST(SettingsWidth, EveryPageFitsFromFiveHundredAndSixtyPoints)
{
    forEachRow({"account", "general", "appearance", "writing", "spaces", "keyboard", "trash", "about"}, [&](const char *page) {
        SCOPED_TRACE(page);
        LookWindow w(false, QString::fromLatin1(page));
        w.window->resize(560, 600);
        QCoreApplication::processEvents();
        ASSERT_EQ(w.window->width(), 560) << "the window refuses the width";
        auto *detail = w.find<QScrollArea>(QStringLiteral("settingsDetail"));
        ASSERT_NE(detail, nullptr);
        QWidget *viewport = detail->viewport();
        const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
        w.window->grab().save(QDir(dir.isEmpty() ? QDir::tempPath() : dir).filePath(QStringLiteral("settings-560-%1.png").arg(QLatin1String(page))));
        for (QWidget *child : detail->widget()->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(w.window.get()) || child->width() <= 0)
                continue;
            const QRect inViewport(child->mapTo(viewport, QPoint(0, 0)), child->size());
            EXPECT_LE(inViewport.right(), viewport->width() - 1)
                << child->metaObject()->className() << " " << child->objectName().toStdString() << " reaches "
                << inViewport.right() << " of " << viewport->width();
            if (auto *label = qobject_cast<QLabel *>(child); label && !label->text().isEmpty() && label->pixmap().isNull()) {
                const int contents = label->contentsRect().height();
                if (label->wordWrap())
                    EXPECT_GE(contents, label->heightForWidth(label->width()) - (label->height() - contents))
                        << "\"" << label->text().left(40).toStdString() << "\" is cut";
                else
                    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()) - 1)
                        << "\"" << label->text().left(40).toStdString() << "\" is cut";
            }
        }
    });
}

}  // namespace
