#include "Inkbay/Settings/Core/SettingsPresentation.h"
#include "Inkbay/Settings/Core/ShortcutService.h"
#include "Inkbay/Library/StarterNotes.h"
#include "TableRows.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>

using namespace Inkbay;
namespace M = SettingsRowMetrics;

namespace {

// A label whose text wraps: narrower widths make it taller.
M::Child wrappingLabel(double idealWidth, double lineHeight = 16)
{
    return {QSizeF(idealWidth, lineHeight), [=](double width) {
                const int lines = width >= idealWidth ? 1 : int(std::ceil(idealWidth / std::max(width, 1.0)));
                return QSizeF(std::min(width, idealWidth), lines * lineHeight);
            }};
}

M::Child fixedControl(double width, double height)
{
    return {QSizeF(width, height), [=](double w) { return QSizeF(std::min(w, width), height); }};
}

}  // namespace

TEST(SettingsRowMetricsTest, StacksBelowTheLabelMinimumPlusGapPlusControl)
{
    const QList<M::Child> row = {wrappingLabel(200), fixedControl(120, 28)};
    const struct {
        double width;
        bool stacked;
    } rows[] = {{277.9, true}, {278, false}, {400, false}, {100, true}};
    for (const auto &r : rows)
        EXPECT_EQ(M::metrics(r.width, row).isStacked, r.stacked) << r.width;

    const M::Metrics side = M::metrics(400, row);
    EXPECT_EQ(side.labelSize, QSizeF(200, 16));  // 400 - 18 - 120 = 262 ≥ 200: one line
    EXPECT_EQ(M::size(side), QSizeF(400, 28));    // the taller of the two
    const M::Frames f = M::place(QRectF(0, 0, 400, 40), side);
    EXPECT_EQ(f.control, QRectF(280, 6, 120, 28));  // flush right, centred
    EXPECT_EQ(f.label, QRectF(0, 12, 262, 16));

    const M::Metrics stacked = M::metrics(100, row);
    EXPECT_EQ(stacked.labelSize.width(), 100);     // the whole width
    EXPECT_EQ(stacked.controlSize, QSizeF(100, 28));  // a control wider than the row gets the row's width
    EXPECT_EQ(M::size(stacked), QSizeF(100, stacked.labelSize.height() + 12 + 28));
    EXPECT_EQ(M::place(QRectF(5, 5, 100, 200), stacked).control.topLeft(),
              QPointF(5, 5 + stacked.labelSize.height() + 12));
}

TEST(SettingsRowMetricsTest, IdealSizeAndWrongChildCounts)
{
    // Without a proposal the row is label + gap + control wide, stacked exactly when the label is
    // narrower than the minimum.
    EXPECT_FALSE(M::metrics(std::nullopt, {wrappingLabel(140), fixedControl(60, 20)}).isStacked);
    const M::Metrics narrow = M::metrics(std::nullopt, {wrappingLabel(139), fixedControl(60, 20)});
    EXPECT_TRUE(narrow.isStacked);
    EXPECT_EQ(narrow.width, 139 + 18 + 60);
    // A label too wide for what is left is never proposed less than zero.
    EXPECT_EQ(M::metrics(10, {wrappingLabel(50), fixedControl(5, 5)}).labelSize.width(), 10);
    EXPECT_EQ(M::metrics(300, {fixedControl(10, 10)}), M::Metrics{});
    EXPECT_EQ(M::metrics(300, {fixedControl(10, 10), fixedControl(10, 10), fixedControl(10, 10)}), M::Metrics{});
    EXPECT_EQ(M::verticalPadding(QString()), 15);
    EXPECT_EQ(M::verticalPadding(std::nullopt), 13);
}

TEST(SettingsPresentationTest, NoticeIconsAndLocaleTexts)
{
    EXPECT_EQ(noticeIcon(FeedbackTone::error), (NoticeIcon{"exclamationmark.circle", true}));
    EXPECT_EQ(noticeIcon(FeedbackTone::warning), (NoticeIcon{"exclamationmark.triangle", false}));
    EXPECT_EQ(noticeIcon(FeedbackTone::success), (NoticeIcon{"checkmark.circle", false}));
    EXPECT_EQ(noticeIcon(FeedbackTone::information), (NoticeIcon{"info.circle", false}));

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(SettingsFormat::groupedInteger(1234, us), "1,234");
    EXPECT_EQ(SettingsFormat::groupedInteger(1234567, de), "1.234.567");
    EXPECT_EQ(SettingsFormat::statisticAccessibleText("Notes", 1234), "Notes: 1234");
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5), QTimeZone::utc());
    EXPECT_EQ(SettingsFormat::abbreviatedDate(when, us), "Mar 9, 2026");
    EXPECT_TRUE(SettingsFormat::dateWithShortTime(when, us).contains("2:05"));
    EXPECT_EQ(SettingsFormat::byteCount(999, us), "999 bytes");
    EXPECT_EQ(SettingsFormat::byteCount(12'300, us), "12.3 kB");
}

// The keys named for showing and hiding Quillnest are the ones that work on the desktop at hand: the
// recorded combination where the program holds it, the key the desktop's portal took, else the
// desktop's own shortcut for the toggle command; the starter shortcuts note names the same.
TEST(ShowHideKeys, NameWhatWorksOnTheDesktop)
{
    using W = ShortcutServiceState::ShowHide;
    const struct {
        const char *name;
        W way;
        std::optional<QString> trigger;
        QString keys;
    } cases[] = {
        {"an X11 key grab", W::keyGrab, std::nullopt, QStringLiteral("Alt+S")},
        {"the portal took a key", W::portal, QStringLiteral("Super+Q"), QStringLiteral("Super+Q")},
        {"the portal has not answered", W::portal, std::nullopt, QStringLiteral("A desktop shortcut running “Inkbay --toggle”")},
        {"no portal (sway, weston)", W::desktopCommand, std::nullopt, QStringLiteral("A desktop shortcut running “Inkbay --toggle”")},
    };
    forEachRow(cases, [&](const auto &c) {
        ShortcutServiceState state;
        state.showHide = c.way;
        state.acceptedTrigger = c.trigger;
        const QString keys = ShortcutService::showHideKeys(state, QStringLiteral("Alt+S"));
        EXPECT_EQ(keys, c.keys) << c.name;
        const QStringList note = StarterNotes::shortcutsText(c.way == W::keyGrab ? std::nullopt : std::optional<QString>(keys)).split(u'\n');
        ASSERT_GE(note.size(), 3) << c.name;
        EXPECT_EQ(note.at(2), c.keys + QStringLiteral("  Show or hide Quillnest")) << c.name;
    });
}
