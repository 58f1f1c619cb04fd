// The real program in both appearances, looked at as a user sees it: the settings drop-downs open as the
// application's own popups, tool tips are its own, the account switcher shows its choice and the undo
// toast's icon reads. Pictures of the screen are compared with the design's colours.
#include "RunningApp.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/SegmentedControl.h"
#include "Inkbay/Library/SettingKeys.h"
#include "PixelContrast.h"
#include "TableRows.h"

#include <QDir>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using RunningAppSupport::session;
namespace Colours = Inkbay::AppDesign::Colours;
namespace MenuLook = Inkbay::AppDesign::MenuLook;
namespace TipLook = Inkbay::AppDesign::TipLook;
namespace SegmentedLook = Inkbay::SegmentedLook;

QString number(int value)
{
    return QString::number(value);
}

// The whole screen as the X server shows it.
QImage screen()
{
    return session->grab().convertToFormat(QImage::Format_RGB32);
}

// Keeps a picture for a person to look at, in the folder LOOK_X11_PICTURES names.
void keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("LOOK_X11_PICTURES");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string name(const QColor &colour)
{
    return colour.name().toStdString();
}

struct Appearance {
    const char *name;
    bool dark;
    friend void PrintTo(const Appearance &a, std::ostream *os) { *os << a.name; }
};

// The program with its panel and its settings window at known places, in one appearance.
class LookUser {
public:
    static inline const QRect panelFrame{880, 80, 360, 520};
    static inline const QRect settingsFrame{40, 60, 767, 592};

    explicit LookUser(const Appearance &appearance, bool pinned = false)
        : dark(appearance.dark), palette(Colours::windowPalette(appearance.dark)),
          app([&](Inkbay::UserDefaults &defaults) {
              defaults.setBool(Inkbay::SettingKeys::tourFinished, true);
              defaults.setBool(Inkbay::SettingKeys::pinned, pinned);
              defaults.setString(Inkbay::SettingKeys::appearance, QString::fromLatin1(appearance.name));
              const auto frame = [](const QRect &r) {
                  return QStringLiteral("%1 %2 %3 %4 0 0 1280 800").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
              };
              defaults.setString(Inkbay::SettingKeys::panelFrame, frame(panelFrame));
              defaults.setString(Inkbay::SettingKeys::settingsFrame, frame(settingsFrame));
          })
    {
    }

    ::testing::AssertionResult showPanel() { return app.startAndShowPanel(panel); }

    // The settings window, opened with Ctrl+, from the panel.
    ::testing::AssertionResult openSettings()
    {
        const auto result = showPanel();
        if (!result)
            return result;
        if (!waitFor([&] { return app.panel() && session->activeWindow() == app.panel()->id; }))
            return ::testing::AssertionFailure() << "the panel never had the keyboard";
        if (const auto pressed = app.press(QStringLiteral("ctrl+comma")); !pressed)
            return pressed;
        if (!waitFor([&] { return settingsWindow().has_value(); }))
            return ::testing::AssertionFailure() << "Ctrl+, opens no settings window";
        QRect last;
        int stable = 0;
        waitFor([&] {
            const QRect now = settingsWindow() ? settingsWindow()->geometry : QRect();
            stable = now == last ? stable + 1 : 0;
            last = now;
            return stable >= 10;
        });
        settings = last;
        return ::testing::AssertionSuccess();
    }
    std::optional<X11Session::Window> settingsWindow() const
    {
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.name == QStringLiteral("Quillnest Settings"))
                return window;
        return std::nullopt;
    }
    // A viewable window of the program that is not one of its windows that stay: a menu, a tool tip.
    std::optional<QRect> transientWindow() const
    {
        for (const auto &window : session->windowsOfProcess(app.pid())) {
            const QRect g = window.geometry;
            if (window.viewable && g.width() > 24 && g.height() > 12 && g != settings && g != panel && window.name != QStringLiteral("Quillnest Settings")
                && !(window.name == QStringLiteral("Quillnest") && g.width() >= 300))
                return g;
        }
        return std::nullopt;
    }
    // Moves the pointer to `at` (arriving from close by, as a hand does) and waits until the program has
    // handled the move.
    void pointAt(const QPoint &at) const
    {
        session->xdotool({QStringLiteral("mousemove"), number(at.x() - 6), number(at.y() - 4), QStringLiteral("mousemove"), number(at.x()),
                          number(at.y())});
        EXPECT_TRUE(app.answered());
    }
    void clickAt(const QPoint &at, int button = 1) const
    {
        pointAt(at);
        session->xdotool({QStringLiteral("click"), number(button)});
        EXPECT_TRUE(app.answered());
    }
    // The screen once the program has handled what came before and `area` has stopped changing.
    QImage settled(const QRect &area) const
    {
        EXPECT_TRUE(app.answered());
        return session->settledGrab(area).convertToFormat(QImage::Format_RGB32);
    }
    // A point of the settings window's client area.
    QPoint inSettings(int x, int y) const { return settings.topLeft() + QPoint(x, y); }
    void choosePage(int row) const
    {
        clickAt(inSettings(80, 217 + 39 * row + (row >= 1 ? 35 : 0) + (row >= 5 ? 35 : 0)));
        settled(settings);
    }

    bool dark;
    QPalette palette;
    RunningApp app;
    QRect panel;
    QRect settings;
};

