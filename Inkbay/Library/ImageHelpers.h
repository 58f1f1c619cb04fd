#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace Inkbay::ImageHelpers {

// Bounds every image from outside must meet before a single pixel is decoded. An image that
// declares a larger size (a few hundred bytes of PNG can claim billions of pixels) is refused.
struct DecodeLimits {
    int maximumSide = 32768;                         // pixels, either dimension
    qint64 maximumPixels = qint64(100) * 1000 * 1000; // width × height as declared
    int allocationLimitMegabytes = 512;               // what the decoder may allocate for one image
};

// Whether the bytes are an image a reader recognises. Reads the header only.
bool isImage(const QByteArray &bytes);

// The size the image declares in its header, before any orientation is applied; none when the
// bytes are not a readable image or declare no size.
std::optional<QSize> declaredSize(const QByteArray &bytes);

// While one lives, what isImage and declaredSize read of bytes on its thread is kept, so a pass that
// meets the same photo several times reads its header once. Bytes are known again by where they are
// held, not by their contents: the memo keeps a copy of each, so that place cannot be given to other
// bytes while it lives. Memos may nest; the innermost serves.
class HeaderMemo {
public:
    HeaderMemo();
    ~HeaderMemo();
    HeaderMemo(const HeaderMemo &) = delete;
    HeaderMemo &operator=(const HeaderMemo &) = delete;

    struct Header {
        bool readable = false;
        std::optional<QSize> size;
    };
    // The memo serving this thread, if any.
    static HeaderMemo *current();
    const Header &header(const QByteArray &bytes);

private:
    HeaderMemo *m_outer;
    struct Entry {
        QByteArray bytes;
        Header header;
    };
    QHash<const char *, Entry> m_entries;
};

// The first image of the bytes, scaled down (never up) so its longest side is at most
// `maximumPixelSize`, with the orientation stored in the image applied. None when the bytes are
// not an image, exceed the limits or fail to decode.
std::optional<QImage> thumbnail(const QByteArray &bytes, int maximumPixelSize, const DecodeLimits &limits = {});

// The whole first image with its orientation applied, under the same limits.
std::optional<QImage> decode(const QByteArray &bytes, const DecodeLimits &limits = {});

// Opaque when the pixel format carries no alpha at all.
bool isOpaque(const QImage &image);

// One image encoded in memory; none when the writer fails. `quality` is 0…1.
std::optional<QByteArray> jpegData(const QImage &image, double quality);
std::optional<QByteArray> pngData(const QImage &image);

}  // namespace Inkbay::ImageHelpers
