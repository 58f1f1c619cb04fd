/*
 * Checks the symbol catalogue, the embedded emoji list and the glass painting of surfaces against
 * the resources and pixels they really produce. The symbol tests go from a name to a resource path
 * and then to a rendered image. The glass tests draw one shape by two routes into equal images and
 * compare them with worstDifference, which gives the largest channel error and its place.
 * GlassLayer is held to the same pictures as GlassPainter, and also to how often it draws and
 * whether copying starts threads. Thread and draw counts are compared with earlier values, so the
 * order of calls inside those tests matters.
 */
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Inkbay;

namespace {

// Every symbol name the interface and the stored space icons use.
const char *const kInterfaceSymbols[] = {
    "airplane", "archivebox", "arrow.counterclockwise", "arrow.left", "arrow.right", "arrow.right.circle",
    "arrow.up.left.and.arrow.down.right", "arrow.uturn.backward", "binoculars.fill", "book.closed.fill",
    "brain.head.profile", "briefcase", "briefcase.fill", "calendar", "camera.fill", "camera.macro", "car.fill",
    "cart.fill", "chart.bar.fill", "checkmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.square",
    "checkmark.square.fill", "chevron.down", "chevron.left", "chevron.left.forwardslash.chevron.right",
    "chevron.right", "chevron.up", "circle", "circle.lefthalf.filled", "cloud.rainbow.half.fill", "cube",
    "cup.and.saucer.fill", "doc", "doc.on.clipboard", "doc.on.doc", "doc.plaintext", "doc.richtext",
    "doc.text.fill", "drop.fill", "ellipsis", "envelope", "exclamationmark.circle", "exclamationmark.triangle",
    "face.smiling", "figure.mind.and.body", "figure.run", "film.fill", "flag", "flame.fill", "folder.badge.plus",
    "folder.fill", "fork.knife", "fuelpump.fill", "gamecontroller.fill", "gearshape", "gift.fill",
    "globe.americas.fill", "heart.fill", "house", "house.fill", "icloud", "info.circle", "internaldrive",
    "keyboard", "laptopcomputer", "largecircle.fill.circle", "leaf.fill", "lightbulb.fill", "link",
    "list.bullet", "list.number", "location.fill", "magnifyingglass", "map.fill", "minus", "moon",
    "moon.stars.fill", "mountain.2.fill", "music.note", "note.text", "number", "paintpalette.fill", "pawprint",
    "pawprint.fill", "pencil", "person.2", "person.2.fill", "person.crop.circle",
    "person.crop.circle.badge.checkmark", "photo", "pin", "pin.fill", "play.fill", "plus", "puzzlepiece.fill",
    "sailboat.fill", "slider.horizontal.3", "sparkles", "square", "square.and.arrow.down", "square.and.arrow.up",
    "square.and.pencil", "square.grid.2x2", "square.stack", "star.fill", "suitcase.fill", "sun.max.fill",
    "target", "text.alignleft", "text.document", "text.quote", "textformat", "textformat.size.larger",
    "textformat.size.smaller", "tram.fill", "trash", "wand.and.stars", "xmark", "xmark.circle.fill",
};

// Walks the hand-kept list above, so a symbol newly used by the interface is covered only once its
// name is added there.
TEST(SymbolCatalog, EveryInterfaceNameResolvesToAShippedFile)
{
    for (const char *name : kInterfaceSymbols) {
        const auto file = SymbolCatalog::lookup(QString::fromLatin1(name));
        // The assertion has to come before the dereference below: an unknown name gives an empty
        // optional, and reading through that is undefined.
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_TRUE(QFile::exists(file->resourcePath)) << name << " " << file->resourcePath.toStdString();
    }
}

// Goes the other way from the test above: it starts from the catalogue's own table, so a row that
// no listed name uses must still have its files.
TEST(SymbolCatalog, EveryTableRowShipsBothVariants)
{
    const QStringList names = SymbolCatalog::tableNames();
    // Without a lower bound an empty table would pass, since the loop below would then check
    // nothing.
    EXPECT_GE(names.size(), 100);
    for (const QString &name : names) {
        // Each row is asked for twice, plain and with the suffix, as in "pin" and "pin.fill"; both
        // must resolve, even where the interface uses just one of them.
        for (const QString &asked : {name, name + QStringLiteral(".fill")}) {
            const auto file = SymbolCatalog::lookup(asked);
            ASSERT_TRUE(file.has_value()) << asked.toStdString();
            EXPECT_TRUE(QFile::exists(file->resourcePath)) << file->resourcePath.toStdString();
        }
    }
    // The fallback is no row of the table loop, so its file is checked on its own; unknown names
    // depend on it to draw something.
    EXPECT_TRUE(QFile::exists(SymbolCatalog::fallbackResourcePath()));
}

// The suffix changes both the folder and the file name: "pin" gives regular/push-pin.svg,
// "pin.fill" gives fill/push-pin-fill.svg. Only a trailing ".fill" counts, so
// "largecircle.fill.circle", with the word in the middle, stays unfilled.
TEST(SymbolCatalog, FillSuffixSelectsTheFilledTwin)
{
    EXPECT_EQ(SymbolCatalog::lookup(QStringLiteral("pin"))->resourcePath, QStringLiteral(":/Inkbay/Symbols/regular/push-pin.svg"));
    EXPECT_EQ(SymbolCatalog::lookup(QStringLiteral("pin.fill"))->resourcePath, QStringLiteral(":/Inkbay/Symbols/fill/push-pin-fill.svg"));
    EXPECT_FALSE(SymbolCatalog::lookup(QStringLiteral("largecircle.fill.circle"))->filled);
}

// Lookup accepts exact table names only. The list tries relative and resource paths, a file name
// with its extension, a bare suffix, a doubled suffix, different case, and "push-pin", which is
// the file behind "pin" but not itself a symbol name.
TEST(SymbolCatalog, NamesFromOutsideNeverBecomePaths)
{
    for (const char *hostile : {"../../etc/passwd", "trash/../../x", ":/Inkbay/Symbols/regular/trash.svg", "trash.svg",
                                "", ".fill", "Trash", "trash.fill.fill", "push-pin"}) {
        EXPECT_FALSE(SymbolCatalog::isKnown(QString::fromLatin1(hostile))) << hostile;
        // An unknown name still draws: the neutral glyph.
        const QImage image = SymbolCatalog::pixmap(QString::fromLatin1(hostile), 16, Qt::red).toImage();
        // Callers lay out by the size they asked for, so an unknown name must still give a full 16
        // by 16 image instead of a null one.
        EXPECT_EQ(image.size(), QSize(16, 16));
    }
    // Size and colour are the same in both images, so a difference can come only from the glyph:
    // an unknown name must not borrow the picture of a real symbol.
    const QImage fallback = SymbolCatalog::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::black).toImage();
    const QImage trash = SymbolCatalog::pixmap(QStringLiteral("trash"), 32, Qt::black).toImage();
    EXPECT_NE(fallback, trash);
}

