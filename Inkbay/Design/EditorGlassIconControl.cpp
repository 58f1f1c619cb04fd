/*
 * Draws and drives a round glass button whose look follows a ControlFeedback object. The
 * constructor wires two paths: a click runs onPress, and a feedback state change runs refresh(),
 * as configure() does when a value differs. refresh() renews the tooltip and accessible name and
 * asks for a repaint, and paintEvent() reads the same state, so symbol and texts change together
 * when a confirmation starts or ends.
 */
#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControlRules.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QPainter>
#include <QPointer>

namespace Inkbay {

EditorGlassIconControl::EditorGlassIconControl(std::shared_ptr<Scheduler> scheduler, QWidget *parent)
    : QAbstractButton(parent), m_scheduler(std::move(scheduler)),
      m_feedback(new ControlFeedback(
          this, 0,
          [](const ControlFeedback::State &s) { return PopupControlRules::iconTint(s.hovered, s.pressed, s.confirming).opacity; },
          AppDesign::Motion::feedback()))
{
    setCursor(Qt::ArrowCursor);  // not the text view's I-beam
    setFocusPolicy(Qt::NoFocus);
    // onPress is looked up at click time, so the owner may set or replace it after construction;
    // the test is needed because calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPress)
            onPress();
    });
    m_feedback->onStateChange = [this] { refresh(); };
}

EditorGlassIconControl::~EditorGlassIconControl() = default;

bool EditorGlassIconControl::configure(const QString &symbol, const QString &label, bool dark)
{
    if (symbol == m_symbol && label == m_label && dark == m_dark)
        return false;
    // Values that change during a confirmation are stored now but show only once the confirming
    // state ends.
    m_symbol = symbol;
    m_label = label;
    m_dark = dark;
    refresh();
    return true;
}

void EditorGlassIconControl::showConfirmation()
{
    m_feedback->confirm(*m_scheduler, 1000);
}

QString EditorGlassIconControl::shownSymbol() const { return isShowingConfirmation() ? QStringLiteral("checkmark") : m_symbol; }
QString EditorGlassIconControl::shownLabel() const { return isShowingConfirmation() ? QStringLiteral("Code copied") : m_label; }

void EditorGlassIconControl::refresh()
{
    setToolTip(shownLabel());
    setAccessibleName(shownLabel());
    m_feedback->refresh();
    // Counts refreshes, not paint events: Qt may merge several update() calls into one
    // paintEvent().
    ++m_surfaceUpdates;
    update();
}

bool EditorGlassIconControl::hitButton(const QPoint &pos) const { return rect().contains(pos); }

QPalette EditorGlassIconControl::editorPalette(QPalette base, bool dark)
{
    base.setColor(QPalette::Window, dark ? QColor(44, 44, 46) : QColor(246, 246, 246));
    base.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    return base;
}

void EditorGlassIconControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = editorPalette(this->palette(), m_dark);
    // The half-unit inset keeps the outline inside the widget: at 26 wide the circle spans 0.5 to
    // 25.5 and its centred 1-unit stroke 0 to 26.
    const QPainterPath circle = GlassPainter::circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(painter, circle, GlassPainter::look(GlassEnvironment::current(), false), palette);
    const ControlFeedback::State &state = m_feedback->state();
    const auto tint = PopupControlRules::iconTint(state.hovered, state.pressed, state.confirming);
    // The state picks the colour here, but the strength is the feedback's value(), not
    // tint.opacity, which only the constructor's callback uses.
    GlassPainter::paintTint(painter, circle, tint.accent ? AppDesign::Colours::accent(palette) : palette.color(QPalette::WindowText),
                            m_feedback->value());
    const int size = 11;
    const QPixmap symbol = SymbolCatalog::pixmap(shownSymbol(), size, palette.color(QPalette::WindowText), devicePixelRatioF());
    painter.drawPixmap(QPointF(width() / 2.0 - size / 2.0, height() / 2.0 - size / 2.0), symbol);
}

}  // namespace Inkbay
