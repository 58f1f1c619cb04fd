// The texts and marks that were hardest to read, each measured from the pixels of the view that draws
// it, in the application's light and dark palettes: text at 4.5:1 against what lies behind it, large
// text and the marks that show a selection at 3:1.
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/MainWindow/Header/ActionPopovers.h"
#include "Inkbay/MainWindow/Header/NoteActionRow.h"
#include "Inkbay/MainWindow/Spaces/SpaceListPicker.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"
#include "tests/mainwindow/Snapshots.h"
#include "PixelContrast.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace Inkbay;
namespace Colours = AppDesign::Colours;

namespace {

// What a case measures: the picture of the view, the area of the text or mark in it, the surface it
// lies on (an area of that surface when the text's own area is mostly the text's fill).
struct Measured {
    QImage image;
    QRect area;
    std::optional<QRect> surfaceArea;
    bool fillAgainstSurface = false;  // the mark is the fill of `area` itself, against `surfaceArea`
};

QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect areaOf(const QWidget *child, const QWidget *root)
{
    return {child->mapTo(root, QPoint(0, 0)), child->size()};
}

// A view shown on the panel's window colour, as the program shows it.
struct Shown {
    explicit Shown(bool dark)
    {
        AppDesign::installStyle();
        Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        host.setPalette(Colours::windowPalette(dark));
        host.setAutoFillBackground(true);
        layout = new QVBoxLayout(&host);
        layout->setContentsMargins(20, 20, 20, 20);
    }
    void show()
    {
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }
    QWidget host;
    QVBoxLayout *layout;
};

// The space switcher with its first space chosen, on the popover's surface.
struct Switcher {
    explicit Switcher(bool dark) : shown(dark)
    {
        for (const char *name : {"Work", "Home", "Garden"}) {
            Space space;
            space.id = QUuid::createUuid();
            space.name = QString::fromLatin1(name);
            inputs.spaces.append(space);
        }
        inputs.selectedSpaceID = inputs.spaces.first().id;
        auto *surface = new PopupGlassSurface(16, &shown.host);
        surface->setContent(picker = new MainWindow::SpaceListPicker(inputs, {}));
        shown.host.resize(360, 420);
        surface->setGeometry(10, 10, 340, 400);
        shown.show();
    }
    QWidget *row(int i) const
    {
        return picker->findChild<QWidget *>(QStringLiteral("spaceRow-") + inputs.spaces[i].id.toString(QUuid::WithoutBraces));
    }
    Shown shown;
    MainWindow::SpaceSwitcherInputs inputs;
    MainWindow::SpaceListPicker *picker = nullptr;
};

Measured switcherRow(bool dark)
{
    Switcher s(dark);
    const QImage image = picture(s.shown.host);
    const QRect chosen = areaOf(s.row(0), &s.shown.host);
    const QRect other = areaOf(s.row(1), &s.shown.host);
    // The inside of the chosen row's shape, against the surface the other rows lie on.
    return {image, QRect(chosen.left() + 12, chosen.top() + 8, 8, chosen.height() - 16),
            QRect(other.left() + 12, other.top() + 8, 8, other.height() - 16), true};
}

Measured switcherCheck(bool dark)
{
    Switcher s(dark);
    const QImage image = picture(s.shown.host);
    const QRect chosen = areaOf(s.row(0), &s.shown.host);
    return {image, QRect(chosen.right() - 30, chosen.top() + 10, 22, chosen.height() - 20), std::nullopt};
}

// The settings window on a page, in the appearance.
struct Settings {
    Settings(bool dark, const char *page) : shown(dark)
    {
        store = f.open(f.library({f.space(QStringLiteral("Work"), {f.note(QStringLiteral("a"))})}));
        window = std::make_unique<SettingsWindow>(store.get(), QString::fromLatin1(page), AccountPage::profile,
                                                  makeSettingsPagesFactory(nullptr, f.dir.path()));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    Measured label(const std::function<bool(QLabel *)> &which)
    {
        const QImage image = picture(*window);
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty() && which(label))
                return {image, label->contentsRect().translated(label->mapTo(window.get(), QPoint(0, 0))), std::nullopt};
        ADD_FAILURE() << "no such text on the page";
        return {image, QRect(), std::nullopt};
    }
    Shown shown;
    StoreTest::StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;
};

Measured settingsRowDetail(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) {
        for (QWidget *w = l->parentWidget(); w; w = w->parentWidget())
            if (auto *row = qobject_cast<SettingsRow *>(w))
                return row->detailLabel() == l;
        return false;
    });
}