TEST(SymbolCatalog, TintedPixelsCarryTheTintAndRepeatsComeFromTheCache)
{
    const QColor tint(40, 120, 220);
    // The size is in logical units and the last argument is the scale: 24 at 2.0 gives 48 by 48
    // device pixels, so pixel (24, 24) below is the middle of the filled square.
    const QImage image = SymbolCatalog::pixmap(QStringLiteral("square.fill"), 24, tint, 2.0).toImage();
    EXPECT_EQ(image.size(), QSize(48, 48));
    const QColor centre = image.pixelColor(24, 24);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.rgb(), tint.rgb());
    // Outside the glyph the image stays transparent.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    // The counter is compared with its own earlier value because other tests in the process render
    // too. The same name, size, tint and scale must add nothing; changing only the tint must add
    // exactly one, which shows that the colour is part of what the cache tells apart.
    const int before = SymbolCatalog::renderCount();
    SymbolCatalog::pixmap(QStringLiteral("square.fill"), 24, tint, 2.0);
    EXPECT_EQ(SymbolCatalog::renderCount(), before);
    SymbolCatalog::pixmap(QStringLiteral("square.fill"), 24, Qt::green, 2.0);
    EXPECT_EQ(SymbolCatalog::renderCount(), before + 1);
}

// The digest pins the file byte for byte; the counts after it show that the data can be read by
// its line structure, and say what changed when the file is replaced. Digest and counts have to be
// updated together.
TEST(EmojiData, IsTheUnicode17TestFile)
{
    QFile file(QStringLiteral(":/Inkbay/Emoji/emoji-test-17.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
              QByteArray("1d8a944f88d7952f7ef7c5167fef3c67995bcae24543949710231b03a201acda"));
    QHash<QByteArray, int> statuses;
    int groups = 0, subgroups = 0;
    // Headings are comment lines themselves, so they are tested before the branch that drops lines
    // starting with '#'. What remains with a semicolon is a data row.
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith("# group: "))
            ++groups;
        else if (line.startsWith("# subgroup: "))
            ++subgroups;
        else if (!line.startsWith('#') && line.contains(';')) {
            const int semicolon = line.indexOf(';');
            // The search for '#' starts at the semicolon, and the status is what lies between the
            // two. In "1F600 ; fully-qualified # x" they are at 6 and 24, so 17 characters are
            // taken from position 7 and trimmed to "fully-qualified".
            const int hash = line.indexOf('#', semicolon);
            ++statuses[line.mid(semicolon + 1, hash - semicolon - 1).trimmed()];
        }
    }
    // A status that never occurred reads as 0 here, so a missing kind fails as a wrong count.
    EXPECT_EQ(statuses.value("fully-qualified"), 3944);
    EXPECT_EQ(statuses.value("minimally-qualified"), 1029);
    EXPECT_EQ(statuses.value("unqualified"), 243);
    EXPECT_EQ(statuses.value("component"), 9);
    EXPECT_EQ(groups, 10);
    EXPECT_EQ(subgroups, 100);
}

