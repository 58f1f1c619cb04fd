/*
 * Draws a horizontal slider, turns input into values and exposes the control to assistive
 * technology. Mouse, keyboard and accessibility changes all go through commit(), which clamps,
 * stores, emits valueCommitted() and then notifies accessibility; setValue() and setRange() store
 * silently. m_dragging, m_hovered, focus and the enabled state decide how the thumb looks, so code
 * that changes one of them must call updateThumb() afterwards to aim the two tweens. Geometry is
 * rebuilt from the current width and range on each use, so nothing has to be refreshed after a
 * resize.
 */
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Motion.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace Inkbay {

namespace {

// Keeps no state of its own: each answer is read from the slider when asked. Writes go through
// commit(), so a change made by a screen reader is reported like one made with the mouse.
class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(GlassValueSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    GlassValueSlider *slider() const { return static_cast<GlassValueSlider *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast picks the value-interface base explicitly. With two base classes that part lies
        // at its own address, and a void pointer to the whole object would be misread by Qt.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return slider()->title();
        // The spoken value is the label set by the owner, not the number. commit() does not touch
        // the label, so the owner has to renew it when the value changes.
        if (t == QAccessible::Value)
            return slider()->valueLabel();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Rejects variants that do not convert as well as NaN and infinity; a finite number
        // outside the range is left for commit() to clamp.
        if (ok && std::isfinite(v))
            slider()->commit(v);
    }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    QVariant minimumStepSize() const override { return GlassSliderRules::accessibilityStep(slider()->lower(), slider()->upper()); }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString &name) override
    {
        const double step = GlassSliderRules::accessibilityStep(slider()->lower(), slider()->upper());
        if (!slider()->isEnabled())
            return;
        // The sum may pass the end of the range. With a step of 0.1 in 0 to 1, increasing from
        // 0.95 asks for 1.05 and commit() stores 1.
        if (name == QAccessibleActionInterface::increaseAction())
            slider()->commit(slider()->value() + step);
        else if (name == QAccessibleActionInterface::decreaseAction())
            slider()->commit(slider()->value() - step);
    }
};

// Qt offers objects to each installed factory by class name, namespace included. A null result
// lets it try other factories or a base class.
QAccessibleInterface *sliderFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Inkbay::GlassValueSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<GlassValueSlider *>(object));
    return nullptr;
}

}  // namespace

// Both tweens start at 0, a hidden thumb at rest size. Reduce Motion is passed as a function
// rather than a value, so a later change of the setting is seen.
GlassValueSlider::GlassValueSlider(QWidget *parent)
    : QWidget(parent), m_pressProgress(*Scheduler::system(), 0, [this](double) { update(); }, [this] { return presentation().reduceMotion; }),
      m_visibility(*Scheduler::system(), 0, [this](double) { update(); }, [this] { return presentation().reduceMotion; })
{
    // A local static runs its initialiser once, so the factory is installed with the first slider
    // and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pressed thumb's shadow reaches 10 + 1 + 1.5 = 12.5 below the middle, which fits in the
    // 14 available here.
    setFixedHeight(28);
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this, [this] { update(); });
}

void GlassValueSlider::setRange(double lower, double upper)
{
    m_lower = lower;
    m_upper = upper;
    // The new bounds must be stored first. A value of 0.8 becomes 0.5 after setRange(0, 0.5), and
    // valueCommitted() is not emitted for it.
    m_value = GlassSliderRules::clamp(m_value, m_lower, m_upper);
    update();
}

void GlassValueSlider::setValue(double value)
{
    m_value = GlassSliderRules::clamp(value, m_lower, m_upper);
    update();
}

void GlassValueSlider::setTitle(const QString &title)
{
    m_title = title;
    setAccessibleName(title);
}

void GlassValueSlider::setValueLabel(const QString &label)
{
    m_valueLabel = label;
    setAccessibleDescription(label);
}

bool GlassValueSlider::commit(double value)
{
    const double clamped = GlassSliderRules::clamp(value, m_lower, m_upper);
    // Compares after clamping, so dragging on past an end reports nothing more: at 1 in a range of
    // 0 to 1, a request for 1.4 clamps to 1 and returns false.
    if (!isEnabled() || clamped == m_value)
        return false;
    // Stored before the signal, so a slot that reads value() already sees the new number.
    m_value = clamped;
    update();
    emit valueCommitted(clamped);
    QAccessibleValueChangeEvent event(this, clamped);
    QAccessible::updateAccessibility(&event);
    return true;
}

