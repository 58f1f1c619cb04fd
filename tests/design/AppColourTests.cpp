#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/SegmentedControl.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "PixelContrast.h"

using namespace Inkbay;
namespace Colours = AppDesign::Colours;

namespace {

TEST(AppColours, ContrastRatioMatchesKnownPairs)
{
    EXPECT_NEAR(Colours::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Colours::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // The fault seen before: white at 16 % over the dark panel against that panel.
    EXPECT_LT(Colours::contrastRatio(QColor(65, 65, 69), QColor(30, 30, 34)), 2.0);
}

// Accents a desktop may send, pale and dark, over every surface the palettes give text: the accent
// drawn as text always reads at 4.5:1, with the hue the user chose.
TEST(AppColours, AccentTextReadsOnEverySurface)
{
    const QColor accents[] = {Colours::fallbackAccent(), QColor(0xc8, 0x88, 0x00), QColor(255, 230, 120), QColor(20, 20, 90),
                              QColor(0xe6, 0x2d, 0x42), QColor(0x6f, 0x83, 0x96), QColor(255, 255, 255), QColor(0, 0, 0)};
    for (const bool dark : {false, true}) {
        const QPalette palette = Colours::windowPalette(dark);
        for (const QPalette::ColorRole surfaceRole : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
            const QColor surface = palette.color(surfaceRole);
            for (const QColor &accent : accents) {
                const QColor text = Colours::withContrast(accent, surface, Colours::kTextContrast);
                EXPECT_GE(Colours::contrastRatio(text, surface), Colours::kTextContrast)
                    << accent.name().toStdString() << " on " << surface.name().toStdString();
                if (accent.hslSaturationF() > 0.2 && text.hslSaturationF() > 0.05) {
                    EXPECT_NEAR(text.hslHueF(), accent.hslHueF(), 0.02) << accent.name().toStdString();
                }
            }
        }
    }
    // A colour that already reads is left alone.
    EXPECT_EQ(Colours::withContrast(QColor(0, 0, 0), QColor(255, 255, 255)), QColor(0, 0, 0));
}

// Measured from pixels: "Undo" drawn in the accent of each appearance's palette over its window colour,
// as a label with the link role draws it.
TEST(AppColours, AccentTextMeasuredFromPixels)
{
    for (const bool dark : {false, true}) {
        const QPalette palette = Colours::windowPalette(dark);
        EXPECT_EQ(palette.color(QPalette::Link), Colours::accent(palette));
        const QColor surface = palette.color(QPalette::Window);
        QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(surface);
        QPainter painter(&image);
        painter.setFont(FontHelper::systemFont(18, QFont::Medium));
        painter.setPen(palette.color(QPalette::Link));
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Undo"));
        painter.end();
        EXPECT_GE(PixelContrast::strongest(image, image.rect(), surface), Colours::kTextContrast) << (dark ? "dark" : "light");
        // The body text too.
        EXPECT_GE(Colours::contrastRatio(palette.color(QPalette::WindowText), surface), Colours::kTextContrast);
        EXPECT_GE(Colours::contrastRatio(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base)), Colours::kTextContrast)
            << (dark ? "dark" : "light");
    }
}

TEST(AppColours, AppearanceBecomesTheApplicationPalette)
{
    Colours::applyAppearance(AppAppearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Colours::windowPalette(true).color(QPalette::Window));
    Colours::applyAppearance(AppAppearance::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Colours::windowPalette(false).color(QPalette::Window));
}

}  // namespace


namespace {

// The colours of menus, tool tips and segmented pickers in both appearances: every title reads on what
// it is drawn over, the menu's highlight and the chosen segment show, the check mark reads as a mark.
TEST(PopupLooks, ReadInBothAppearances)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = Colours::windowPalette(dark);
        const auto menu = AppDesign::MenuLook::colours(palette);
        const struct {
            const char *what;
            QColor ink, surface;
            double atLeast;
        } pairs[] = {
            {"menu title", menu.text, menu.surface, Colours::kTextContrast},
            {"menu title on the highlight", menu.text, menu.highlight, Colours::kTextContrast},
            {"menu shortcut", menu.secondaryText, menu.highlight, Colours::kTextContrast},
            {"menu deletion", menu.destructive, menu.highlight, Colours::kTextContrast},
            {"check mark on the highlight", menu.check, menu.highlight, 3.0},
            {"check mark", menu.check, menu.surface, 3.0},
            {"highlight", menu.highlight, menu.surface, 1.15},
            {"tool tip", AppDesign::TipLook::colours(palette).text, AppDesign::TipLook::colours(palette).surface, Colours::kTextContrast},
            {"chosen segment", SegmentedLook::colours(palette).selected, SegmentedLook::colours(palette).track, SegmentedLook::kSelectionContrast},
            {"chosen segment's title", SegmentedLook::colours(palette).selectedText, SegmentedLook::colours(palette).selected, Colours::kTextContrast},
            {"segment title", SegmentedLook::colours(palette).text, SegmentedLook::colours(palette).track, Colours::kTextContrast},
        };
        for (const auto &p : pairs)
            EXPECT_GE(Colours::contrastRatio(p.ink, p.surface), p.atLeast)
                << p.what << ": " << p.ink.name().toStdString() << " on " << p.surface.name().toStdString();
        EXPECT_EQ(menu.surface.lightness() < 128, dark);
        EXPECT_EQ(AppDesign::TipLook::colours(palette).surface.lightness() < 128, dark) << "the tip follows the appearance";
    }
}

}  // namespace