// One row of the settings table: four switches going in, then the rendition, fill alpha and
// outline opacity expected from them. The rows are filled by position, so reordering the fields
// would silently change their meaning.
struct RenditionCase {
    bool opaqueSurfaces, reduceTransparency, increasedContrast, usesWindowBackdrop;
    GlassRendition rendition;
    double fillAlpha, outline;
    // GoogleTest finds this by argument-dependent lookup and prints the switches of a failing row
    // with it, instead of the raw bytes of the struct.
    friend void PrintTo(const RenditionCase &c, std::ostream *os)
    {
        *os << "opaque surfaces " << c.opaqueSurfaces << ", reduce transparency " << c.reduceTransparency << ", increased contrast "
            << c.increasedContrast << ", window backdrop " << c.usesWindowBackdrop;
    }
};

class GlassRenditions : public ::testing::TestWithParam<RenditionCase> {};

TEST_P(GlassRenditions, FollowTheSettings)
{
    const auto &c = GetParam();
    // The first three switches travel together as the settings; whether the window has a backdrop
    // is a property of the surface and is passed apart.
    const GlassLook look = GlassPainter::look({c.opaqueSurfaces, c.reduceTransparency, c.increasedContrast}, c.usesWindowBackdrop);
    EXPECT_EQ(look.rendition, c.rendition);
    EXPECT_DOUBLE_EQ(look.fillAlpha, c.fillAlpha);
    EXPECT_DOUBLE_EQ(look.outlineOpacity, c.outline);
}

// The material row takes its alpha from the painter's own constant, so tuning that constant does
// not break the table. In the rows below, any of the three settings forces an opaque fill, even
// with a backdrop; increased contrast raises the outline from 0.15 to 0.40. Only with all three
// off does the backdrop decide between drawing nothing and the material.
constexpr double M = GlassPainter::kMaterialAlpha;
INSTANTIATE_TEST_SUITE_P(
    Table, GlassRenditions,
    ::testing::Values(RenditionCase{false, true, false, false, GlassRendition::opaque, 1.0, 0.15},
                      RenditionCase{false, true, false, true, GlassRendition::opaque, 1.0, 0.15},
                      RenditionCase{false, false, true, false, GlassRendition::opaque, 1.0, 0.40},
                      RenditionCase{false, true, true, true, GlassRendition::opaque, 1.0, 0.40},
                      RenditionCase{true, false, false, true, GlassRendition::opaque, 1.0, 0.15},
                      RenditionCase{true, false, true, false, GlassRendition::opaque, 1.0, 0.40},
                      RenditionCase{false, false, false, true, GlassRendition::windowBackdrop, 0.0, 0.0},
                      RenditionCase{false, false, false, false, GlassRendition::material, M, 0.12}));