GlassSliderPresentation GlassValueSlider::presentation() const
{
    const auto prefs = AccessibilityPreferences::shared().values();
    return {GlassPainter::isDark(palette()), prefs.reduceMotion, prefs.reduceTransparency || prefs.opaqueSurfaces,
            prefs.increasedContrast};
}

bool GlassValueSlider::isThumbVisible() const { return isEnabled() && (m_hovered || m_dragging || hasFocus()); }

QSizeF GlassValueSlider::thumbSize() const
{
    // Size follows the press linearly: 18 × 14 at 0, 22 × 17 at 0.5 and 26 × 20 at 1. Reduce
    // Motion holds it at the rest size.
    const double p = presentation().reduceMotion ? 0.0 : m_pressProgress.value();
    return {18.0 + 8.0 * p, 14.0 + 6.0 * p};
}

QSize GlassValueSlider::sizeHint() const { return {160, 28}; }
QSize GlassValueSlider::minimumSizeHint() const { return {28, 28}; }

// Commits nothing and restores nothing: the last value reached during the drag stays. It also runs
// when no drag is under way, and then just aims the tweens again.
void GlassValueSlider::endDrag()
{
    m_dragging = false;
    m_grabOffset = 0;
    updateThumb();
}

void GlassValueSlider::updateThumb()
{
    m_pressProgress.animateTo(m_dragging ? 1.0 : 0.0, AppDesign::Motion::sliderPress());
    m_visibility.animateTo(isThumbVisible() ? 1.0 : 0.0, AppDesign::Motion::sliderHover());
    update();
}

void GlassValueSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const GlassSliderPresentation look = presentation();
    const GlassSliderGeometry g = geometryModel();
    const double mid = height() / 2.0;
    const GlassSliderRules::TrackColours track =
        GlassSliderRules::trackColours(look.dark, look.increasedContrast, AppDesign::Colours::backdrop(this));
    const double in = g.inset();
    painter.setPen(Qt::NoPen);
    painter.setBrush(track.empty);
    // With the inset of 14, a width of 160 gives a track of 132. A width of 20 would give -8,
    // hence the floor at 0.
    painter.drawRoundedRect(QRectF(in, mid - 2, std::max(0.0, width() - 2 * in), 4), 2, 2);
    const double fillWidth = g.fillWidth(m_value);
    if (fillWidth >= 0.01) {
        painter.setBrush(track.filled);
        painter.drawRoundedRect(QRectF(in, mid - 2, fillWidth, 4), 2, 2);
    }
    if (m_visibility.value() <= 0.0)
        return;

    // Set after the track is drawn, so that only the thumb, its shadow and its rings fade.
    painter.setOpacity(m_visibility.value());
    const QSizeF size = thumbSize();
    const QRectF thumb(g.position(m_value) - size.width() / 2, mid - size.height() / 2, size.width(), size.height());
    // Under Reduce Motion the pressed look still appears, but in one step, while thumbSize() keeps
    // the size unchanged.
    const double p = look.reduceMotion ? (m_dragging ? 1.0 : 0.0) : m_pressProgress.value();
    // Shadow, a little stronger while pressed.
    QColor shadow(0, 0, 0, int(255 * (0.16 + 0.06 * p)));
    painter.setBrush(shadow);
    // Drawn before the thumb so that it shows just around the edge: it spreads 0.5 at rest and 1.5
    // when pressed, one unit lower.
    painter.drawPath(GlassPainter::capsule(thumb.translated(0, 1).adjusted(-0.5 - p, -0.5 - p, 0.5 + p, 0.5 + p)));
    const QPainterPath capsule = GlassPainter::capsule(thumb);
    const QColor solid = look.dark ? QColor(Qt::white) : palette().color(QPalette::Base);
    const bool alwaysSolid = look.opaque || look.increasedContrast;
    // The glass underneath shows only while pressed (no live blur: a translucent fill stands in).
    GlassPainter::paint(painter, capsule, GlassPainter::look({false, look.opaque, look.increasedContrast}, false), palette());
    QColor top = solid;
    // This cover lies over the glass. At rest its alpha is 1 and hides the glass; as the press
    // nears 1 it fades away, unless the settings ask for a solid thumb.
    top.setAlphaF(float(alwaysSolid ? 1.0 : 1.0 - p));
    painter.fillPath(capsule, top);
    QLinearGradient rim(thumb.topLeft(), thumb.bottomLeft());
    rim.setColorAt(0, QColor(255, 255, 255, int(255 * (m_dragging ? 0.88 : 0.4))));
    rim.setColorAt(1, look.dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31));
    // The inset is half of the 0.75 pen, which keeps the whole stroke inside the thumb. The focus
    // ring below does the same with 1 for a pen of 2.
    painter.strokePath(GlassPainter::capsule(thumb.adjusted(0.375, 0.375, -0.375, -0.375)), QPen(QBrush(rim), 0.75));
    if (hasFocus())
        painter.strokePath(GlassPainter::capsule(thumb.adjusted(1, 1, -1, -1)), QPen(AppDesign::Colours::accent(palette()), 2));
}