class Look : public ::testing::TestWithParam<Appearance> {};

const auto appearanceName = [](const ::testing::TestParamInfo<Appearance> &info) { return std::string(info.param.name); };

struct DropDown {
    const char *name;
    int pageRow;     // sidebar rows below Account
    QPoint control;  // in the settings window
    int choices;
    int chosen;      // in light, and in dark when darkChosen is -1
    int darkChosen;
};

// Each drop-down of the settings opens as the application's popup: cut to its rounded shape, on the
// menu surface of the appearance, a row per choice at the design's height, a check mark beside the
// chosen row only (no boxes), and the row under the pointer highlighted with its title readable.
TEST_P(Look, SettingsDropDownsOpenAsTheApplicationsPopups)
{
    LookUser user(GetParam());
    ASSERT_TRUE(user.openSettings());
    const MenuLook::MenuColours tokens = MenuLook::colours(user.palette);
    const DropDown dropDowns[] = {
        {"appearance", 2, {680, 180}, 3, 1, 2},
        {"glass finish", 2, {672, 244}, 2, 1, -1},
        {"interface font", 2, {673, 459}, 2, 0, -1},
        {"text style", 3, {673, 180}, 11, 0, -1},
        {"clear trash", 6, {677, 180}, 4, 3, -1},
    };
    forEachRow(dropDowns, [&](const DropDown &d) {
        SCOPED_TRACE(d.name);
        user.choosePage(d.pageRow);
        const QImage before = screen();
        user.clickAt(user.inSettings(d.control.x(), d.control.y()));
        std::optional<QRect> menu;
        ASSERT_TRUE(waitFor([&] { return (menu = user.transientWindow()).has_value(); })) << "the drop-down opens no menu";
        const QRect m = *menu;
        const auto row = [&](int i) {
            return QRect(m.left() + MenuLook::kMargin, m.top() + MenuLook::kMargin + i * MenuLook::kRowHeight,
                         m.width() - 2 * MenuLook::kMargin, MenuLook::kRowHeight);
        };
        // The pointer rests on a row that is not the chosen one.
        const int chosen = user.dark && d.darkChosen >= 0 ? d.darkChosen : d.chosen;
        const int hovered = chosen == 0 ? 1 : 0;
        user.pointAt(row(hovered).center());
        const QImage image = user.settled(m);
        keep(image, QStringLiteral("dropdown-%1-%2").arg(QString::fromLatin1(d.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                                                         user.dark ? "dark" : "light"));
        EXPECT_EQ(m.height(), 2 * MenuLook::kMargin + d.choices * MenuLook::kRowHeight) << "a row per choice at the design's height";
        // Rounded: each corner shows what lay there before the menu opened.
        for (const QPoint &corner : {m.topLeft(), m.topRight(), m.bottomLeft(), m.bottomRight()})
            EXPECT_TRUE(near(image.pixelColor(corner), before.pixelColor(corner), 6))
                << "a square corner: " << name(image.pixelColor(corner)) << " over " << name(before.pixelColor(corner));
        const QColor surface = PixelContrast::surfaceIn(image, m.adjusted(2, 2, -2, -2));
        EXPECT_TRUE(near(surface, tokens.surface)) << name(surface) << " for " << name(tokens.surface);
        for (int i = 0; i < d.choices; ++i) {
            SCOPED_TRACE(i);
            const QRect r = row(i);
            const QColor fill = PixelContrast::surfaceIn(image, r.adjusted(2, 3, -2, -3));
            if (i == hovered) {
                EXPECT_TRUE(near(fill, tokens.highlight)) << "highlight " << name(fill) << " for " << name(tokens.highlight);
                EXPECT_GE(Colours::contrastRatio(fill, surface), 1.15) << "the highlight shows";
            } else {
                EXPECT_TRUE(near(fill, surface)) << name(fill);
            }
            const QRect title(r.left() + MenuLook::kCheckColumn, r.top() + 2, r.width() - MenuLook::kCheckColumn - 8, r.height() - 4);
            EXPECT_GE(PixelContrast::strongest(image, title, fill), Colours::kTextContrast) << "the title reads";
            const QRect mark(r.left() + 2, r.top() + 4, MenuLook::kCheckColumn - 4, r.height() - 8);
            const double markContrast = PixelContrast::strongest(image, mark, fill);
            if (i == chosen)
                EXPECT_GE(markContrast, 3.0) << "the chosen row has its check mark";
            else
                EXPECT_LT(markContrast, 1.2) << "nothing beside a row not chosen";
        }
        session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitFor([&] { return !user.transientWindow(); }));
    });
}

