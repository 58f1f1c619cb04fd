/*
 * Keeps a click-through ring laid over one control and fades it with the tour step. Two inputs
 * drive it: the store's step signal moves the opacity tween, and an event filter on the control
 * and its ancestors keeps geometry, stacking and visibility in line. The tween's callback repaints
 * the ring and hides it once it is clear. In window mode a new window must be adopted before the
 * position is worked out, because mapping needs a parent that is an ancestor of the control.
 */
#include "Inkbay/MainWindow/Popovers/TourSpotlight.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Library/NoteStore.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

namespace Inkbay::MainWindow {

namespace {
// What assistive technology is told of the ring: that it is not there to be seen or used.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *spotlightAccessible(const QString &className, QObject *object)
{
    // Qt hands over the full class name, namespace included, so renaming or moving the class would
    // break the match. Null leaves other objects to the next factory.
    if (className == QLatin1String("Inkbay::MainWindow::TourSpotlight") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&spotlightAccessible);
        return true;
    }();
    (void)installed;
}
}  // namespace

TourSpotlight::TourSpotlight(NoteStore &store, QWidget *control, TourSpotlightRules::Target target, QWidget *host)
    : TourSpotlight(store, control, target, host ? host : control->parentWidget(), false)
{
}

TourSpotlight *TourSpotlight::inWindow(NoteStore &store, QWidget *control, TourSpotlightRules::Target target)
{
    return new TourSpotlight(store, control, target, control->window(), true);
}

TourSpotlight::TourSpotlight(NoteStore &store, QWidget *control, TourSpotlightRules::Target target, QWidget *host,
                             bool followsWindow)
    : QWidget(host), m_store(store), m_control(control), m_target(target), m_followsWindow(followsWindow),
      m_opacity(TourSpotlightRules::ring(target, store.tourStep()).opacity, [this](double) {
          showIfLit();
          update();
      })
{
    installAccessibleFactory();
    setObjectName(QStringLiteral("tourSpotlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    watchAncestors();
    connect(&store, &NoteStore::tourStepChanged, this, &TourSpotlight::stepChanged);
    // The ring is a child of the host, not of the control, so its end has to be tied to the
    // control's here. Until the deletion runs, m_control is null.
    connect(control, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
    showIfLit();
}

// Rebuilds the watch list after taking the filter off the old chain. With control, row and window
// in line, a ring hosted by the window watches control and row; in window mode the window joins
// them.
void TourSpotlight::watchAncestors()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    // The control and every widget between it and the host move it; in the window, the window itself
    // is watched too, for the moment it is put into another one.
    for (QWidget *w = m_control; w && (w != parentWidget() || m_followsWindow); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w == parentWidget())
            break;
    }
}

void TourSpotlight::adoptWindow()
{
    if (!m_followsWindow || !m_control || m_control->window() == parentWidget())
        return;
    // Setting a parent hides the widget, so the callers go on to showIfLit.
    setParent(m_control->window());
    watchAncestors();
}

TourSpotlightRules::Ring TourSpotlight::ring() const { return TourSpotlightRules::ring(m_target, m_store.tourStep()); }

void TourSpotlight::stepChanged()
{
    m_opacity.animateTo(ring().opacity, AppDesign::Motion::standard());
    // The tween has its new target by now, so a ring fading in is shown although its value may
    // still be 0; one fading out stays until the callback sees 0.
    showIfLit();
}

// The control's visibility is asked relative to the ring's parent, so the answer holds before the
// window itself is shown.
void TourSpotlight::showIfLit()
{
    // An unlit ring is hidden rather than drawn clear: laid over the whole editor card, a shown one
    // would take part in every repaint of the text beneath it, a key's included.
    if (m_control)
        setVisible(m_control->isVisibleTo(parentWidget()) && (m_opacity.value() > 0 || m_opacity.target() > 0));
}

void TourSpotlight::follow()
{
    if (!m_control)
        return;
    const QRectF control(QPointF(m_control->mapTo(parentWidget(), QPoint(0, 0))), QSizeF(m_control->size()));
    setGeometry(TourSpotlightRules::ringRect(control).toAlignedRect());
    // The ZOrderChange this causes goes to the ring, which is not watched, so it does not loop.
    raise();
}

bool TourSpotlight::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_control)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ParentChange:
        adoptWindow();
        follow();
        showIfLit();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
        follow();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        adoptWindow();
        follow();
        showIfLit();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TourSpotlight::paintRing(QPainter &painter, const QRectF &rect, double radius, double opacity, const QColor &accent)
{
    if (opacity <= 0)
        return;
    QColor colour = accent;
    colour.setAlphaF(float(opacity));
    // The pen is centred on its path: at width 2 the path moves in by 1, and a radius of 20
    // becomes 19.
    const double inset = TourSpotlightRules::lineWidth / 2;
    QPen pen(colour, TourSpotlightRules::lineWidth);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The line lies inside the outline; its corners follow the outline's radius.
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                            std::max(0.0, radius - inset));
}

void TourSpotlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opacity comes from the tween, as the one in ring() jumps at a step change.
    paintRing(painter, QRectF(rect()), ring().radius, m_opacity.value(), TourSpotlightRules::accentColour());
}

}  // namespace Inkbay::MainWindow