void GlassValueSlider::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const double x = event->position().x();
    const GlassSliderGeometry g = geometryModel();
    // Measured before commit() moves the thumb. Later moves subtract the same offset, so the thumb
    // keeps its distance from the pointer.
    m_grabOffset = GlassSliderRules::grabOffset(x, g.position(m_value));
    // Set before commit(), so a slot of valueCommitted() finds isDragging() true from the first
    // change on.
    m_dragging = true;
    updateThumb();
    commit(g.value(x - m_grabOffset));
}

void GlassValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Once Escape, focus loss or deactivation has cleared m_dragging, movement with the button
    // still down changes nothing until the next press.
    if (isEnabled() && m_dragging)
        commit(geometryModel().value(event->position().x() - m_grabOffset));
}

void GlassValueSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // The last position is committed before endDrag(), which clears the grab offset this line
    // needs.
    if (isEnabled() && m_dragging)
        commit(geometryModel().value(event->position().x() - m_grabOffset));
    endDrag();
}

void GlassValueSlider::keyPressEvent(QKeyEvent *event)
{
    const auto result = GlassSliderRules::key(event->key(), event->modifiers(), m_value, m_lower, m_upper);
    switch (result.action) {
    case GlassSliderRules::KeyAction::focusNext:
        focusNextPrevChild(true);
        return;
    case GlassSliderRules::KeyAction::focusPrevious:
        focusNextPrevChild(false);
        return;
    case GlassSliderRules::KeyAction::endDrag:
        endDrag();
        event->ignore();  // Escape goes on to whoever closes the popover or dialog
        return;
    case GlassSliderRules::KeyAction::commit:
        // The result is ignored on purpose of the flow: the key counts as handled even at the end
        // of the range, where the value cannot move.
        commit(result.value);
        return;
    case GlassSliderRules::KeyAction::none:
        QWidget::keyPressEvent(event);
        return;
    }
}

void GlassValueSlider::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    updateThumb();
}

void GlassValueSlider::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A drag does not outlast focus, so this ends it instead of just updating the thumb.
    endDrag();
}

void GlassValueSlider::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    updateThumb();
}

void GlassValueSlider::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    updateThumb();
}

void GlassValueSlider::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // The drag is cleared before clearFocus(), whose focus-out handler runs updateThumb().
            // m_hovered is kept, so the thumb can return when the slider is enabled again.
            m_dragging = false;
            m_grabOffset = 0;
            clearFocus();
        }
        updateThumb();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

bool GlassValueSlider::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // The window stopped being the active one: a drag cannot go on, and the pointer is elsewhere.
        m_dragging = false;
        m_grabOffset = 0;
        m_hovered = false;
        updateThumb();
    }
    // ParentChange reaches the widget whose own parent changed. When an ancestor moves to another
    // window, the next Show is what notices it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // A new window: forget the pointer and any drag, and watch the window for deactivation.
        if (window() != m_watchedWindow) {
            m_dragging = false;
            m_grabOffset = 0;
            m_hovered = false;
            watchWindow();
            updateThumb();
        }
    }
    return QWidget::event(event);
}

void GlassValueSlider::watchWindow()
{
    // The old filter has to go before the pointer is overwritten. The QPointer is null if that
    // window was destroyed meanwhile.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window();
    // A slider that is itself the window gets the deactivation in event(), so it needs no filter.
    if (m_watchedWindow && m_watchedWindow != this)
        m_watchedWindow->installEventFilter(this);
}

bool GlassValueSlider::eventFilter(QObject *watched, QEvent *event)
{
    // Repeats the reset in event(); running both leaves the same state. The event is not consumed,
    // so the window still handles it.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowDeactivate) {
        m_dragging = false;
        m_grabOffset = 0;
        m_hovered = false;
        updateThumb();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Inkbay
