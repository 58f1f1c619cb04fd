#pragma once

#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

namespace ImageTest {

// A photo-like opaque image: gradients and a few shapes, so JPEG has something to compress.
inline QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255) / width, (y * 255) / height, ((x + y) * 7) & 0xff);
    }
    return image;
}

inline QImage transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(200, 30, 30));
    painter.drawEllipse(0, 0, width - 1, height - 1);
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A small real JPEG whose frame header is rewritten to claim the given size: decoding it fully
// would need gigabytes.
inline QByteArray jpegClaimingSize(quint16 width, quint16 height)
{
    QByteArray bytes = encoded(photo(16, 16), "jpeg", 80);
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = quint8(bytes[i + 1]);
        if (quint8(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            qToBigEndian<quint16>(height, bytes.data() + i + 5);
            qToBigEndian<quint16>(width, bytes.data() + i + 7);
            break;
        }
    }
    return bytes;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small real PNG whose header (with a valid checksum) claims the given size.
inline QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray bytes = encoded(photo(16, 16), "png");
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type and data.
    qToBigEndian<quint32>(width, bytes.data() + 16);
    qToBigEndian<quint32>(height, bytes.data() + 20);
    qToBigEndian<quint32>(crc32(bytes.mid(12, 4 + 13)), bytes.data() + 29);
    return bytes;
}

inline Inkbay::RichText::AttributedString withImages(const QString &before, const QList<Inkbay::RichText::Attachment> &images,
                                                     const QString &after = QString())
{
    using namespace Inkbay::RichText;
    AttributedString text(before);
    for (const Attachment &image : images)
        text.append(AttributedString::fromAttachment(image));
    if (!after.isEmpty())
        text.append(AttributedString(after));
    return text;
}

inline Inkbay::RichText::Attachment attachment(const QString &name, const QByteArray &bytes)
{
    Inkbay::RichText::Attachment a;
    a.fileName = name;
    a.contents = bytes;
    return a;
}

}  // namespace ImageTest