// The largest difference of any channel between two pictures of one size, and where it is.
std::pair<int, QPoint> worstDifference(const QImage &one, const QImage &other)
{
    // The loops follow the first picture's size, so the second must be at least as large. Equal
    // pictures give 0 at (0, 0).
    int worst = 0;
    QPoint at;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            // Channels are compared one by one and not summed: (10, 20, 30, 255) against (12, 20,
            // 25, 255) gives 5, not 7.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                    std::abs(qAlpha(a) - qAlpha(b))});
            // Strictly greater keeps the first of several equal maxima in reading order, so the
            // reported place is stable from run to run.
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    return {worst, at};
}

// A tall surface is painted band by band (so that Qt keeps the fill on the painting thread): what
// comes out is what one fill and one stroke of the whole shape give, at any scale and offset, with no
// row drawn twice or left out where two bands meet.
TEST(GlassPainter, ATallSurfaceLooksTheSameAsOneFillAndStroke)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    const GlassLook look = GlassPainter::look({}, false);
    // Only a translucent fill can reveal a fault at a seam: a row painted twice at alpha 0.5 would
    // end at 0.75, while with an opaque fill it would look right. The outline must be visible for
    // the same reason.
    ASSERT_GT(look.fillAlpha, 0);
    ASSERT_LT(look.fillAlpha, 1);
    ASSERT_GT(look.outlineOpacity, 0);
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (const QPointF offset : {QPointF(0, 0), QPointF(0.5, 0.25), QPointF(3, 7.75)}) {
            SCOPED_TRACE(QStringLiteral("scale %1, offset %2,%3").arg(scale).arg(offset.x()).arg(offset.y()).toStdString());
            // The largest offset still fits the 170 by 420 image: the shape then ends at 3 + 4.5 +
            // 150 = 157.5 across and 7.75 + 4.5 + 397 = 409.25 down. The fractions put edges
            // between device pixels, where antialiasing would show a badly joined band.
            const QPainterPath shape = GlassPainter::roundedRect(QRectF(offset + QPointF(4.5, 4.5), QSizeF(150, 397)), 16);
            const auto render = [&](const std::function<void(QPainter &)> &draw) {
                QImage image(QSize(170, 420) * scale, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                // A half-transparent ground makes errors in the alpha channel visible as well as
                // errors in colour.
                image.fill(QColor(40, 90, 160, 120));
                QPainter painter(&image);
                draw(painter);
                return image;
            };
            const QImage banded = render([&](QPainter &p) { GlassPainter::paint(p, shape, look, palette); });
            // The reference is built with plain QPainter calls, one fill and then one stroke of
            // width 1, and so shares no banding with the code under test.
            const QImage whole = render([&](QPainter &p) {
                p.setRenderHint(QPainter::Antialiasing);
                QColor fill = palette.color(QPalette::Window);
                fill.setAlphaF(float(look.fillAlpha));
                p.fillPath(shape, fill);
                p.strokePath(shape, QPen(GlassPainter::primary(palette, look.outlineOpacity), 1.0));
            });
            const auto [worst, at] = worstDifference(banded, whole);
            // One level of difference is left for rounding; a doubled or missing row would differ
            // by far more.
            EXPECT_LE(worst, 1) << "at " << at.x() << "," << at.y();
        }
    }
}

