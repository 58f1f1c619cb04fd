/*
 * Swaps the widget that fills an area and slides the old one out as a still picture. show() grabs
 * the leaving page, builds its successor and starts a tween from 0 to 1; each step goes through
 * place(), which positions the live page and the picture together. A change without a picture
 * jumps straight to 1.
 */
#include "Inkbay/MainWindow/Views/PageHost.h"

#include <QPainter>
#include <QResizeEvent>

namespace Inkbay::MainWindow {

SnapshotPicture::SnapshotPicture(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    hide();
}

void SnapshotPicture::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    // An empty picture hides the widget, and a real one goes above siblings added since.
    setVisible(!picture.isNull());
    if (!picture.isNull())
        raise();
    update();
}

void SnapshotPicture::setOffsetAndOpacity(double offset, double opacity)
{
    if (offset == m_offset && opacity == m_opacity)
        return;
    m_offset = offset;
    m_opacity = opacity;
    update();
}

void SnapshotPicture::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull() || m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the drawing is shifted, so whatever leaves the widget's rectangle is clipped.
    painter.drawPixmap(QRectF(rect()).translated(m_offset, 0), m_picture, QRectF(m_picture.rect()));
}

// m_progress is the last member: what place() uses is constructed before it and destroyed after
// it.
PageHost::PageHost(Scheduler &scheduler, Tween::ReduceMotion reduceMotion, QWidget *parent)
    : QWidget(parent), m_outgoing(new SnapshotPicture(this)), m_progress(scheduler, 1, [this](double p) { place(p); }, std::move(reduceMotion))
{
    setObjectName(QStringLiteral("pageHost"));
    m_outgoing->setObjectName(QStringLiteral("outgoingPage"));
}

bool PageHost::show(const Page &page, const std::function<QWidget *()> &build, const PageTransition &transition,
                    const std::optional<Animation> &animation)
{
    // If the builder gave no widget, or the page was deleted elsewhere, the same identity builds
    // again.
    if (m_identity == page && m_page)
        return false;
    QPixmap picture;
    if (m_page) {
        // Grabbed while the page is still shown and laid out.
        if (animation && isVisible() && !size().isEmpty())
            picture = m_page->grab();
        // The page may be the sender of what led here (a click in the list): it goes once control returns.
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    m_identity = page;
    m_page = build ? build() : nullptr;
    if (m_page) {
        m_page->setParent(this);
        m_page->setGeometry(rect());
        m_page->show();
    }
    // Stored before the tween is touched, because place() reads it.
    m_transition = transition;
    m_outgoing->setPicture(picture);
    if (picture.isNull()) {
        m_progress.set(1);
    } else {
        m_progress.set(0);
        m_progress.animateTo(1, animation);
    }
    return true;
}

void PageHost::place(double progress)
{
    const double width = this->width();
    const double side = m_transition.entersFromTrailingEdge ? 1 : -1;
    // With width 400, entry from the trailing edge and progress 0.25, the new page stands at 300
    // and the picture at -100 with opacity 0.75, so their edges meet.
    const double incoming = m_transition.moves ? (1 - progress) * side * width : 0;
    if (m_page)
        m_page->setGeometry(rect().translated(int(std::lround(incoming)), 0));
    if (progress >= 1) {
        m_outgoing->setPicture(QPixmap());
        return;
    }
    m_outgoing->setGeometry(rect());
    m_outgoing->setOffsetAndOpacity(m_transition.moves ? -progress * side * width : 0, 1 - progress);
}

void PageHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Offsets depend on the width, so they are recomputed at the present progress.
    place(m_progress.value());
}

}  // namespace Inkbay::MainWindow
