/*
 * Makes the attributes, image bytes and attributed text that the export tests use as input. The
 * attribute functions start from body() and change what their style needs, so a changed body
 * carries over to them. Images are filled with one colour and encoded in memory, so no fixture
 * files are needed. The Builder then joins styled text and attachments in the order of the calls.
 */
#include "NoteContent.h"

#include <QBuffer>
#include <QImage>

namespace ExportTest {

using namespace Inkbay::RichText;

Attributes body()
{
    Attributes a;
    // The heading tests measure sizes against these 15 points, so changing the size here shifts
    // the heading levels they expect.
    a.font = Font::system(15);
    a.foregroundColor = Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.847);
    return a;
}

Attributes bold()
{
    Attributes a = body();
    a.font = Font::system(15, Font::Bold);
    return a;
}

Attributes italic()
{
    Attributes a = body();
    // The weight is given because the italic flag comes after it.
    a.font = Font::system(15, Font::Regular, true);
    return a;
}

Attributes boldItalic()
{
    Attributes a = body();
    a.font = Font::system(15, Font::Bold, true);
    return a;
}

Attributes underlined()
{
    Attributes a = body();
    a.underlineStyle = LineStyle::Single;
    return a;
}

Attributes linked(const QString &destination)
{
    Attributes a = body();
    a.link = destination;
    return a;
}

Attributes heading(double pointSize)
{
    Attributes a = body();
    a.font = Font::system(pointSize, Font::Bold);
    return a;
}

Attributes sized(double pointSize)
{
    Attributes a = body();
    a.font = Font::system(pointSize);
    return a;
}

Attributes code()
{
    Attributes a = body();
    // With alpha 0 the colour is invisible; its components alone mark the text as code, so they
    // must stay close to these values to be recognised.
    a.backgroundColor = Color::genericRgb(0.137, 0.291, 0.719, 0);
    return a;
}

AttributedString imageAttachment(const QString &imageId, const QByteArray &displayCopy, QSizeF bounds)
{
    Attachment attachment;
    // The exporter reads the identifier back from this name, and it is the key into the map of
    // originals. The name ends in ".png" whatever format the bytes have.
    attachment.fileName = QStringLiteral("quillnest-image-%1.png").arg(imageId);
    attachment.contents = displayCopy;
    // Without an explicit size this is Qt's invalid size of -1 by -1, which differs from a real
    // display size.
    attachment.bounds = QRectF(QPointF(0, 0), bounds);
    return AttributedString::fromAttachment(attachment, body());
}

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    // The buffer writes straight into the array, so the bytes are ready once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it makes the encoded bytes repeatable.
    image.fill(color);
    return image;
}

}  // namespace

QByteArray pngImage(int width, int height, Qt::GlobalColor color)
{
    return encoded(filled(width, height, color), "PNG");
}

QByteArray jpegImage(int width, int height)
{
    return encoded(filled(width, height, Qt::blue), "JPG");
}

QByteArray tiffImage(int width, int height)
{
    // TIFF support comes from the Qt Image Formats add-on, which the tests need installed.
    return encoded(filled(width, height, Qt::green), "TIFF");
}

QByteArray gifImage()
{
    // Qt reads GIF but has no writer for it, so the file is spelled out.
    static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF,
                                          0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
                                          0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end.
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

Builder &Builder::add(const QString &text, const Attributes &attributes)
{
    // Returns the builder itself, so calls can be chained up to build(), which hands out a copy.
    m_text.append(text, attributes);
    return *this;
}

Builder &Builder::add(const AttributedString &text)
{
    m_text.append(text);
    return *this;
}

}  // namespace ExportTest