// A surface's glass copied from its layer looks as the glass drawn straight onto what lies below it,
// whether the whole surface is repainted or only the line a key changed, at any scale and look.
TEST(GlassLayer, ACopyLooksTheSameAsTheGlassDrawnInPlace)
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(36, 36, 38));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    const QSize size(170, 420);
    for (const double scale : {1.0, 1.25, 2.0})
        for (const QPalette &palette : {light, dark})
            for (const GlassLook &look : {GlassPainter::look({}, false), GlassPainter::look({true, false, true}, false)})
                for (const QRect repainted : {QRect(QPoint(0, 0), size), QRect(0, 200, 170, 19), QRect(20, 3, 60, 7)}) {
                    SCOPED_TRACE(QStringLiteral("scale %1, fill %2, repainted %3,%4 %5x%6")
                                     .arg(scale).arg(look.fillAlpha).arg(repainted.x()).arg(repainted.y()).arg(repainted.width()).arg(repainted.height())
                                     .toStdString());
                    // A translucent card goes over the glass, so the layer has to hold the
                    // finished stack of several blends and not just a single fill.
                    const auto draw = [&](QPainter &p) {
                        const QPainterPath shape = GlassPainter::roundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 20);
                        GlassPainter::paint(p, shape, look, palette);
                        QColor card(16, 16, 16, 90);
                        GlassPainter::fillPath(p, shape, card);
                    };
                    const auto render = [&](const std::function<void(QPainter &)> &paint) {
                        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(scale);
                        image.fill(QColor(40, 90, 160, 120));
                        QPainter painter(&image);
                        // Both routes get the same clip, so a copy that painted outside it would
                        // differ from the untouched ground there. At scale 1.25 the strip from 200
                        // to 219 ends at device row 273.75, which tests an edge between pixels.
                        painter.setClipRect(repainted);
                        paint(painter);
                        return image;
                    };
                    // A fresh layer for each combination, so no picture kept from an earlier
                    // scale, palette or look can be copied.
                    GlassLayer layer;
                    const QImage copied = render([&](QPainter &p) { layer.paint(p, size, scale, {look.fillAlpha}, draw); });
                    const QImage drawn = render(draw);
                    const auto [worst, at] = worstDifference(copied, drawn);
                    // Two levels are allowed here: in place, fill, outline and card are blended
                    // onto the ground one after another, and each blend rounds.
                    EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y();
                }
}

// A surface repainted in part by the toolkit (a key's line, a tall stretch, two places at once) copies
// exactly the glass drawn in place there, wherever the surface sits in its window, and leaves the rest
// alone; a tall stretch is copied on the painting thread, starting none of the raster engine's helpers.
TEST(GlassLayer, APartRepaintedByTheToolkitIsCopiedInPlaceOnThePaintingThread)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(36, 36, 38));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    const GlassLook look = GlassPainter::look({}, false);
    // A real widget is needed because the toolkit then sets up the painter, with its own offset
    // and clip, before paintEvent runs.
    class Surface : public QWidget {
    public:
        Surface(QWidget *parent, std::function<void(QPainter &)> paint) : QWidget(parent), m_paint(std::move(paint)) {}
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            m_paint(painter);
        }
        std::function<void(QPainter &)> m_paint;
    };
    const auto draw = [&](QPainter &p, QSize size) {
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 20);
        GlassPainter::paint(p, shape, look, palette);
    };
    GlassLayer layer;
    QWidget window;
    window.resize(400, 700);
    // The painting function reads this flag by reference, so one widget with one geometry can be
    // switched from copying to drawing in place.
    bool copied = true;
    // The lambda refers to the surface while that is still being constructed; this works because
    // it runs only when the widget paints, after the constructor has finished.
    Surface surface(&window, [&](QPainter &p) {
        if (copied)
            layer.paint(p, surface.size(), 1, {look.fillAlpha}, [&](QPainter &q) { draw(q, surface.size()); });
        else
            draw(p, surface.size());
    });
    surface.setGeometry(13, 27, 300, 600);
    const auto render = [&](const QRegion &region) {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 90, 160, 120));
        surface.render(&image, surface.pos(), region);
        return image;
    };
    // Linux lists one directory per thread of the process here, so the number of entries is the
    // number of live threads.
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    render(QRegion(0, 0, 10, 10));  // the picture is drawn
    // Counted after the first render, so threads started while the layer's picture was being drawn
    // do not count against the copies. Size, scale and look stay the same from here on, so the
    // later renders only copy.
    const qsizetype before = threads();
    struct Case {
        const char *name;
        QRegion region;  // in the surface's coordinates
    };
    // The last region reaches beyond the 300 by 600 surface on three sides; only its rows 590 to
    // 599 lie on the surface.
    const Case cases[] = {
        {"a key's line", QRegion(0, 300, 300, 19)},
        {"a tall stretch", QRegion(0, 40, 300, 500)},
        {"two places", QRegion(0, 0, 300, 150).united(QRegion(40, 420, 100, 170))},
        {"past the edge", QRegion(-5, 590, 400, 40)},
    };
    // Every copy is made before anything is drawn in place: drawing in place may start the toolkit's
    // threads, which would then be counted against the copies.
    QList<QImage> fromLayer;
    for (const Case &c : cases)
        fromLayer.append(render(c.region));
    // Must be read before the flag below is switched, since drawing in place may add threads of
    // its own.
    EXPECT_EQ(threads(), before) << "the copies started no threads";
    copied = false;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QImage inPlace = render(cases[i].region);
        const auto [worst, at] = worstDifference(fromLayer[i], inPlace);
        EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y();
    }
}

