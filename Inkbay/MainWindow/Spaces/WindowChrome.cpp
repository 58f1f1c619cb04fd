/*
 * Supplies the header's building blocks: a fading backdrop, the space title that doubles as a
 * window handle, and a round glass button. The title hands its mouse events to m_mover and decides
 * on release whether the press was a click or a drag. Its label and chevron frames serve both
 * painting and click testing, so what is drawn and what reacts stay in step.
 */
#include "Inkbay/MainWindow/Spaces/WindowChrome.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/HeaderRules.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

namespace Inkbay::MainWindow {

// ---- ProgressiveHeaderBackdrop --------------------------------------------------------------------

ProgressiveHeaderBackdrop::ProgressiveHeaderBackdrop(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("headerBackdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressiveHeaderBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor material = palette().color(QPalette::Window);
    // The given alpha is scaled by 0.18, so the stops come out at about 0.16 at the top, 0.08 just
    // below the middle and 0 at the bottom.
    auto at = [&material](double alpha) {
        QColor c = material;
        c.setAlphaF(float(0.18 * alpha));
        return c;
    };
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, at(0.9));
    fade.setColorAt(0.52, at(0.42));
    fade.setColorAt(1, at(0));
    p.fillRect(rect(), fade);
}

// ---- DraggableSpaceTitle --------------------------------------------------------------------------

namespace {
constexpr double chevronGap = 6;
constexpr double chevronWidth = 10;
constexpr double chevronHeight = 12;
}  // namespace

DraggableSpaceTitle::DraggableSpaceTitle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("spaceTitle"));
    setToolTip(QStringLiteral("Drag to move \u00B7 Click to switch spaces"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(38);
}

void DraggableSpaceTitle::setTitle(const QString &title, const QFont &font)
{
    if (title == m_title && font == m_font)
        return;
    m_title = title;
    m_font = font;
    // The spoken label depends on both the title and whether an action is set, so setOnRename has
    // to refresh it as well.
    setAccessibleName(SpaceHeaderRules::titleAccessibilityLabel(m_title, bool(m_onRename)));
    updateGeometry();
    update();
}

void DraggableSpaceTitle::setOnRename(std::function<void()> action)
{
    m_onRename = std::move(action);
    setAccessibleName(SpaceHeaderRules::titleAccessibilityLabel(m_title, bool(m_onRename)));
}

double DraggableSpaceTitle::labelWidth() const
{
    const double natural = std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_title));
    // The chevron keeps its room and the label gives way: a widget 100 wide leaves the text at
    // most 84. Below 16 the label shrinks to 0 instead of going negative.
    return std::max(0.0, std::min(natural, width() - chevronGap - chevronWidth));
}

QRectF DraggableSpaceTitle::labelFrame() const
{
    const double h = std::ceil(QFontMetricsF(m_font).height());
    return QRectF(0, (height() - h) / 2, labelWidth(), h);
}

QRectF DraggableSpaceTitle::chevronFrame() const
{
    return QRectF(labelFrame().right() + chevronGap, (height() - chevronHeight) / 2, chevronWidth, chevronHeight);
}

QSize DraggableSpaceTitle::sizeHint() const
{
    // The 16 is the chevron's gap of 6 plus its width of 10; change those constants and this
    // number must follow, or the title is cut short at its preferred size.
    return QSize(int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_title))) + 16, 38);
}

QSize DraggableSpaceTitle::minimumSizeHint() const { return QSize(40, 38); }

void DraggableSpaceTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF label = labelFrame();
    p.setFont(m_font);
    p.setPen(palette().color(QPalette::WindowText));
    // The extra half pixel keeps rounding from eliding a title that just fits.
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(m_font).elidedText(m_title, Qt::ElideRight, label.width() + 0.5));
    const QRectF chevron = chevronFrame();
    p.setOpacity(0.65);
    p.drawPixmap(QPointF(chevron.left(), chevron.center().y() - 4.5),
                 SymbolCatalog::pixmap(QStringLiteral("chevron.down"), 9, SpacesLook::secondary(palette()), devicePixelRatioF()));
}

void DraggableSpaceTitle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The local point is kept for testing against the label and chevron frames. Movement is
    // followed in global coordinates, because local ones hardly change while the window travels
    // with the pointer.
    m_pressLocal = event->position().toPoint();
    m_mover.press(this, m_pressLocal, event->globalPosition().toPoint());
}

void DraggableSpaceTitle::mouseMoveEvent(QMouseEvent *event) { m_mover.move(event->globalPosition().toPoint()); }

void DraggableSpaceTitle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_mover.isPressed())
        return;
    // Read before release ends the press, since a drag that moved the window must not also count
    // as a click.
    const bool moved = m_mover.isMoving();
    m_mover.release();
    if (!moved && SpaceHeaderRules::isTitleClick(labelFrame(), chevronFrame(), m_pressLocal, m_mover.pressPosition(),
                                                 event->globalPosition()) &&
        m_onRename)
        m_onRename();
}

void DraggableSpaceTitle::contextMenuEvent(QContextMenuEvent *event)
{
    if (!fillMenu)
        return;
    // popup returns at once, so the menu has to live on the heap and delete itself when it closes.
    // A new one is filled for each request, so its items match the current state.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("spaceTitleMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu);
    AppDesign::MenuLook::apply(menu);
    menu->popup(event->globalPos());
}

// ---- HeaderCircleButton ---------------------------------------------------------------------------

HeaderCircleButton::HeaderCircleButton(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
{
    setFixedSize(38, 38);
    setCursor(Qt::PointingHandCursor);
}

void HeaderCircleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath circle = GlassPainter::circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(p, circle, GlassPainter::look(GlassEnvironment::current(), false), palette());
    if (m_hovered)
        GlassPainter::paintTint(p, circle, palette().color(QPalette::WindowText), SpacesLook::hoverTint);
    // An offset of 12 centres the 14-point symbol in the 38-point circle: (38 - 14) / 2.
    p.drawPixmap(QPointF(12, 12), SymbolCatalog::pixmap(m_symbol, 14, palette().color(QPalette::WindowText), devicePixelRatioF()));
}

void HeaderCircleButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
        clicked();
}

void HeaderCircleButton::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void HeaderCircleButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

}  // namespace Inkbay::MainWindow
