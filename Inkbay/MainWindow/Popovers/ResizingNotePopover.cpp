/*
 * Drives a popover surface from a host flag. update stores the binding and queues the decision;
 * show builds the content, opens it at the starting size and attaches a reporter, whose
 * measurements return through reportContentSize and resize. A close comes back through the
 * surface's callbacks. Queued work must check m_alive first, as the object may be gone when its
 * turn comes.
 */
#include "Inkbay/MainWindow/Popovers/ResizingNotePopover.h"

#include <QEvent>
#include <QWidget>
#include <cmath>

namespace Inkbay::MainWindow {

ResizingNotePopover::ResizingNotePopover(QWidget *anchor, std::unique_ptr<PopoverSurface> surface,
                                         std::shared_ptr<Scheduler> scheduler, ContentFactory factory, QObject *parent)
    : QObject(parent), m_anchor(anchor), m_surface(std::move(surface)), m_scheduler(std::move(scheduler)),
      m_factory(std::move(factory))
{
    // Between the window going and its close being reported the surface is no longer shown, but the
    // host's flag is still set: a show then would open a popover that the report at once empties.
    m_surface->willClose = [this] { m_closing = true; };
    m_surface->didClose = [this] { popoverDidClose(); };
}

ResizingNotePopover::~ResizingNotePopover()
{
    // The callbacks capture this, and the surface is destroyed after this body, so a close
    // reported during its teardown must find nothing to call.
    m_surface->willShow = m_surface->didShow = m_surface->willClose = m_surface->didClose = nullptr;
}

void ResizingNotePopover::update(const PresentationBinding &presentation)
{
    m_presentation = presentation;
    QPointer<QWidget> anchor = m_anchor;
    std::weak_ptr<bool> alive = m_alive;
    // The flag is read when the turn runs, not when it is queued: set and cleared within one turn,
    // it ends closed.
    m_scheduler->nextTurn([this, alive, anchor] {
        if (!alive.lock() || !anchor)
            return;
        if (m_presentation && m_presentation->get())
            show(anchor);
        else
            m_surface->closePopover();
    });
}

void ResizingNotePopover::show(QWidget *anchor)
{
    if (m_presenting || m_closing || m_surface->isShown() || !anchor || !anchor->isVisible() || !m_presentation)
        return;
    m_presenting = true;
    QWidget *content = m_factory(*m_presentation);
    m_surface->setContent(content);
    watchContentSize(content);
    m_surface->setContentSize(initialSize);
    m_surface->openPopover(anchor, Qt::BottomEdge);
    m_presenting = false;
}

void ResizingNotePopover::reportContentSize(const QSizeF &size)
{
    // Written as a negated test so that NaN is refused too, along with the -1 by -1 of an invalid
    // size hint.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_scheduler->nextTurn([this, alive, size] {
        if (alive.lock())
            resize(size);
    });
}

void ResizingNotePopover::resize(const QSizeF &size)
{
    const QSizeF current = m_surface->contentSize();
    // A height going from 93 to 93.4 is left alone; 93 to 94 is applied.
    if (std::abs(current.height() - size.height()) > 0.5 || std::abs(current.width() - size.width()) > 0.5)
        m_surface->setContentSize(size);
}

void ResizingNotePopover::popoverDidClose()
{
    // Cleared before the flag is set, since the setter runs host code that may ask for a new
    // showing.
    m_closing = false;
    if (m_presentation)
        m_presentation->set(false);
    m_surface->setContent(nullptr);
}

void ResizingNotePopover::watchContentSize(QWidget *content)
{
    if (!content)
        return;
    // Measures the content whenever it shows or its layout changes.
    class Reporter final : public QObject {
    public:
        // A child of the content, so it goes with it; the guarded pointer covers content that
        // outlives the popover.
        Reporter(ResizingNotePopover *popover, QWidget *content) : QObject(content), m_popover(popover)
        {
            content->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (m_popover && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
                m_popover->reportContentSize(QSizeF(static_cast<QWidget *>(watched)->sizeHint()));
            return false;
        }

    private:
        QPointer<ResizingNotePopover> m_popover;
    };
    new Reporter(this, content);
}

}  // namespace Inkbay::MainWindow
