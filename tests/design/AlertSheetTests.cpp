#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/AppColours.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "PixelContrast.h"
#include "WaitFor.h"

using namespace Inkbay;
namespace Colours = AppDesign::Colours;

namespace {

AlertContent deletion()
{
    return {QStringLiteral("Delete this note?"), QStringLiteral("You can restore this note from Settings → Trash."),
            {{QStringLiteral("Cancel"), AlertButton::Role::cancel, QStringLiteral("alertCancel")},
             {QStringLiteral("Delete"), AlertButton::Role::destructive, QStringLiteral("alertConfirm")}},
            0};
}

class AlertLook : public ::testing::TestWithParam<bool> {};

// Drawn in each appearance: the title and the message read on the alert's surface, the destructive
// button is red with readable text, and the alert is window-modal over its window.
TEST_P(AlertLook, ReadsInBothAppearances)
{
    const bool dark = GetParam();
    Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
    QWidget window;
    window.resize(480, 360);
    window.show();
    AlertSheet sheet(deletion(), &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, faultDeadlineMs));
    const QImage image = sheet.grab().toImage();
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(dark ? QStringLiteral("alert-dark.png") : QStringLiteral("alert-light.png")));
    const QColor surface = Colours::windowPalette(dark).color(QPalette::Window);
    EXPECT_EQ(image.pixelColor(sheet.rect().center()), surface);
    for (const char *name : {"alertTitle", "alertMessage"}) {
        auto *label = sheet.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(PixelContrast::strongest(image, label->geometry(), surface), Colours::kTextContrast) << name;
    }
    // Both buttons read: the destructive one red, the default one in the accent.
    for (const char *name : {"alertConfirm", "alertCancel"}) {
        QPushButton *button = sheet.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        const QRect area = button->geometry();
        const QColor fill = image.pixelColor(area.left() + 4, area.center().y());
        if (QLatin1String(name) == QLatin1String("alertConfirm")) {
            EXPECT_GT(fill.red(), 150);
            EXPECT_LT(fill.green(), 60);
        }
        EXPECT_GE(PixelContrast::strongest(image, area.adjusted(6, 4, -6, -4), fill), Colours::kTextContrast) << name;
    }
    sheet.reject();
}

INSTANTIATE_TEST_SUITE_P(Appearances, AlertLook, ::testing::Values(false, true));

struct KeyCase {
    const char *name;
    int defaultButton;
    Qt::Key key;
    int expected;
};

class AlertKeys : public ::testing::TestWithParam<KeyCase> {};

// Return presses the default button; Escape the cancel button.
TEST_P(AlertKeys, AnswerFromTheKeyboard)
{
    AlertContent content = deletion();
    content.defaultButton = GetParam().defaultButton;
    AlertSheet sheet(content);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, faultDeadlineMs));
    QTest::keyClick(&sheet, GetParam().key);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.clickedIndex(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, AlertKeys,
                         ::testing::Values(KeyCase{"return_cancel", 0, Qt::Key_Return, 0},
                                           KeyCase{"return_destructive", 1, Qt::Key_Return, 1},
                                           KeyCase{"escape", 1, Qt::Key_Escape, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AlertSheet, AClickAnswersWithItsButton)
{
    AlertSheet sheet(deletion());
    sheet.show();
    sheet.findChild<QPushButton *>(QStringLiteral("alertConfirm"))->click();
    EXPECT_EQ(sheet.clickedIndex(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.text(), QStringLiteral("Delete this note?"));
}

}  // namespace
