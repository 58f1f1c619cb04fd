#include "Inkbay/Library/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>

namespace Inkbay::ImageHelpers {

namespace {

// A reader over the bytes; nothing is decoded until asked for.
struct ByteReader {
    QBuffer buffer;
    QImageReader reader;

    explicit ByteReader(const QByteArray &bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
};

// Opens a reader over the bytes with the allocation limit in force and the declared size checked.
// Returns false, without decoding anything, when the image is unreadable or too large.
bool prepareReader(QImageReader &reader, const DecodeLimits &limits, QSize &size)
{
    reader.setAllocationLimit(limits.allocationLimitMegabytes);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return false;
    size = reader.size();
    // A format that cannot tell its size up front is decoded under the allocation limit alone.
    if (!size.isValid())
        return true;
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    if (size.width() > limits.maximumSide || size.height() > limits.maximumSide)
        return false;
    return qint64(size.width()) * qint64(size.height()) <= limits.maximumPixels;
}

std::optional<QImage> readImage(const QByteArray &bytes, int maximumPixelSize, const DecodeLimits &limits)
{
    if (bytes.isEmpty())
        return std::nullopt;
    ByteReader source(bytes);
    QImageReader &reader = source.reader;
    QSize size;
    if (!prepareReader(reader, limits, size))
        return std::nullopt;

    const bool scale = maximumPixelSize > 0 && size.isValid()
                       && std::max(size.width(), size.height()) > maximumPixelSize;
    if (scale && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Decoders that scale while reading (JPEG) never hold the full-size pixels.
        reader.setScaledSize(size.scaled(maximumPixelSize, maximumPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (maximumPixelSize > 0 && std::max(image.width(), image.height()) > maximumPixelSize)
        image = image.scaled(maximumPixelSize, maximumPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QByteArray> encode(const QImage &image, const char *format, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

}  // namespace

bool isImage(const QByteArray &bytes)
{
    return !bytes.isEmpty() && ByteReader(bytes).reader.canRead();
}

std::optional<QSize> declaredSize(const QByteArray &bytes)
{
    if (!isImage(bytes))
        return std::nullopt;
    const QSize size = ByteReader(bytes).reader.size();
    return size.isValid() ? std::optional<QSize>(size) : std::nullopt;
}

std::optional<QImage> thumbnail(const QByteArray &bytes, int maximumPixelSize, const DecodeLimits &limits)
{
    if (maximumPixelSize <= 0)
        return std::nullopt;
    return readImage(bytes, maximumPixelSize, limits);
}

std::optional<QImage> decode(const QByteArray &bytes, const DecodeLimits &limits)
{
    return readImage(bytes, 0, limits);
}

bool isOpaque(const QImage &image)
{
    return !image.hasAlphaChannel();
}

std::optional<QByteArray> jpegData(const QImage &image, double quality)
{
    const int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    // JPEG has no alpha; an opaque image in an alpha format is flattened first.
    const QImage source = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    return encode(source, "jpeg", q);
}

std::optional<QByteArray> pngData(const QImage &image)
{
    return encode(image, "png", -1);
}

}  // namespace Inkbay::ImageHelpers
