#pragma once

// Builders for note content in the stored form, as the editor hands it to the store.

#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QString>

namespace ExportTest {

using Inkbay::RichText::AttributedString;
using Inkbay::RichText::Attributes;

Attributes body();
Attributes bold();
Attributes italic();
Attributes boldItalic();
Attributes underlined();
Attributes linked(const QString &destination);
Attributes heading(double pointSize);  // bold system font
Attributes sized(double pointSize);
Attributes code();  // body text with the code storage marker

// An image attachment named as the editor names them, holding the display copy.
AttributedString imageAttachment(const QString &imageId, const QByteArray &displayCopy, QSizeF bounds = {});

QByteArray pngImage(int width, int height, Qt::GlobalColor color = Qt::red);
QByteArray jpegImage(int width, int height);
QByteArray tiffImage(int width, int height);
QByteArray gifImage();  // 1 × 1

// Text with attributes, appended piece by piece.
class Builder {
public:
    Builder &add(const QString &text, const Attributes &attributes = body());
    Builder &add(const AttributedString &text);
    AttributedString build() const { return m_text; }

private:
    AttributedString m_text;
};

}  // namespace ExportTest
