#include "Inkbay/Library/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>
#include <cstring>

namespace Inkbay::ImageHelpers {

namespace {

// A reader over the bytes; nothing is decoded until asked for. Given a format, the reader goes
// straight to it instead of asking every reader in turn whether it knows the bytes.
struct ByteReader {
    QBuffer buffer;
    QImageReader reader;

    explicit ByteReader(const QByteArray &bytes, const QByteArray &format = QByteArray())
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        if (!format.isEmpty())
            reader.setFormat(format);
    }
};

// Every PNG opens with its signature and then the header chunk ("IHDR", 13 bytes long).
constexpr char pngOpening[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
constexpr qsizetype pngOpeningLength = sizeof(pngOpening) - 1;

// Whether the bytes are for the PNG reader alone. Asked about the bytes, the readers that are
// plugins answer before the PNG reader, which takes any bytes with its signature. None of the
// plugins we install claims bytes that open like this: each looks for a magic or header fields of
// its own that these 16 bytes do not hold, or (SVG) for a "<" among them. A plugin added to the
// system could, so the check stands only while a PNG found by content is read as one.
bool opensAsPng(const QByteArray &bytes)
{
    if (bytes.size() < pngOpeningLength || std::memcmp(bytes.constData(), pngOpening, size_t(pngOpeningLength)) != 0)
        return false;
    static const bool readByPngReader = [] {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::transparent);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "png").write(pixel))
            return false;
        return ByteReader(png).reader.format() == "png";
    }();
    return readByPngReader;
}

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

namespace {
thread_local HeaderMemo *currentMemo = nullptr;

// One reader both recognises the bytes and reads their header.
HeaderMemo::Header readHeader(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    ByteReader source(bytes, opensAsPng(bytes) ? QByteArrayLiteral("png") : QByteArray());
    if (!source.reader.canRead())
        return {};
    const QSize size = source.reader.size();
    return {true, size.isValid() ? std::optional<QSize>(size) : std::nullopt};
}
}  // namespace

HeaderMemo::HeaderMemo() : m_outer(currentMemo)
{
    currentMemo = this;
}

HeaderMemo::~HeaderMemo()
{
    currentMemo = m_outer;
}

HeaderMemo *HeaderMemo::current()
{
    return currentMemo;
}

const HeaderMemo::Header &HeaderMemo::header(const QByteArray &bytes)
{
    auto known = m_entries.find(bytes.constData());
    if (known == m_entries.end() || known->bytes.size() != bytes.size())
        known = m_entries.insert(bytes.constData(), Entry{bytes, readHeader(bytes)});
    return known->header;
}

bool isImage(const QByteArray &bytes)
{
    // The PNG reader can read whatever carries its signature.
    if (opensAsPng(bytes))
        return true;
    if (HeaderMemo *memo = HeaderMemo::current())
        return memo->header(bytes).readable;
    return !bytes.isEmpty() && ByteReader(bytes).reader.canRead();
}

std::optional<QSize> declaredSize(const QByteArray &bytes)
{
    if (HeaderMemo *memo = HeaderMemo::current())
        return memo->header(bytes).size;
    return readHeader(bytes).size;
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
