#include "Inkbay/App/PanelSurfaces.h"

#include "Inkbay/App/X11Support.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/WindowTranslucency.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <utility>

namespace Inkbay {

void PanelBackdrop::paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal alpha, const QPalette &palette)
{
    GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    // The glass style setting thins the fill; the outline of a rounded panel stays.
    look.fillAlpha *= alpha;
    if (cornerRadius <= 0)
        look.outlineOpacity = 0;
    QPainterPath shape;
    if (cornerRadius > 0)
        shape = GlassPainter::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    else
        shape.addRect(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    GlassPainter::paint(painter, shape, look, palette);
    painter.restore();
}

void PanelBackdrop::paint(GlassLayer &layer, QPainter &painter, const QWidget &surface, qreal cornerRadius, qreal alpha)
{
    const QPalette &palette = surface.palette();
    const GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    const QVariantList signature{int(look.rendition), look.fillAlpha, look.outlineOpacity, cornerRadius, alpha,
                                 palette.color(QPalette::Window), palette.color(QPalette::WindowText)};
    layer.paint(painter, surface.size(), surface.devicePixelRatioF(), signature,
                [&](QPainter &p) { paint(p, surface.rect(), cornerRadius, alpha, palette); });
}

namespace {

Qt::CursorShape cursorFor(ResizeEdges edges)
{
    const bool horizontal = edges & (ResizeEdge::left | ResizeEdge::right);
    const bool vertical = edges & (ResizeEdge::top | ResizeEdge::bottom);
    if (horizontal && vertical) {
        const bool fallingDiagonal = (edges & ResizeEdge::left && edges & ResizeEdge::top) ||
                                     (edges & ResizeEdge::right && edges & ResizeEdge::bottom);
        return fallingDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

// An invisible strip or square over the content that claims presses in one resize zone.
class ResizeZoneWidget final : public QWidget {
public:
    ResizeZoneWidget(ResizeEdges edges, WindowSurface *surface) : QWidget(surface), m_edges(edges), m_surface(surface)
    {
        setCursor(cursorFor(edges));
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("resizeZone%1").arg(int(edges)));
    }
    ResizeEdges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_surface->beginPress(m_edges, event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_surface->dragTo(event->globalPosition().toPoint()); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_surface->releaseReached(event->globalPosition().toPoint()); }

private:
    ResizeEdges m_edges;
    WindowSurface *m_surface;
};

}  // namespace

WindowSurface::WindowSurface(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("windowSurface"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setParent(this);
    for (const auto &zone : ResizeZones::zones(QSize(100, 100)))
        m_zoneWidgets.append(new ResizeZoneWidget(zone.edges, this));
    layoutZones();
}

void WindowSurface::setBackdropAlpha(qreal alpha)
{
    if (qFuzzyCompare(alpha, m_backdropAlpha))
        return;
    m_backdropAlpha = alpha;
    declareBackdrop();
    update();
}

void WindowSurface::declareBackdrop()
{
    GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    look.fillAlpha *= m_backdropAlpha;
    const QColor behind = WindowTranslucency::available() ? palette().color(QPalette::Window) : QColor(Qt::black);
    AppDesign::Colours::setBackdrop(this, GlassPainter::surfaceOver(behind, look, palette()));
}

void WindowSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    declareBackdrop();
}

void WindowSurface::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        declareBackdrop();
}

void WindowSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelBackdrop::paint(m_backdrop, painter, *this, cornerRadius, m_backdropAlpha);
}

void WindowSurface::resizeEvent(QResizeEvent *)
{
    layoutZones();
}

void WindowSurface::layoutZones()
{
    m_content->setGeometry(rect());
    const auto zones = ResizeZones::zones(size());
    for (int i = 0; i < zones.size() && i < m_zoneWidgets.size(); ++i) {
        m_zoneWidgets[i]->setGeometry(zones[i].rect);
        m_zoneWidgets[i]->raise();
    }
}

void WindowSurface::beginPress(ResizeEdges edges, const QPoint &globalPosition)
{
    m_pressed = true;
    m_edges = edges;
    m_initialFrame = window()->geometry();
    m_initialPointer = globalPosition;
    m_resizing = bool(edges);
    if (m_resizing && m_onEdgePressed)
        m_onEdgePressed();
    if (m_resizing && m_onResizeBegan)
        m_onResizeBegan();
    // The window manager's resize starts with the first move: handed a press whose button comes up
    // before the manager has taken the pointer (a click), some managers stay in their resize until the
    // next click, with the frame following the pointer.
    m_systemResizePending = edges && m_usesSystemResize;
    m_systemResizeAsked = false;
}

void WindowSurface::dragTo(const QPoint &globalPosition)
{
    if (!m_pressed || !m_edges)
        return;
    if (std::exchange(m_systemResizePending, false) && globalPosition != m_initialPointer) {
        // From where the button went down, so that the frame follows the pointer from there.
        const Qt::Edges edges = ResizeZones::qtEdges(m_edges);
        QWindow *handle = window()->windowHandle();
        m_systemResizeAsked = X11Support::available() && X11Support::startMoveResize(window(), m_initialPointer, edges);
        const bool started = m_systemResizeAsked || (!X11Support::available() && handle && handle->startSystemResize(edges));
        if (started) {
            m_askedEdges = m_edges;
            // The window manager runs the drag and keeps the release to itself.
            m_edges = {};
            endPress();
            return;
        }
    }
    const QRect frame = ResizeZones::resized(m_edges, m_initialFrame, globalPosition - m_initialPointer,
                                             window()->minimumSize());
    window()->setGeometry(frame);
}

void WindowSurface::endPress()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    m_edges = {};
    m_systemResizePending = false;
    if (std::exchange(m_resizing, false) && m_onResizeEnded)
        m_onResizeEnded();
    if (m_onPressEnded)
        m_onPressEnded();
}

void WindowSurface::releaseReached(const QPoint &globalPosition)
{
    // The window manager takes the release to itself once its resize has begun: one that reaches us
    // came before its grab, and a manager left resizing would move the frame until the next click.
    if (std::exchange(m_systemResizeAsked, false)) {
        X11Support::cancelMoveResize(window());
        // The whole drag came before the window manager could take it (the program was too busy to
        // hand it over in time): the frame goes where the user let go, as the manager would have put it.
        const auto frame = ResizeZones::releasedFrame(m_askedEdges, m_initialFrame, globalPosition - m_initialPointer,
                                                      window()->minimumSize(), QApplication::startDragDistance());
        if (frame)
            window()->setGeometry(*frame);
    }
    endPress();
}

void WindowSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press on the backdrop outside the resize zones resizes nothing and leaves the panel where it
    // is; its release still saves the frame.
    beginPress({}, event->globalPosition().toPoint());
}

void WindowSurface::mouseMoveEvent(QMouseEvent *event)
{
    dragTo(event->globalPosition().toPoint());
}

void WindowSurface::mouseReleaseEvent(QMouseEvent *)
{
    endPress();
}

ZenSurface::ZenSurface(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("zenSurface"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setParent(this);
}

void ZenSurface::setBackdropAlpha(qreal alpha)
{
    m_backdropAlpha = alpha;
    update();
}

void ZenSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PanelBackdrop::paint(m_backdrop, painter, *this, 0, m_backdropAlpha);
}

void ZenSurface::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(rect());
}

}  // namespace Inkbay
