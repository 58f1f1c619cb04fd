/*
 * Tests the application's scroll bars on shown widgets in two ways: by asking the style for the
 * rectangles of the bar's parts, and by counting changed pixels in grabs of a scroll area. The
 * fixture installs the style and the light appearance first, so widgets built in a test pick them
 * up. Each test waits for its window to be exposed before it measures anything.
 */
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// Columns of the grab at the bar's place that differ from the content's background.
int drawnPixels(const QImage &image, const QRect &area, const QColor &background)
{
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the area, hence <=; with <
    // the last ones would be missed.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y) != background;
    return count;
}

class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppDesign::installStyle();
        AppDesign::Colours::applyAppearance(AppAppearance::light);
    }
};

// No arrow buttons; the knob stays clear of the ends, where rounded corners are.
TEST_F(ScrollBars, HaveNoArrowsAndKeepClearOfTheEnds)
{
    QTextEdit edit;
    // 200 lines overflow a 200 pixel high editor. Without overflow the maximum would be 0, and the
    // loop below would test one position twice.
    edit.setPlainText(QString(QStringLiteral("line\n")).repeated(200));
    edit.resize(240, 200);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit, faultDeadlineMs));
    QScrollBar *bar = edit.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // QScrollBar::initStyleOption is protected, so the fields the style needs are copied by hand.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    // The minimum puts the knob at its highest place and the maximum at its lowest, so each end
    // inset is tested where it is tightest.
    for (const int value : {bar->minimum(), bar->maximum()}) {
        option.sliderPosition = option.sliderValue = value;
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
        const QRect knob = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        EXPECT_GE(knob.top(), AppDesign::AppStyle::kEndInset);
        EXPECT_LE(knob.bottom(), bar->height() - AppDesign::AppStyle::kEndInset);
    }
    EXPECT_LE(bar->width(), AppDesign::AppStyle::kThickness);
    // Laid over the content: the text keeps the whole width.
    EXPECT_EQ(edit.viewport()->width(), edit.contentsRect().width());
}

// Hidden at rest, drawn while the area scrolls.
TEST_F(ScrollBars, ShowWhileScrolling)
{
    QScrollArea area;
    auto *content = new QLabel(QString(QStringLiteral("row\n")).repeated(120));
    content->setAutoFillBackground(true);
    area.setWidget(content);
    area.setFrameShape(QFrame::NoFrame);
    area.resize(220, 240);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, faultDeadlineMs));
    QScrollBar *bar = area.verticalScrollBar();
    const QColor background = content->palette().color(QPalette::Window);
    // Wait for the flash of showing to pass.
    const QRect barArea(area.width() - AppDesign::AppStyle::kThickness, 30, AppDesign::AppStyle::kThickness, 150);
    // The strip must be blank before the scroll; otherwise pixels left from showing the window
    // could pass for the bar drawn by setValue below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnPixels(area.grab().toImage(), barArea, background) == 0; }, faultDeadlineMs));
    bar->setValue(bar->maximum() / 2);
    // Nearly the full height is searched, rows 8 to 231 of 240, so the check does not depend on
    // where the knob stands at half the range.
    const QRect knobArea(area.width() - AppDesign::AppStyle::kThickness, 8, AppDesign::AppStyle::kThickness, area.height() - 16);
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawnPixels(area.grab().toImage(), knobArea, background) > 20; }, 2000));
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        area.grab().save(QDir(dir).filePath(QStringLiteral("scrollbar.png")));
}

}  // namespace
