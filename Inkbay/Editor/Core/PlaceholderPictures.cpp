/*
 * Draws the picture for a paste or an import placeholder when a document asks for a resource. Only
 * image requests with the inkbay-attachment scheme and a file name starting with one of the two
 * prefixes get one; other requests get an empty variant.
 */
#include "Inkbay/Editor/Core/PlaceholderPictures.h"

#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/PastedContent.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>

namespace Inkbay::PlaceholderPictures {

QVariant resource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("inkbay-attachment"))
        return {};
    const QString fileName = QUrl::fromPercentEncoding(name.path().toUtf8());
    const bool pasting = fileName.startsWith(PastedContent::placeholderPrefix);
    if (!pasting && !fileName.startsWith(EditorImages::importingPrefix))
        return {};
    // At ratio 2 these 56 by 44 pixels measure 28 by 22 in painter units, so the 22 wide symbol
    // drawn at x 3 keeps 3 clear on both sides.
    QImage image(28 * 2, 22 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor tint = QGuiApplication::palette().color(QPalette::PlaceholderText);
    painter.drawPixmap(QRectF(3, 0, 22, 22), SymbolCatalog::pixmap(pasting ? QStringLiteral("doc.on.clipboard") : QStringLiteral("photo"), 22, tint, 2), QRectF());
    painter.end();
    return image;
}

}  // namespace Inkbay::PlaceholderPictures
