#include "Inkbay/Library/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <array>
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

quint32 bigEndian32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The checksum every PNG chunk ends with (CRC-32 over its type and data).
quint32 pngChunkCrc(const uchar *typeAndData, qsizetype length)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ typeAndData[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The size of a PNG laid out the way this program and most others write one: an intact header
// chunk, at most a pixel density chunk, then the image data. The PNG reader reads just as far
// before it knows the size, and takes such a file without complaint; anything else (other chunks,
// damage, a palette, sides or a data chunk of unusual size) is left to the reader, which decides.
// Photos are met several times at every opening, and the reader costs a hundred times as much.
std::optional<QSize> plainPngSize(const QByteArray &bytes)
{
    constexpr qsizetype signature = 8;
    constexpr qsizetype header = 13;
    constexpr qsizetype density = 9;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    // The chunk at `at`, of the type and length asked (any length when `length` is negative), whole
    // and with its checksum right: its data's length, else -1.
    const auto chunk = [&](qsizetype at, const char *type, qsizetype length) -> qsizetype {
        if (at + 8 > size || std::memcmp(data + at + 4, type, 4) != 0)
            return -1;
        const qsizetype declared = bigEndian32(data + at);
        if (length >= 0 ? declared != length : declared > (qsizetype(1) << 20))
            return -1;
        return declared;
    };
    const auto intact = [&](qsizetype at, qsizetype length) {
        return at + 12 + length <= size && pngChunkCrc(data + at + 4, length + 4) == bigEndian32(data + at + 8 + length);
    };
    if (!opensAsPng(bytes) || chunk(signature, "IHDR", header) < 0 || !intact(signature, header))
        return std::nullopt;
    const uchar *fields = data + signature + 8;
    const quint32 width = bigEndian32(fields);
    const quint32 height = bigEndian32(fields + 4);
    const int depth = fields[8];
    const int colour = fields[9];
    const bool depthFits = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
        || ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
    if (width < 1 || height < 1 || width > 32767 || height > 32767 || !depthFits || fields[10] != 0 || fields[11] != 0 || fields[12] > 1)
        return std::nullopt;
    qsizetype at = signature + 12 + header;
    if (chunk(at, "pHYs", density) >= 0) {
        if (!intact(at, density))
            return std::nullopt;
        at += 12 + density;
    }
    if (chunk(at, "IDAT", -1) < 0)
        return std::nullopt;
    return QSize(int(width), int(height));
}

// One reader both recognises the bytes and reads their header.
HeaderMemo::Header readHeader(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (const auto size = plainPngSize(bytes))
        return {true, size};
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