Measured settingsSectionHeading(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) { return qobject_cast<SettingsSectionHeading *>(l) != nullptr; });
}

Measured settingsSliderValue(bool dark)
{
    Settings s(dark, "writing");
    return s.label([](QLabel *l) { return l->objectName() == QStringLiteral("sliderValueLabel"); });
}

Measured settingsSidebarHeading(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) { return l->objectName() == QStringLiteral("sidebarHeading-PREFERENCES"); });
}

// The welcome card over the panel's window colour.
Measured welcome(bool dark, const std::function<QRect(QuickStartWelcomeView &)> &where)
{
    Shown shown(dark);
    auto *card = new QuickStartWelcomeView(AppFontStyle::system, {}, {}, &shown.host);
    card->setFixedWidth(320);
    shown.layout->addWidget(card);
    shown.show();
    return {picture(shown.host), where(*card).translated(card->mapTo(&shown.host, QPoint(0, 0))), std::nullopt};
}

Measured welcomeNotNow(bool dark)
{
    return welcome(dark, [](QuickStartWelcomeView &card) {
        auto *skip = card.findChild<QPushButton *>(QStringLiteral("quickStartSkip"));
        return skip ? areaOf(skip, &card) : QRect();
    });
}

Measured welcomeSteps(bool dark)
{
    return welcome(dark, [](QuickStartWelcomeView &card) {
        for (QLabel *label : card.findChildren<QLabel *>())
            if (label->text() == QuickStartTexts::stepsLabel)
                return areaOf(label, &card);
        return QRect();
    });
}

// The card menu's "Delete note…" on the popover's surface.
Measured cardMenuDelete(bool dark)
{
    Shown shown(dark);
    MainWindow::ActionRowContent remove(MainWindow::ActionRowCommand::deleteContextNote, QStringLiteral("Delete note…"), QStringLiteral("trash"));
    remove.destructive = true;
    const QList<MainWindow::ActionRowContent> rows{
        MainWindow::ActionRowContent(MainWindow::ActionRowCommand::moveTo, QStringLiteral("Move to"), QStringLiteral("folder")), remove};
    auto *surface = new PopupGlassSurface(16, &shown.host);
    auto *column = new MainWindow::ActionColumn(rows, AppFontStyle::system, {});
    surface->setContent(column);
    shown.host.resize(360, 300);
    surface->setGeometry(10, 10, 340, 280);
    shown.show();
    auto *row = column->findChild<QWidget *>(QStringLiteral("actionRow.Delete note…"));
    return {picture(shown.host), row ? areaOf(row, &shown.host).adjusted(34, 4, -4, -4) : QRect(), std::nullopt};
}

struct Case {
    const char *what;
    Measured (*measure)(bool dark);
    double bound;
};

const Case cases[] = {
    {"space switcher: the chosen row", switcherRow, Colours::kMarkContrast},
    {"space switcher: the chosen row's check mark", switcherCheck, Colours::kMarkContrast},
    {"settings: a row's detail", settingsRowDetail, Colours::kTextContrast},
    {"settings: a section heading", settingsSectionHeading, Colours::kTextContrast},
    {"settings: a slider's value", settingsSliderValue, Colours::kTextContrast},
    {"settings: a sidebar group heading", settingsSidebarHeading, Colours::kTextContrast},
    {"welcome card: \"Not now\"", welcomeNotNow, Colours::kTextContrast},
    {"welcome card: \"3 steps\"", welcomeSteps, Colours::kTextContrast},
    {"card menu: \"Delete note…\"", cardMenuDelete, Colours::kTextContrast},
};

class Contrast : public ::testing::TestWithParam<bool> {};

TEST_P(Contrast, EveryTextAndMarkReadsOnWhatLiesBehindIt)
{
    const bool dark = GetParam();
    std::printf("%-46s %s\n", "", dark ? "dark" : "light");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Measured m = c.measure(dark);
        EXPECT_FALSE(m.area.isEmpty()) << "not found";
        if (m.area.isEmpty())
            continue;
        Snapshots::save(m.image, QStringLiteral("contrast-%1-%2").arg(index++).arg(dark ? "dark" : "light"));
        const QColor surface = PixelContrast::surfaceIn(m.image, m.surfaceArea.value_or(m.area));
        const double contrast = m.fillAgainstSurface ? Colours::contrastRatio(PixelContrast::surfaceIn(m.image, m.area), surface)
                                                     : PixelContrast::strongest(m.image, m.area, surface);
        std::printf("%-46s %5.2f:1 on %s\n", c.what, contrast, qPrintable(surface.name()));
        EXPECT_GE(contrast, c.bound) << "on " << surface.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, Contrast, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
