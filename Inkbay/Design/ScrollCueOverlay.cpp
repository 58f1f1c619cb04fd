/*
 * Paints a scroll position cue over a viewport without taking part in the scrolling. It is a child
 * of the viewport that lets the mouse through, follows the viewport's size by an event filter, and
 * repaints when the vertical bar's value or range changes. Each paint reads the bar afresh through
 * thumb(), and with no thumb nothing is painted.
 */
#include "Inkbay/Design/ScrollCueOverlay.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/GlassPainter.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace Inkbay::AppDesign {

ScrollCueOverlay::ScrollCueOverlay(QAbstractScrollArea *area) : QWidget(area->viewport()), m_area(area)
{
    setObjectName(QStringLiteral("scrollCue"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    area->viewport()->installEventFilter(this);
    QScrollBar *bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
    setGeometry(area->viewport()->rect());
    raise();
}

bool ScrollCueOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area->viewport()) {
        if (event->type() == QEvent::Resize)
            setGeometry(m_area->viewport()->rect());
        // Content put in later lies above a sibling made before it.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Resize)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<QRectF> ScrollCueOverlay::thumb() const
{
    const QScrollBar *bar = m_area->verticalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return std::nullopt;
    const double shown = bar->pageStep();
    // A bar's range is the distance to scroll, so a page is added to get the whole content: a
    // range of 0 to 300 with a page of 100 gives 400, and a thumb a quarter of the track long.
    const double content = bar->maximum() - bar->minimum() + shown;
    const QRectF track(width() - 2 - ScrollCue::kWidth, 4, ScrollCue::kWidth, height() - 8);
    return ScrollCue::thumb(track, shown, content, bar->value() - bar->minimum());
}

void ScrollCueOverlay::paintEvent(QPaintEvent *)
{
    const auto knob = thumb();
    if (!knob)
        return;
    const QScrollBar *bar = m_area->verticalScrollBar();
    QPainter painter(this);
    QColor surface = Colours::backdrop(this);
    surface.setAlpha(255);
    // The same colour at alpha 0, so that the fade changes in opacity and not in hue.
    QColor clear = surface;
    clear.setAlpha(0);
    const auto fade = [&](double edge, double towards) {
        // Solid at the edge, then fading into the rows.
        const double solidEnd = edge + (towards - edge) * (ScrollCue::kSolid / ScrollCue::kFade);
        QLinearGradient gradient(0, edge, 0, towards);
        gradient.setColorAt(0, surface);
        // The signs cancel, so the stop is 7 / 22, about 0.32, whether the fade runs down or up.
        gradient.setColorAt((solidEnd - edge) / (towards - edge), surface);
        gradient.setColorAt(1, clear);
        // At the bottom `towards` lies above `edge`, so the smaller of the two is the top of the
        // strip.
        painter.fillRect(QRectF(0, std::min(edge, towards), width(), ScrollCue::kFade), gradient);
    };
    if (bar->value() > bar->minimum())
        fade(0, ScrollCue::kFade);
    if (bar->value() < bar->maximum())
        fade(height(), height() - ScrollCue::kFade);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = ScrollCue::kWidth / 2;
    // The track is the knob's strip stretched to the 4 pixel margins that thumb() uses; the two
    // have to agree.
    QRectF track = *knob;
    track.setTop(4);
    track.setBottom(height() - 4);
    painter.setBrush(GlassPainter::primary(palette(), 0.08));
    painter.drawRoundedRect(track, radius, radius);
    painter.setBrush(Colours::subduedMark(this, 0.35));
    painter.drawRoundedRect(*knob, radius, radius);
}

}  // namespace Inkbay::AppDesign