// The picture is drawn once and copied from after that; a new size, scale or look draws it anew.
TEST(GlassLayer, IsDrawnAnewOnlyWhenItsSizeScaleOrLookChanges)
{
    QImage target(QSize(300, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    GlassLayer layer;
    QColor lastFill;
    const auto paint = [&](QSize size, qreal scale, const QColor &fill) {
        // The fill colour is passed as the look, and the callback records it, so lastFill tells
        // which colour was really drawn last and not merely which was asked for.
        layer.paint(painter, size, scale, {fill}, [&](QPainter &p) {
            lastFill = fill;
            p.fillRect(QRectF(QPointF(0, 0), size), fill);
        });
    };
    struct Step {
        QSize size;
        qreal scale;
        QColor fill;
        int draws;
    };
    // The last number is the running total of draws. Height 80 to 81, scale 1 to 2 and red to
    // green each add one, repeats add none, and the zero-wide surface stays at 4 though its colour
    // is new.
    const Step steps[] = {
        {{100, 80}, 1, Qt::red, 1},    {{100, 80}, 1, Qt::red, 1},    {{100, 81}, 1, Qt::red, 2},   {{100, 81}, 2, Qt::red, 3},
        {{100, 81}, 2, Qt::red, 3},    {{100, 81}, 2, Qt::green, 4},  {{100, 81}, 2, Qt::green, 4}, {{0, 81}, 2, Qt::blue, 4},
    };
    for (const Step &step : steps) {
        paint(step.size, step.scale, step.fill);
        EXPECT_EQ(layer.drawCount(), step.draws) << step.size.width() << "x" << step.size.height() << " at " << step.scale;
    }
    EXPECT_EQ(lastFill, QColor(Qt::green)) << "an empty surface draws nothing";
    painter.end();
    // Green on the target shows that the repeated call, which drew no new picture, left the right
    // pixels there and that the empty blue step painted nothing over them.
    EXPECT_EQ(target.pixelColor(50, 40), QColor(Qt::green));
}

// Reduced transparency has to win over the backdrop, so both passes of the loop expect the solid
// window colour. With no setting on, the backdrop look must leave the image untouched.
TEST(GlassPainter, OpaqueFillIsTheWindowColourAndBackdropDrawsNothing)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, Qt::white);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    for (bool backdrop : {false, true}) {
        // Cleared on each pass, so the second cannot succeed on pixels left by the first.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        GlassPainter::paint(painter, GlassPainter::roundedRect(QRectF(4, 4, 32, 32), 8),
                            GlassPainter::look({false, true, false}, backdrop), palette);
        // The painter is ended before the image is read, and before the next one opens on it: an
        // image takes one active painter at a time.
        painter.end();
        EXPECT_EQ(image.pixelColor(20, 20), QColor(30, 30, 30));
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    GlassPainter::paint(painter, GlassPainter::roundedRect(QRectF(4, 4, 32, 32), 8), GlassPainter::look({}, true), palette);
    painter.end();
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);
    // The shape's left edge is at x = 4, where an outline would fall, so this pixel shows that the
    // stroke is left out as well as the fill.
    EXPECT_EQ(image.pixelColor(4, 20).alpha(), 0);
}

}  // namespace
