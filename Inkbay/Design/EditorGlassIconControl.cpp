#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControlRules.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QPainter>
#include <QPointer>

namespace Inkbay {

EditorGlassIconControl::EditorGlassIconControl(std::shared_ptr<Scheduler> scheduler, QWidget *parent)
    : QAbstractButton(parent), m_scheduler(std::move(scheduler)), m_tint(0, [this] { update(); })
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);  // not the text view's I-beam
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPress)
            onPress();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { refresh(); });
    connect(this, &QAbstractButton::released, this, [this] { refresh(); });
}

EditorGlassIconControl::~EditorGlassIconControl() { m_confirmationEnd.cancel(); }

bool EditorGlassIconControl::configure(const QString &symbol, const QString &label, bool dark)
{
    if (symbol == m_symbol && label == m_label && dark == m_dark)
        return false;
    m_symbol = symbol;
    m_label = label;
    m_dark = dark;
    refresh();
    return true;
}

void EditorGlassIconControl::showConfirmation()
{
    m_confirmationEnd.cancel();
    m_confirming = true;
    refresh();
    QPointer<EditorGlassIconControl> self(this);
    m_confirmationEnd = m_scheduler->after(1000, [self] {
        if (!self)
            return;
        self->m_confirming = false;
        self->refresh();
    });
}

QString EditorGlassIconControl::shownSymbol() const { return m_confirming ? QStringLiteral("checkmark") : m_symbol; }
QString EditorGlassIconControl::shownLabel() const { return m_confirming ? QStringLiteral("Code copied") : m_label; }

void EditorGlassIconControl::refresh()
{
    setToolTip(shownLabel());
    setAccessibleName(shownLabel());
    const auto tint = PopupControlRules::iconTint(m_hovered, isDown(), m_confirming);
    m_tint.animateToRespectingMotion(tint.opacity, AppDesign::Motion::feedback());
    ++m_surfaceUpdates;
    update();
}

void EditorGlassIconControl::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    refresh();
}

void EditorGlassIconControl::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    refresh();
}

bool EditorGlassIconControl::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void EditorGlassIconControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The control draws in the editor's appearance, whatever the application's palette is.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_dark ? QColor(44, 44, 46) : QColor(246, 246, 246));
    palette.setColor(QPalette::WindowText, m_dark ? QColor(Qt::white) : QColor(Qt::black));
    const QPainterPath circle = GlassPainter::circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(painter, circle, GlassPainter::look(GlassEnvironment::current(), false), palette);
    const auto tint = PopupControlRules::iconTint(m_hovered, isDown(), m_confirming);
    GlassPainter::paintTint(painter, circle, tint.accent ? AppDesign::Colours::accent(palette) : palette.color(QPalette::WindowText),
                            m_tint.value());
    const int size = 11;
    const QPixmap symbol = SymbolCatalog::pixmap(shownSymbol(), size, palette.color(QPalette::WindowText), devicePixelRatioF());
    painter.drawPixmap(QPointF(width() / 2.0 - size / 2.0, height() / 2.0 - size / 2.0), symbol);
}

}  // namespace Inkbay
