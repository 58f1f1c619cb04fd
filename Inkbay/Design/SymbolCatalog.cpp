/*
 * Turns symbol names into tinted pixmaps drawn from SVG resources. A name goes through lookup() to
 * an icon file, render() draws that file at device pixels and recolours it, and pixmap() keeps the
 * result in a cache. Names without an entry get the fallback drawing, so callers of pixmap() and
 * icon() need not check first.
 */
#include "Inkbay/Design/SymbolCatalog.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace Inkbay::SymbolCatalog {

namespace {

struct Row {
    const char *symbol;
    const char *icon;
};

constexpr Row kTable[] = {
#include "Inkbay/Design/SymbolTable.inc"
};

const QHash<QString, QString> &table()
{
    // Built at the first call and kept; when a symbol stands in the table twice, the later row
    // wins.
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const Row &row : kTable)
            m.insert(QString::fromLatin1(row.symbol), QString::fromLatin1(row.icon));
        return m;
    }();
    return map;
}

const QString kFillSuffix = QStringLiteral(".fill");
int g_renderCount = 0;

// The icons are drawn on a 256 unit square with lines 16 units wide. Medium lines are 22 units wide,
// and never thinner than a device pixel: every outline is stroked out by half the difference.
QByteArray mediumStroke(int pixels)
{
    constexpr double unitsPerSide = 256, line = 16, medium = 22;
    // At 16 pixels 22 wins over 256 / 16 = 16 and the added stroke is 6.00; at 10 pixels a device
    // pixel is 25.6 units and the stroke 9.60.
    const double wanted = std::max(medium, unitsPerSide / std::max(1, pixels));
    return QByteArrayLiteral(R"( stroke="#000000" stroke-linejoin="round" stroke-width=")") + QByteArray::number(wanted - line, 'f', 2) + '"';
}

QImage render(const QString &resourcePath, int pixels, const QColor &colour, Weight weight)
{
    QFile file(resourcePath);
    // A file that cannot be read leaves the data empty; the renderer is then invalid and the image
    // comes back transparent.
    QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The icons paint in "currentColor"; any opaque colour serves, the tint replaces it below.
    svg.replace("currentColor", "#000000");
    if (weight == Weight::medium) {
        const qsizetype root = svg.indexOf("<svg");
        // Shapes inside inherit the root element's attributes unless they set their own.
        if (root >= 0)
            svg.insert(root + 4, mediumStroke(pixels));
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already drawn and takes the colour from the fill, so antialiased
    // edges survive the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return image;
}

}  // namespace

std::optional<SymbolFile> lookup(const QString &name)
{
    auto it = table().constFind(name);
    bool filled = false;
    // An exact entry wins, so a name ending in the suffix can have a row of its own; otherwise the
    // suffix is cut off and the base name's icon comes from the filled set.
    if (it == table().constEnd() && name.endsWith(kFillSuffix)) {
        it = table().constFind(name.left(name.size() - kFillSuffix.size()));
        filled = true;
    }
    if (it == table().constEnd())
        return std::nullopt;
    const QString &icon = it.value();
    // The path is made only from the table's own icon name.
    const QString path = filled ? QStringLiteral(":/Inkbay/Symbols/fill/%1-fill.svg").arg(icon)
                                : QStringLiteral(":/Inkbay/Symbols/regular/%1.svg").arg(icon);
    return SymbolFile{icon, filled, path};
}

bool isKnown(const QString &name) { return lookup(name).has_value(); }

QString fallbackResourcePath() { return QStringLiteral(":/Inkbay/Symbols/regular/circle-dashed.svg"); }

QStringList tableNames()
{
    QStringList names;
    for (const Row &row : kTable)
        names.append(QString::fromLatin1(row.symbol));
    return names;
}

QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio, Weight weight)
{
    static QCache<QString, QPixmap> cache(512);
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(name).arg(size).arg(colour.rgba(), 0, 16).arg(ratio).arg(int(weight));
    if (QPixmap *hit = cache.object(key))
        return *hit;
    const auto file = lookup(name);
    // A size of 16 at a ratio of 1.5 makes 24 device pixels; the minimum of 1 keeps a size of zero
    // from giving a null image.
    const int pixels = std::max(1, int(std::lround(size * ratio)));
    QPixmap result = QPixmap::fromImage(render(file ? file->resourcePath : fallbackResourcePath(), pixels, colour, weight));
    result.setDevicePixelRatio(ratio);
    // Counts cache misses only, as a hit has returned above.
    ++g_renderCount;
    cache.insert(key, new QPixmap(result));
    return result;
}

QIcon icon(const QString &name, const QColor &colour)
{
    QIcon result;
    // Several sizes let QIcon choose a near one instead of scaling a single drawing far.
    for (int size : {12, 16, 20, 24, 32})
        result.addPixmap(pixmap(name, size, colour, 1.0));
    return result;
}

int renderCount() { return g_renderCount; }

}  // namespace Inkbay::SymbolCatalog
