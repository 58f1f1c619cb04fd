// The window drawn offscreen with the list and with an open note, light and dark. The pictures are
// written to the temporary folder for a person to look at; the checks are on what must hold in any look.
#include "MainWindowTestSupport.h"
#include "Snapshots.h"

#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "TableRows.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

namespace MainWindowTest {
namespace {

// Starts from the application's palette, so the roles not set here keep the platform's colours.
// Setting a role without naming a colour group gives the same colour to the active, inactive and
// disabled groups.
QPalette lookPalette(bool dark)
{
    QPalette palette = QApplication::palette();
    const QColor text = dark ? QColor(236, 236, 240) : QColor(28, 28, 32);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 34) : QColor(246, 246, 248));
    palette.setColor(QPalette::Base, dark ? QColor(40, 40, 46) : QColor(255, 255, 255));
    palette.setColor(QPalette::Button, dark ? QColor(52, 52, 58) : QColor(236, 236, 240));
    return palette;
}

// Averages the lightness, 0 to 255, of every fourth pixel in the middle half of each direction,
// which keeps the rounded corners and edges out of the result. A 400 by 520 image is read at x 100
// to 296 and y 130 to 386, so 50 by 65 samples.
double meanLightness(const QImage &image)
{
    double sum = 0;
    int count = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 4)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 4) {
            const QColor c = image.pixelColor(x, y);
            // A fully transparent pixel has no colour to speak of and would pull the mean towards
            // black.
            if (c.alpha() == 0)
                continue;
            sum += c.lightness();
            ++count;
        }
    // With no sample counted the result is 0 instead of a division by zero.
    return count ? sum / count : 0;
}

TEST(ContentViewLook, ListAndOpenNoteInLightAndDark)
{
    for (const bool dark : {false, true}) {
        forEachRow({false, true}, [&](const bool withNote) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(dark ? "dark" : "light", withNote ? "note" : "list").toStdString());
            StoreTest::StoreFixture f;
            Space work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("Groceries for the weekend")),
                                                            f.note(QStringLiteral("Straße und Café — Notizen")),
                                                            f.note(QStringLiteral("Meeting notes"))});
            auto store = f.open(f.library({work, f.space(QStringLiteral("Home"))}));
            auto scheduler = std::make_shared<FakeScheduler>();
            // This is the 0.5 that the alpha beside the page is compared with further down.
            store->setSurfaceOpacity(0.5);
            ContentView view(*store, scheduler);
            view.setPalette(lookPalette(dark));
            view.resize(400, 520);
            view.show();
            if (withNote) {
                ASSERT_TRUE(store->prepareNoteForEditing(work.notes[1].id));
                store->setSelectedNote(work.notes[1].id);
                view.controller().startCopyMode(work.notes[1].id);
                // Moves the virtual clock on, so that the picture is not taken at the instant Copy
                // Mode starts.
                scheduler->advance(400);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // This format is not premultiplied, so alpha and colour can be read from a pixel
            // independently.
            const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners are rounded off";
            // Beside the page, the surface at the store's opacity.
            EXPECT_NEAR(image.pixelColor(3, image.height() / 2).alphaF(), 0.5, 0.05);

            // What a person sees: the window over the panel's glass.
            QImage shown(image.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels until it is filled.
            shown.fill(Qt::transparent);
            QPainter painter(&shown);
            painter.setRenderHint(QPainter::Antialiasing);
            // The glass goes down first and the window over it. The half-pixel inset centres an
            // outline on whole pixels: 400 wide runs from 0.5 to 399.5.
            GlassPainter::paint(painter, GlassPainter::roundedRect(QRectF(shown.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16),
                                GlassPainter::look(GlassEnvironment{}, false), view.palette());
            painter.drawImage(0, 0, image);
            painter.end();
            Snapshots::save(shown, QStringLiteral("mainwindow-%1-%2").arg(withNote ? "note" : "list", dark ? "dark" : "light"));
            // The two limits leave a wide gap: the palette's window colours have lightness 32 in
            // dark and 247 in light.
            if (dark)
                EXPECT_LT(meanLightness(shown), 110);
            else
                EXPECT_GT(meanLightness(shown), 150);
            EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::WindowText),
                      view.palette().color(QPalette::Active, QPalette::WindowText));
        });
    }
}

}  // namespace
}  // namespace MainWindowTest
