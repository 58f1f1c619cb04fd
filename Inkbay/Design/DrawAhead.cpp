#include "Inkbay/Design/DrawAhead.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Inkbay {

namespace {

xcb_connection_t *connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The bits each pixel of a `depth` image takes on the server, or 0 when it has no such depth.
int bitsPerPixel(xcb_connection_t *c, uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    return 0;
}

}  // namespace

DrawAhead::DrawAhead(QWidget *window) : QObject(window), m_window(window) {}

void DrawAhead::beforeMap(const QShowEvent *event)
{
    if (event->spontaneous() || !onXWayland())
        return;
    m_drawing = true;
    const QImage look = m_window->grab().toImage();
    m_drawing = false;
    setBackground(m_window, look);
    m_lookAhead = true;
    if (QWindow *handle = m_window->windowHandle())
        handle->installEventFilter(this);
}

bool DrawAhead::eventFilter(QObject *watched, QEvent *event)
{
    // Exposed, the window shows what the server drew at the map and gets our drawing now; a later
    // resize would only repeat the outdated look over the new area.
    if (event->type() == QEvent::Expose && watched == m_window->windowHandle() && std::exchange(m_lookAhead, false))
        clearBackground(m_window);
    return QObject::eventFilter(watched, event);
}

bool DrawAhead::onXWayland()
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // Newer servers say so by an extension of that name; every one names its outputs "XWAYLAND<n>". The
    // environment is no proof: it may name a compositor that another display runs in.
    static const bool xwayland = [c] {
        static constexpr char name[] = "XWAYLAND";
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
        const bool present = reply && reply->present;
        free(reply);
        const QList<QScreen *> screens = QGuiApplication::screens();
        return present || std::any_of(screens.begin(), screens.end(), [](const QScreen *screen) {
                   return screen->name().startsWith(QLatin1String(name));
               });
    }();
    return xwayland;
}

void DrawAhead::setBackground(QWidget *window, const QImage &picture)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created) || picture.isNull())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry)
        return;
    const uint8_t depth = geometry->depth;
    free(geometry);
    // A QImage of 32-bit pixels is the server's own layout for a 24- or 32-bit window where the server
    // orders bytes as this machine does.
    const bool serverLittleEndian = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if ((depth != 24 && depth != 32) || bitsPerPixel(c, depth) != 32 || serverLittleEndian != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN))
        return;
    const QImage image = picture.convertToFormat(depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // Rows are placed at 16-bit signed offsets.
    if (image.width() > 0x7fff || image.height() > 0x7fff)
        return;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, id, uint16_t(image.width()), uint16_t(image.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // In bands of rows that each fit one request.
    const qsizetype rowBytes = image.bytesPerLine();
    const qsizetype requestBytes = qsizetype(xcb_get_maximum_request_length(c)) * 4 - qsizetype(sizeof(xcb_put_image_request_t));
    const int bandRows = int(std::max<qsizetype>(1, requestBytes / rowBytes));
    for (int row = 0; row < image.height(); row += bandRows) {
        const int rows = std::min(bandRows, image.height() - row);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()), uint16_t(rows), 0, int16_t(row), 0, depth,
                      uint32_t(rowBytes * rows), image.constScanLine(row));
    }
    xcb_free_gc(c, gc);
    const uint32_t background = pixmap;
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &background);
    // The window holds the pixmap for as long as it is its background.
    xcb_free_pixmap(c, pixmap);
}

void DrawAhead::clearBackground(QWidget *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c, xcb_window_t(window->winId()), XCB_CW_BACK_PIXMAP, &none);
}

}  // namespace Inkbay
