/*
 * Checks an alert dialog on screen: its colours in light and dark, its answers to keys and clicks,
 * and the room it gives its text. The first tests share one two-button content, whose button order
 * fixes the indexes they expect back. The look test grabs the sheet into an image and measures
 * pixels at the places its child widgets report. The size test instead compares label sizes with
 * font metrics, over texts from one line to a long paragraph.
 */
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

// The order of the buttons matters to the callers: index 0 is Cancel and index 1 is Delete, and
// the trailing 0 makes Cancel the default. The third string of each button is the object name by
// which the tests find it.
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
    // Set before the window and the sheet exist, so both are built under the appearance being
    // tested.
    Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
    QWidget window;
    window.resize(480, 360);
    window.show();
    // Declared after its parent, so it is destroyed first and detaches itself; the window then has
    // no stack object left to delete as its child.
    AlertSheet sheet(deletion(), &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, faultDeadlineMs));
    // Widget geometries serve below as pixel positions in this image, which relies on the labels
    // and buttons being direct children of the sheet and on one image pixel per widget unit.
    const QImage image = sheet.grab().toImage();
    const QString dir = qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(dark ? QStringLiteral("alert-dark.png") : QStringLiteral("alert-light.png")));
    // The expected surface comes from the palette, not from the image, so a sheet painted in a
    // wrong colour fails here instead of being measured against itself.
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
        // Sampled 4 pixels in from the left edge at mid-height and taken as the fill: a button
        // starting at x = 100 is read at x = 104.
        const QColor fill = image.pixelColor(area.left() + 4, area.center().y());
        if (QLatin1String(name) == QLatin1String("alertConfirm")) {
            EXPECT_GT(fill.red(), 150);
            EXPECT_LT(fill.green(), 60);
        }
        // The inset of 6 pixels at the sides and 4 above and below keeps the button's edge from
        // counting as its text.
        EXPECT_GE(PixelContrast::strongest(image, area.adjusted(6, 4, -6, -4), fill), Colours::kTextContrast) << name;
    }
    sheet.reject();
}

INSTANTIATE_TEST_SUITE_P(Appearances, AlertLook, ::testing::Values(false, true));

// Both defaultButton and expected are indexes into the buttons of deletion(). The name becomes the
// test's suffix, so it must be unique and hold just letters, digits and underscores.
struct KeyCase {
    const char *name;
    int defaultButton;
    Qt::Key key;
    int expected;
    friend void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }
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
    // The key is sent to the sheet itself, not to whichever button has the focus.
    QTest::keyClick(&sheet, GetParam().key);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.clickedIndex(), GetParam().expected);
}

// The escape case makes Delete the default and still expects 0, which tells Escape apart from
// Return.
INSTANTIATE_TEST_SUITE_P(Keys, AlertKeys,
                         ::testing::Values(KeyCase{"return_cancel", 0, Qt::Key_Return, 0},
                                           KeyCase{"return_destructive", 1, Qt::Key_Return, 1},
                                           KeyCase{"escape", 1, Qt::Key_Escape, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AlertSheet, AClickAnswersWithItsButton)
{
    AlertSheet sheet(deletion());
    sheet.show();
    // click() needs no pointer event, so this test does not wait for the window to be exposed.
    sheet.findChild<QPushButton *>(QStringLiteral("alertConfirm"))->click();
    EXPECT_EQ(sheet.clickedIndex(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.text(), QStringLiteral("Delete this note?"));
}

}  // namespace

namespace {

// Whether all of `label`'s text shows inside it, as wrapped at its width.
bool showsAllOf(const QLabel *label)
{
    // The height of 100000 leaves room for any number of lines, so the result is the height the
    // text needs. Text needing 51 pixels in a label 40 high fails; a word too long to wrap shows
    // up as excess width.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap | label->alignment(), label->text());
    return needed.width() <= label->width() && needed.height() <= label->height();
}

struct SizeCase {
    const char *name;
    QString title;
    QString message;
    friend void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }
};

class AlertSize : public ::testing::TestWithParam<SizeCase> {};

// The alert is as tall as its text at its width: every line of the title and of the message shows, a
// path in the message (where a set-aside file was kept) included, with the buttons below them.
TEST_P(AlertSize, EveryLineShows)
{
    const SizeCase &c = GetParam();
    AlertSheet sheet({c.title, c.message, {{QStringLiteral("OK"), AlertButton::Role::normal, QStringLiteral("okButton")}}, 0});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, faultDeadlineMs));
    auto *title = sheet.findChild<QLabel *>(QStringLiteral("alertTitle"));
    auto *message = sheet.findChild<QLabel *>(QStringLiteral("alertMessage"));
    auto *button = sheet.findChild<QPushButton *>(QStringLiteral("okButton"));
    ASSERT_TRUE(title && message && button);
    EXPECT_TRUE(showsAllOf(title)) << "title " << title->width() << "x" << title->height();
    // The no_message case has no text to measure or place, so it checks the title and the button
    // alone.
    if (!c.message.isEmpty()) {
        EXPECT_TRUE(showsAllOf(message)) << "message " << message->width() << "x" << message->height() << " in an alert of "
                                         << sheet.width() << "x" << sheet.height();
        // QRect::bottom() is the last row inside the rectangle: a message at y = 60 with height 40
        // ends at 99, so a button starting at 100 passes.
        EXPECT_LE(message->geometry().bottom(), button->geometry().top());
        EXPECT_EQ(sheet.informativeText(), c.message) << "the message reads as given";
    }
    EXPECT_TRUE(sheet.rect().contains(button->geometry()));
}

// Without spaces, the path gives word wrapping few places to break, which tests the label's width
// as well as its height.
const QString keptPath = QStringLiteral("/home/someone-with-a-long-name/.config/Quillnest/com.orvane.quillnest.json.bad-20261217T072154Z");

INSTANTIATE_TEST_SUITE_P(
    Texts, AlertSize,
    ::testing::Values(SizeCase{"short", QStringLiteral("Delete this note?"), QStringLiteral("You can restore this note from Settings → Trash.")},
                      SizeCase{"no_message", QStringLiteral("Delete this note?"), QString()},
                      SizeCase{"kept_file",
                               QStringLiteral("Quillnest’s settings were reset"),
                               QStringLiteral("The settings file could not be read. Quillnest started with its default settings; your notes are "
                                              "not affected. The old file was kept as “%1”.")
                                   .arg(keptPath)},
                      SizeCase{"long_title", QStringLiteral("Quillnest cannot start because another copy of it holds this library open"),
                               QStringLiteral("Close the other copy and try again.")},
                      SizeCase{"long_paragraph", QStringLiteral("Library transfer failed"),
                               QStringLiteral("The library could not be written. ").repeated(12) + keptPath}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
