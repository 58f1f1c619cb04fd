#include "Inkbay/Editor/Views/ChecklistBoxObject.h"

#include "Inkbay/Editor/Core/DecorationFrames.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace Inkbay {

namespace Geometry = EditorDecorationGeometry;

int ChecklistBoxObject::objectType() { return QTextFormat::UserObject + 21; }

void ChecklistBoxObject::registerObjectType()
{
    RichText::DocumentBridge::registerAttachmentObjectType(ChecklistAttachment::displayKey, objectType());
}

ChecklistBoxObject *ChecklistBoxObject::install(QTextDocument &document, std::function<bool()> isDark)
{
    registerObjectType();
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
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintBox(*painter, cell, box.side, box.checked, m_isDark && m_isDark());
    painter->restore();
}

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
