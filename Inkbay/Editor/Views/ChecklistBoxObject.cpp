/*
 * Draws checklist boxes as inline objects of a text document. install sets up the object type and
 * registers a handler with the document's layout, which then asks intrinsicSize for the room and
 * calls drawObject to paint. On a raster screen drawObject copies a cached image for each look,
 * otherwise it draws the paths directly; both ways end in paintBox, so they show the same shape.
 */
#include "Inkbay/Editor/Views/ChecklistBoxObject.h"

#include "Inkbay/Editor/Core/DecorationFrames.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

namespace Inkbay {

namespace Geometry = EditorDecorationGeometry;

// Qt keeps the types from UserObject upwards for applications. The bridge and the layout handler
// must use this same number, or the box characters find no one to draw them.
int ChecklistBoxObject::objectType() { return QTextFormat::UserObject + 21; }

void ChecklistBoxObject::registerObjectType()
{
    RichText::DocumentBridge::registerAttachmentObjectType(ChecklistAttachment::displayKey, objectType());
}

ChecklistBoxObject *ChecklistBoxObject::install(QTextDocument &document, std::function<bool()> isDark)
{
    registerObjectType();
    // The document is the handler's parent and deletes it, so the returned pointer is good only as
    // long as the document lives.
    auto *handler = new ChecklistBoxObject(std::move(isDark), &document);
    document.documentLayout()->registerHandler(objectType(), handler);
    return handler;
}

QSizeF ChecklistBoxObject::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const auto box = DecorationFrames::checklistBoxLook(format);
    // The object stands on the baseline: it reaches up to the box's top, the rest hangs below.
    return QSizeF(box.side, box.side + Geometry::checklistBaselineOffset(box.side, box.capHeight));
}

void ChecklistBoxObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format)
{
    const auto box = DecorationFrames::checklistBoxLook(format);
    const QRectF cell = DecorationFrames::checklistBoxCell(format, rect.left(), rect.bottom());
    // Without a callback the box is drawn in its light look.
    const bool dark = m_isDark && m_isDark();
    // Every key repaints every box on the page: each look is drawn once, at the screen's scale and a
    // quarter-pixel offset, and copied from then on. Anything but a screen (a printer) gets the paths.
    const QTransform device = painter->deviceTransform();
    const QPaintEngine *engine = painter->paintEngine();
    // A cached image fits one positive scale that is equal both ways. Rotation, shear, mirroring
    // or uneven scaling therefore takes the path route, as does any other paint engine.
    if (!engine || engine->type() != QPaintEngine::Raster || device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintBox(*painter, cell, box.side, box.checked, dark);
        painter->restore();
        return;
    }
    const double scale = device.m11();
    // A left edge at device x 10.37 becomes 10.25, split into whole pixel 10 and offset 0.25.
    // floor keeps the offset from 0 to 0.75 for negative positions too, so the key below holds 0
    // to 3.
    const QPointF quartered(std::round(device.map(cell.topLeft()).x() * 4) / 4, std::round(device.map(cell.topLeft()).y() * 4) / 4);
    const QPointF whole(std::floor(quartered.x()), std::floor(quartered.y()));
    const QPointF offset = quartered - whole;
    // Room for the antialiased edge of the stroke around the box.
    constexpr int margin = 2;
    // Whole thousandths make steady map keys: a side of 14 at scale 1.5 gives 14000 and 1500.
    const Look look{qRound64(box.side * 1000), qRound64(scale * 1000), box.checked, dark, int(offset.x() * 4), int(offset.y() * 4)};
    auto found = m_looks.find(look);
    if (found == m_looks.end()) {
        // Emptying the map at 64 looks bounds its memory as sizes and scales change; boxes still
        // in use are simply drawn again.
        if (m_looks.size() >= 64)
            m_looks.clear();
        // Side 14 at scale 1.5 gives 21 + 4 + 1 = 26 pixels. The last one leaves room for the
        // quarter-pixel offset.
        const int extent = int(std::ceil(box.side * scale)) + 2 * margin + 1;
        QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        picture.setRenderHint(QPainter::Antialiasing);
        // Translating before scaling keeps margin and offset in device pixels.
        picture.translate(margin + offset.x(), margin + offset.y());
        picture.scale(scale, scale);
        paintBox(picture, QRectF(QPointF(0, 0), cell.size()), box.side, box.checked, dark);
        picture.end();
        // Set only after painting, because a painter on an image with a pixel ratio would apply
        // the scale a second time.
        image.setDevicePixelRatio(scale);
        found = m_looks.emplace(look, std::move(image)).first;
    }
    // The whole pixel position is mapped back through the inverse transform, so the image lands on
    // the device's pixel grid and is not resampled.
    painter->drawImage(device.inverted().map(whole - QPointF(margin, margin)), found->second);
}

// Leaves its pen and brush set on the painter, so a caller that goes on drawing must save and
// restore around it.
void ChecklistBoxObject::paintBox(QPainter &painter, const QRectF &cell, double side, bool checked, bool dark)
{
    const Geometry::ChecklistBox box = Geometry::checklistBox(cell, side);
    QPainterPath path;
    path.addRoundedRect(box.box, box.cornerRadius, box.cornerRadius);
    if (checked) {
        painter.fillPath(path, EditorColors::drawn(EditorColors::accent(), dark));
        const auto points = Geometry::checkmarkPoints(box.box, true);
        QPen pen(Qt::white, box.tickWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points.data(), 3);
        return;
    }
    painter.fillPath(path, EditorColors::drawn(EditorColors::label(), dark, 0.035 / 0.84706));
    painter.setPen(QPen(EditorColors::drawn(EditorColors::label(), dark, 0.5 / 0.84706), 1.1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

}  // namespace Inkbay