// The tool tip of the header's empty strip ("Drag to move window") is the application's own: cut to its
// rounded shape, on the tip surface of the appearance, its text readable.
TEST_P(Look, ToolTipsAreTheApplicationsOwn)
{
    LookUser user(GetParam());
    ASSERT_TRUE(user.showPanel());
    const QRect p = user.panel;
    // A note opened from the list: the header then shows its empty strip between the buttons. What
    // lies under the tip is the note's view once the program has drawn it: a busy program draws it
    // late, and until then the screen stands still with the list on it.
    const QImage list = user.settled(p);
    user.clickAt(p.topLeft() + QPoint(p.width() / 2, 99));
    ASSERT_TRUE(waitFor([&] { return X11Session::changedPixels(list, screen(), p) > 5000; })) << "the click opened no note";
    user.settled(p);
    const QPoint strip = p.topLeft() + QPoint(140, 35);
    user.pointAt(strip + QPoint(0, 60));
    const QImage before = screen();
    keep(before, QStringLiteral("tooltip-before-%1").arg(user.dark ? "dark" : "light"));
    user.pointAt(strip);
    std::optional<QRect> tip;
    ASSERT_TRUE(waitFor([&] { return (tip = user.transientWindow()).has_value(); })) << "no tool tip over the header's strip";
    const QImage image = user.settled(*tip);
    keep(image, QStringLiteral("tooltip-%1").arg(user.dark ? "dark" : "light"));
    const QRect t = *tip;
    const TipLook::TipColours tokens = TipLook::colours(user.palette);
    const QColor surface = PixelContrast::surfaceIn(image, t.adjusted(2, 2, -2, -2));
    EXPECT_TRUE(near(surface, tokens.surface)) << name(surface) << " for " << name(tokens.surface);
    const double text = PixelContrast::strongest(image, t.adjusted(3, 3, -3, -3), surface);
    EXPECT_GE(text, Colours::kTextContrast);
    std::printf("tool tip text %.2f:1 on %s\n", text, qPrintable(surface.name()));
    for (const QPoint &corner : {t.topLeft(), t.topRight(), t.bottomLeft(), t.bottomRight()})
        EXPECT_TRUE(near(image.pixelColor(corner), before.pixelColor(corner), 6))
            << "a square corner: " << name(image.pixelColor(corner)) << " over " << name(before.pixelColor(corner));
}

// The account page's switcher shows which sub-page is chosen: the chosen segment's fill stands out from
// the other's at 3:1 or more, and both are the design's.
TEST_P(Look, TheAccountSwitcherShowsItsChoice)
{
    LookUser user(GetParam());
    ASSERT_TRUE(user.openSettings());
    user.choosePage(0);
    user.pointAt(user.inSettings(500, 500));
    const QImage image = screen();
    keep(image, QStringLiteral("switcher-%1").arg(user.dark ? "dark" : "light"));
    const SegmentedLook::SegmentColours tokens = SegmentedLook::colours(user.palette);
    // Beside the titles: "Profile" chosen on the left, "Cloud Sync" on the right.
    const QColor chosen = PixelContrast::surfaceIn(image, QRect(user.inSettings(250, 130), QSize(14, 12)));
    const QColor other = PixelContrast::surfaceIn(image, QRect(user.inSettings(420, 130), QSize(14, 12)));
    const double contrast = Colours::contrastRatio(chosen, other);
    std::printf("switcher: chosen %s, other %s, %.2f:1\n", qPrintable(chosen.name()), qPrintable(other.name()), contrast);
    EXPECT_GE(contrast, SegmentedLook::kSelectionContrast);
    EXPECT_TRUE(near(chosen, tokens.selected)) << name(chosen) << " for " << name(tokens.selected);
    EXPECT_TRUE(near(other, tokens.track)) << name(other) << " for " << name(tokens.track);
    const double title = PixelContrast::strongest(image, QRect(user.inSettings(250, 124), QSize(170, 24)), chosen);
    EXPECT_GE(title, Colours::kTextContrast) << "the chosen title reads";
}

// The undo toast after a deletion: its check icon reads on the toast in the appearance.
TEST_P(Look, TheToastsIconReads)
{
    LookUser user(GetParam(), true);
    ASSERT_TRUE(user.showPanel());
    const QRect p = user.panel;
    user.clickAt(p.topLeft() + QPoint(p.width() / 2, 99), 3);
    std::optional<QRect> actions;
    ASSERT_TRUE(waitFor([&] { return (actions = user.transientWindow()).has_value(); })) << "no actions for the note";
    user.settled(*actions);
    // "Delete note…", the third row below the room for the shadow, then the alert's "Move to Trash".
    user.clickAt(QPoint(actions->center().x(), actions->top() + 112));
    user.settled(p);
    ASSERT_TRUE(user.app.press(QStringLiteral("Tab")));
    ASSERT_TRUE(user.app.press(QStringLiteral("space")));
    const QImage image = user.settled(p);
    keep(image, QStringLiteral("toast-%1").arg(user.dark ? "dark" : "light"));
    // The icon: the one mark in the secondary colour on the toast's left half.
    const QColor secondary = user.palette.color(QPalette::PlaceholderText);
    const QRect row(p.left() + 10, p.bottom() - 110, p.width() / 2 - 10, 70);
    int left = row.right() + 1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < left; ++x)
            if (near(image.pixelColor(x, y), secondary, 10))
                left = x;
    ASSERT_LE(left, row.right()) << "no check icon in the secondary colour on the toast";
    // The icon is 13 points wide; the title's letters start 8 points after it.
    QRect icon;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = left; x < left + 14; ++x)
            if (near(image.pixelColor(x, y), secondary, 10))
                icon |= QRect(x, y, 1, 1);
    EXPECT_GE(icon.width(), 9) << "the icon's disc";
    EXPECT_GE(icon.height(), 9) << "the icon's disc";
    const QColor surface = PixelContrast::surfaceIn(image, QRect(icon.left() - 7, icon.top(), 4, icon.height()));
    const double contrast = PixelContrast::strongest(image, icon, surface);
    std::printf("toast icon %.2f:1 on %s\n", contrast, qPrintable(surface.name()));
    EXPECT_GE(contrast, 3.0);
}

// A search result's space name as the screen shows it: on the card's glass over the panel's, over
// what shows through the window (black without a compositor).
TEST_P(Look, ASearchResultsSpaceNameReads)
{
    LookUser user(GetParam());
    ASSERT_TRUE(user.showPanel());
    ASSERT_TRUE(waitFor([&] { return user.app.panel() && session->activeWindow() == user.app.panel()->id; })) << "the panel never had the keyboard";
    ASSERT_TRUE(user.app.press(QStringLiteral("ctrl+f")));
    for (const char *key : {"s", "h", "o", "r", "t"})
        ASSERT_TRUE(user.app.press(QString::fromLatin1(key)));
    const QRect p = user.panel;
    // The first result, "Shortcuts worth remembering": its primary row ends in the space name, at the
    // card's trailing edge.
    const QRect name(p.right() - 110, p.top() + 108, 90, 28);
    QImage image;
    ASSERT_TRUE(waitFor([&] {
        image = user.settled(p);
        return PixelContrast::strongest(image, name, PixelContrast::surfaceIn(image, name)) > 2;
    })) << "no search result shows its space";
    keep(image, QStringLiteral("search-result-%1").arg(user.dark ? "dark" : "light"));
    const QColor surface = PixelContrast::surfaceIn(image, name);
    const double contrast = PixelContrast::strongest(image, name, surface);
    std::printf("search result space name %.2f:1 on %s\n", contrast, qPrintable(surface.name()));
    EXPECT_GE(contrast, Colours::kTextContrast);
}

// The sheet that names a new space hides the page beneath it: the page's accent button does not show
// through, not even dimmed.
TEST_P(Look, TheNewSpaceSheetIsOpaque)
{
    LookUser user(GetParam());
    ASSERT_TRUE(user.openSettings());
    user.choosePage(5);
    const QRect button(user.inSettings(243, 232), QSize(104, 20));
    const auto accentPixels = [&](const QImage &image) {
        int count = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() > c.red() + 15 ? 1 : 0;
            }
        return count;
    };
    ASSERT_GT(accentPixels(screen()), 500) << "the \"New space\" button is where it was";
    user.clickAt(button.center());
    const QImage image = user.settled(user.settings);
    keep(image, QStringLiteral("space-sheet-%1").arg(user.dark ? "dark" : "light"));
    EXPECT_EQ(accentPixels(image), 0) << "the button shows through the sheet";
}

// The tray menu, which Qt draws itself in an XEmbed tray, is the application's menu: cut to its rounded
// shape, on the menu surface of the appearance, its rows at the design's height and their titles
// readable.
TEST_P(Look, TheTrayMenuIsTheApplicationsOwn)
{
    LookUser user(GetParam());
    user.app.start({QStringLiteral("--background")});
    ASSERT_TRUE(waitFor([&] { return user.app.icon().has_value(); })) << "no icon in the tray";
    const QRect icon = user.app.settledIcon();
    const QImage before = screen();
    user.app.click(icon.center(), 3);
    std::optional<QRect> menu;
    ASSERT_TRUE(waitFor([&] {
        menu = user.transientWindow();
        return menu && menu->height() > 40;
    }, faultDeadlineMs)) << "a right click opens no menu";
    const QRect m = *menu;
    // Drawn once it is mapped: its surface fills its middle.
    const MenuLook::MenuColours tokens = MenuLook::colours(user.palette);
    ASSERT_TRUE(waitFor([&] { return near(PixelContrast::surfaceIn(screen(), m.adjusted(2, 2, -2, -2)), tokens.surface); }, faultDeadlineMs))
        << "the menu is not on the menu surface of the appearance: " << name(PixelContrast::surfaceIn(screen(), m.adjusted(2, 2, -2, -2)));
    const QImage image = screen();
    keep(image, QStringLiteral("tray-menu-%1").arg(user.dark ? "dark" : "light"));
    // "Open Quillnest", "Settings…", a separator, "Close Window", "Quit Quillnest".
    EXPECT_EQ(m.height(), 2 * MenuLook::kMargin + 4 * MenuLook::kRowHeight + MenuLook::kSeparatorHeight);
    for (const QPoint &corner : {m.topLeft(), m.topRight(), m.bottomLeft(), m.bottomRight()})
        EXPECT_TRUE(near(image.pixelColor(corner), before.pixelColor(corner), 6))
            << "a square corner: " << name(image.pixelColor(corner)) << " over " << name(before.pixelColor(corner));
    const QRect firstTitle(m.left() + MenuLook::kMargin + 8, m.top() + MenuLook::kMargin + 2, m.width() / 2, MenuLook::kRowHeight - 4);
    const QColor fill = PixelContrast::surfaceIn(image, firstTitle);
    EXPECT_GE(PixelContrast::strongest(image, firstTitle, fill), Colours::kTextContrast) << "the title reads";
    session->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

INSTANTIATE_TEST_SUITE_P(Appearances, Look, ::testing::Values(Appearance{"light", false}, Appearance{"dark", true}), appearanceName);

}  // namespace
