/*
 * Shows a widget in an arrowed glass popup beside an anchor and keeps an owner's presented flag in
 * step with it. The controller's setters record what is wanted, and one deferred applyUpdate()
 * turns that into show() or dismiss() on a PopoverSurface. PopoverWindow, the Qt popup behind that
 * interface, reports back through four callbacks, both "did" calls coming a turn later. Content
 * with a new identity waits in m_replacement until the old popover has closed, and m_generation
 * tells stale size reports apart. BoundedPopoverList is a scrolling column whose height follows
 * its rows up to a limit.
 */
#include "Inkbay/Design/Popover.h"

#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/Design/DrawAhead.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupFocusSettle.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/WindowTranslucency.h"

#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace Inkbay {

// ---- PopoverController

PopoverController::PopoverController(std::unique_ptr<PopoverSurface> surface, std::shared_ptr<Scheduler> scheduler,
                                     QObject *parent)
    : QObject(parent), m_surface(std::move(surface)), m_scheduler(std::move(scheduler))
{
    m_surface->willShow = [this] { onWillShow(); };
    m_surface->didShow = [this] { onDidShow(); };
    m_surface->willClose = [this] { onWillClose(); };
    m_surface->didClose = [this] { onDidClose(); };
}

// The surface is a member and outlives this body, so its callbacks, which capture a bare `this`,
// are cleared before it is destroyed. A queued replacement that never got a parent is deleted here
// too.
PopoverController::~PopoverController()
{
    m_pendingUpdate.cancel();
    removeEscapeMonitor();
    m_surface->willShow = m_surface->didShow = m_surface->willClose = m_surface->didClose = nullptr;
    discard(m_replacement);
}

void PopoverController::setAnchor(QWidget *anchor)
{
    m_anchor = anchor;
    scheduleUpdate();
}

void PopoverController::setPreferredEdge(Qt::Edge edge)
{
    m_edge = edge;
    scheduleUpdate();
}

void PopoverController::setContentFactory(ContentFactory factory)
{
    m_factory = std::move(factory);
    scheduleUpdate();
}

void PopoverController::setPresentationID(const QVariant &id)
{
    m_presentationID = id;
    scheduleUpdate();
}

// The flag and its signal change at once, the surface on a later turn. An update is scheduled even
// for an unchanged flag, so a repeated setPresented(true) builds the content anew.
void PopoverController::setPresented(bool presented)
{
    // Asked again while the last one is still closing: the close must not take this request back.
    m_reopenRequested = presented && m_closing;
    if (m_presented != presented) {
        m_presented = presented;
        emit presentedChanged(presented);
    }
    scheduleUpdate();
}

// Follows a close reported by the surface, so unlike setPresented() it schedules no update. The
// equality check keeps willClose and didClose from signalling the same change twice.
void PopoverController::setOwnerFlag(bool presented)
{
    if (m_presented == presented)
        return;
    m_presented = presented;
    emit presentedChanged(presented);
}

double PopoverController::maximumContentHeight(std::optional<double> screenAvailableHeight)
{
    // The result lies between 120 and 420: an available height of 1080 gives 1048, capped to 420;
    // 400 gives 368; 100 gives 68, raised to 120. Without a screen, 568 is capped to 420 as well.
    const double available = screenAvailableHeight ? std::max(*screenAvailableHeight - 32.0, 120.0) : 568.0;
    return std::min(available, 420.0);
}

QSizeF PopoverController::measuringArea(std::optional<QSizeF> screenAvailableSize)
{
    return screenAvailableSize ? *screenAvailableSize : QSizeF(1024, 600);
}

bool PopoverController::differsEnough(const QSizeF &current, const QSizeF &reported)
{
    // A difference of up to 0.5 on both sides is ignored: 200 to 200.4 leaves the window alone,
    // 200 to 201 resizes it.
    return std::abs(current.width() - reported.width()) > 0.5 || std::abs(current.height() - reported.height()) > 0.5;
}

// Setters called in the same turn share one pending update, which reads the values as they stand
// when it runs.
void PopoverController::scheduleUpdate()
{
    // The decision is made on a later turn, never inside the owner's change.
    if (m_pendingUpdate.isPending())
        return;
    QPointer<PopoverController> self(this);
    m_pendingUpdate = m_scheduler->nextTurn([self] {
        if (self)
            self->applyUpdate();
    });
}

namespace {
// The content's ideal size within its own limits.
QSizeF fittingSize(const QWidget *content)
{
    // The maximum is applied last and so wins: a hint of 300 with limits of 100 and 250 gives 250.
    return QSizeF(content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize()));
}

QScreen *screenOf(QWidget *anchor)
{
    if (anchor && anchor->window() && anchor->window()->screen())
        return anchor->window()->screen();
    return QGuiApplication::primaryScreen();
}
}  // namespace

void PopoverController::applyUpdate()
{
    if (!m_anchor)
        return;
    if (m_presented && m_factory) {
        QScreen *screen = screenOf(m_anchor);
        const double maximum =
            maximumContentHeight(screen ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt);
        QWidget *content = m_factory(maximum);
        show(m_anchor, m_edge, !AccessibilityPreferences::shared().reduceMotion(), content, m_presentationID);
    } else {
        dismiss();
    }
}

// Content with a parent is owned elsewhere, so only unparented content is deleted. The request is
// emptied either way.
void PopoverController::discard(std::optional<Request> &request)
{
    if (request && request->content && !request->content->parent())
        delete request->content;
    request.reset();
}

// Takes charge of `content` on every path: it is deleted when the anchor is unusable, queued
// during a close or a change of identity, and otherwise handed to the surface.
void PopoverController::show(QWidget *anchor, Qt::Edge edge, bool animates, QWidget *content, const QVariant &id)
{
    if (!anchor || !anchor->window() || !anchor->isVisible()) {
        delete content;
        return;
    }
    m_dismissRequested = false;
    // Between willClose and didClose an opening would be undone, since onDidClose() clears the
    // content. Only the newest request is kept: if B and then C arrive while A closes, C alone is
    // presented.
    if (m_replacing || m_closing) {
        m_replacing = true;
        discard(m_replacement);
        m_replacement = Request{anchor, edge, animates, content, id};
        return;
    }
    // A different identity closes the popover first and reopens it from onDidClose(). m_replacing
    // is set before closePopover() because PopoverWindow calls willClose from inside it, and
    // onWillClose() would otherwise lower the owner's flag. The new generation cuts off size
    // reports from the outgoing content.
    if (m_surface->isShown() && (!m_displayedID || *m_displayedID != id)) {
        m_replacing = true;
        ++m_generation;
        discard(m_replacement);
        m_replacement = Request{anchor, edge, animates, content, id};
        m_surface->setAnimates(animates);
        m_surface->closePopover();
        return;
    }
    m_surface->setAnimates(animates);
    const int g = m_generation;
    // Same identity on an open popover: only the content is replaced, keeping the generation.
    m_surface->setContent(content);
    watchContentSize(content, g);
    if (!m_surface->isShown()) {
        QScreen *screen = screenOf(anchor);
        const QSizeF area = measuringArea(screen ? std::optional<QSizeF>(screen->availableGeometry().size()) : std::nullopt);
        QSizeF fitting = content ? fittingSize(content) : QSizeF();
        fitting = fitting.boundedTo(area);
        // Null content leaves an invalid size with sides of -1, so it opens nothing, as does
        // content without area. The size is set before opening because openPopover() places the
        // window by it.
        if (fitting.width() > 0 && fitting.height() > 0) {
            m_surface->setContentSize(fitting);
            m_displayedID = id;
            m_surface->openPopover(anchor, edge);
            installEscapeMonitor();
        }
    }
}

void PopoverController::watchContentSize(QWidget *content, int generation)
{
    if (!content)
        return;
    // Reports the content's ideal size whenever its layout changes; a report carries the generation it
    // was installed under, so reports of replaced content are dropped.
    class Reporter : public QObject {
    public:
        // Parented to the content, the reporter is destroyed with it and needs no clean-up by the
        // controller.
        Reporter(PopoverController *controller, QWidget *content, int generation)
            : QObject(content), m_controller(controller), m_generation(generation)
        {
            content->installEventFilter(this);
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (m_controller && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
                auto *widget = static_cast<QWidget *>(watched);
                m_controller->resize(fittingSize(widget), m_generation);
            }
            return false;
        }

    private:
        QPointer<PopoverController> m_controller;
        int m_generation;
    };
    new Reporter(this, content, generation);
}

// Written as !(x > 0), the check refuses NaN as well as zero and negative sides. Waiting a turn
// keeps the window from being resized inside the content's own layout event; the state is tested
// only then, as a close or replacement may have come between.
void PopoverController::resize(const QSizeF &size, int generation)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    QPointer<PopoverController> self(this);
    m_scheduler->nextTurn([self, size, generation] {
        if (!self || !self->m_surface->isShown() || self->m_replacing || self->m_generation != generation)
            return;
        if (!differsEnough(self->m_surface->contentSize(), size))
            return;
        const bool animates = self->m_surface->animates();
        self->m_surface->setAnimates(false);
        self->m_surface->setContentSize(size);
        self->m_surface->setAnimates(animates);
    });
}

// m_replacing is cleared before closePopover() so that onWillClose() lowers the owner's flag and
// onDidClose() expects no replacement. m_dismissRequested stays set until the next show(), which
// lets onDidShow() close a popover that was still opening.
void PopoverController::dismiss()
{
    ++m_generation;
    removeEscapeMonitor();
    m_replacing = false;
    m_dismissRequested = true;
    discard(m_replacement);
    m_displayedID.reset();
    if (m_surface->isShown())
        m_surface->closePopover();
    else
        m_surface->setContent(nullptr);
}

void PopoverController::onWillShow() { m_opening = true; }

void PopoverController::onDidShow()
{
    m_opening = false;
    // A dismissal or a replacement arrived while the popover was opening.
    if (m_dismissRequested || m_replacing)
        m_surface->closePopover();
}

// A reopen request counts only when made between willClose and didClose, so an older one is
// forgotten here. During a replacement the owner's flag stays up, since the popover is about to
// return.
void PopoverController::onWillClose()
{
    m_closing = true;
    m_reopenRequested = false;
    if (!m_replacing)
        setOwnerFlag(false);
}

void PopoverController::onDidClose()
{
    removeEscapeMonitor();
    m_opening = false;
    m_closing = false;
    m_surface->setContent(nullptr);
    m_displayedID.reset();
    if (!m_replacing) {
        ++m_generation;
        // After a setPresented(true) during the close the flag stays up, and the update it
        // scheduled opens the popover again.
        if (!m_reopenRequested)
            setOwnerFlag(false);
        m_reopenRequested = false;
        return;
    }
    QPointer<PopoverController> self(this);
    m_scheduler->nextTurn([self] {
        if (!self || !self->m_replacing)
            return;
        auto &r = self->m_replacement;
        if (self->m_presented && r && r->anchor && r->anchor->window() && r->anchor->isVisible()) {
            Request request = *r;
            // show() queues its request while m_replacing is set, so the flag is cleared first.
            // The request is copied and reset, not discarded, because discard() could delete the
            // content about to be shown.
            self->m_replacing = false;
            self->m_replacement.reset();
            self->show(request.anchor, request.edge, request.animates, request.content, request.id);
        } else {
            self->dismiss();
            self->setOwnerFlag(false);
        }
    });
}

// True means the key was used up. The window check leaves Escape alone in other windows, whose
// keys the application-wide filter also sees.
bool PopoverController::handleKey(int key, QWidget *window)
{
    if (!m_escapeMonitor || key != Qt::Key_Escape || !m_surface->content() || window != m_surface->surfaceWindow())
        return false;
    dismiss();
    return true;
}

void PopoverController::installEscapeMonitor()
{
    if (m_escapeMonitor)
        return;
    m_escapeMonitor = true;
    qApp->installEventFilter(this);
}

void PopoverController::removeEscapeMonitor()
{
    if (!m_escapeMonitor)
        return;
    m_escapeMonitor = false;
    if (qApp)
        qApp->removeEventFilter(this);
}

bool PopoverController::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application also receives events for objects that are not widgets, such as
    // QWindow, so the type is tested before the cast.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleKey(key->key(), static_cast<QWidget *>(watched)->window()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- PopoverWindow

PopoverWindow::PopoverWindow(std::shared_ptr<Scheduler> scheduler)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_scheduler(std::move(scheduler)),
      m_surface(new PopupGlassSurface(16, this)), m_drawAhead(new DrawAhead(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("popover"));
}

PopoverWindow::~PopoverWindow() { willShow = didShow = willClose = didClose = nullptr; }

void PopoverWindow::setContent(QWidget *content) { m_surface->setContent(content); }
QWidget *PopoverWindow::content() const { return m_surface->content(); }

void PopoverWindow::setContentSize(const QSizeF &size)
{
    m_contentSize = size;
    place();
}

void PopoverWindow::openPopover(QWidget *anchor, Qt::Edge edge)
{
    m_anchor = anchor;
    m_edge = edge;
    // Its keyboard grab moves the focus from the owner, which Qt may read as the application leaving.
    PopupFocusSettle::install();
    if (willShow)
        willShow();
    m_shown = true;
    m_translucent = WindowTranslucency::available();
    m_surface->setTranslucentWindow(m_translucent);
    place();
    QWidget::show();
    auto self = QPointer<PopoverWindow>(this);
    m_scheduler->nextTurn([self] {
        if (self && self->didShow)
            self->didShow();
    });
}

// Reports nothing itself: hide() leads to hideEvent(), which a click outside also reaches, so both
// kinds of close share one path.
void PopoverWindow::closePopover()
{
    if (!m_shown)
        return;
    m_closingByRequest = true;
    QWidget::hide();
    m_closingByRequest = false;
}

void PopoverWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_drawAhead->beforeMap(event);
}

void PopoverWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system rather than from a hide() call and does not
    // count as a close. m_shown keeps one close from being reported twice.
    if (!m_shown || event->spontaneous())
        return;
    // Hidden by our own request or by the platform's popup rule (a click outside).
    if (willClose)
        willClose();
    m_shown = false;
    auto self = QPointer<PopoverWindow>(this);
    m_scheduler->nextTurn([self] {
        if (self && self->didClose)
            self->didClose();
    });
}

void PopoverWindow::place()
{
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    const QSize content = m_contentSize.toSize();
    QMargins arrow;
    if (m_edge == Qt::BottomEdge) arrow.setTop(kArrowSize);
    if (m_edge == Qt::TopEdge) arrow.setBottom(kArrowSize);
    if (m_edge == Qt::RightEdge) arrow.setLeft(kArrowSize);
    if (m_edge == Qt::LeftEdge) arrow.setRight(kArrowSize);
    // Say the content is 200 by 100, the shadow 20 on each side and the arrow 10, below the
    // anchor: the window is 240 by 150, the surface widget takes 240 by 140 from y = 10, and its
    // visible part starts at (20, 30).
    const QSize total = content.grownBy(shadow + arrow);
    resize(total);
    m_surface->setGeometry(QRect(QPoint(arrow.left(), arrow.top()), content.grownBy(shadow)));
    if (!m_anchor)
        return;
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QPoint target;
    // The surface (inside the shadow margins) starts at the anchor's edge.
    switch (m_edge) {
    case Qt::BottomEdge:
        // QRect::bottom() is the last row inside, hence the + 1. An anchor at y = 100, 30 high,
        // has bottom() 129; with a shadow of 20 the window starts at 110 and the arrow's tip, 20
        // further down, meets the anchor's edge at 130.
        target = QPoint(anchorRect.center().x() - total.width() / 2, anchorRect.bottom() + 1 - shadow.top());
        break;
    case Qt::TopEdge:
        target = QPoint(anchorRect.center().x() - total.width() / 2, anchorRect.top() - total.height() + shadow.bottom());
        break;
    case Qt::RightEdge:
        target = QPoint(anchorRect.right() + 1 - shadow.left(), anchorRect.center().y() - total.height() / 2);
        break;
    case Qt::LeftEdge:
        target = QPoint(anchorRect.left() - total.width() + shadow.right(), anchorRect.center().y() - total.height() / 2);
        break;
    }
    if (QScreen *screen = screenOf(m_anchor)) {
        const QRect available = screen->availableGeometry();
        // The bounds let the shadow hang over the screen's edge. std::clamp needs a lower bound no
        // higher than the upper one, which std::max ensures for an oversized popover: on a screen
        // from 0 to 1919, a width of 2000 with a shadow of 20 would give -61, raised to 0.
        target.setX(std::clamp(target.x(), available.left() - shadow.left(),
                               std::max(available.left(), available.right() - total.width() + shadow.right())));
        target.setY(std::clamp(target.y(), available.top() - shadow.top(),
                               std::max(available.top(), available.bottom() - total.height() + shadow.bottom())));
    }
    // The move comes before arrowShape(), which maps the anchor's centre into window coordinates
    // and so needs the final position.
    move(target);
    // Without a compositor the see-through margins would show black: the window is cut to the surface
    // and its arrow.
    QPainterPath shape = GlassPainter::roundedRect(surfaceArea(), m_surface->cornerRadius());
    shape.addPolygon(arrowShape());
    WindowTranslucency::shapeWindow(this, m_translucent, shape);
}

QRectF PopoverWindow::surfaceArea() const
{
    return QRectF(m_surface->geometry()).marginsRemoved(QMarginsF(PopupGlassSurfaceLook::shadowMargins()));
}

// The arrow: a small triangle of the surface pointing at the anchor's centre.
QPolygonF PopoverWindow::arrowShape() const
{
    QPolygonF triangle;
    if (!m_anchor)
        return triangle;
    const QRectF surface = surfaceArea();
    const QPoint anchorCentre = mapFromGlobal(m_anchor->mapToGlobal(m_anchor->rect().center()));
    const double a = kArrowSize;
    switch (m_edge) {
    case Qt::BottomEdge: {
        // The arrow follows the anchor's centre even when the window was pushed back on screen,
        // but its tip stays 20 from the surface's ends. For a surface from 20 to 220, a centre at
        // 10 gives 40. The base lies 0.5 inside the surface so that the two overlap.
        const double x = std::clamp(double(anchorCentre.x()), surface.left() + 20, surface.right() - 20);
        triangle << QPointF(x - a, surface.top() + 0.5) << QPointF(x, surface.top() - a) << QPointF(x + a, surface.top() + 0.5);
        break;
    }
    case Qt::TopEdge: {
        const double x = std::clamp(double(anchorCentre.x()), surface.left() + 20, surface.right() - 20);
        triangle << QPointF(x - a, surface.bottom() - 0.5) << QPointF(x, surface.bottom() + a) << QPointF(x + a, surface.bottom() - 0.5);
        break;
    }
    case Qt::RightEdge: {
        const double y = std::clamp(double(anchorCentre.y()), surface.top() + 20, surface.bottom() - 20);
        triangle << QPointF(surface.left() + 0.5, y - a) << QPointF(surface.left() - a, y) << QPointF(surface.left() + 0.5, y + a);
        break;
    }
    case Qt::LeftEdge: {
        const double y = std::clamp(double(anchorCentre.y()), surface.top() + 20, surface.bottom() - 20);
        triangle << QPointF(surface.right() - 0.5, y - a) << QPointF(surface.right() + a, y) << QPointF(surface.right() - 0.5, y + a);
        break;
    }
    }
    return triangle;
}

void PopoverWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    if (!m_translucent) {
        // Cut to the surface: every pixel inside the cut is solid, so antialiased edges blend into the
        // surface's colour rather than into black.
        painter.fillRect(rect(), fill);
        return;
    }
    if (!m_anchor)
        return;
    // The arrow is made of the same glass as the surface.
    fill.setAlphaF(float(GlassPainter::look(GlassEnvironment::current(), false).fillAlpha));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPolygon(arrowShape());
}

// ---- Popover

Popover::Popover(QWidget *anchor, std::shared_ptr<Scheduler> scheduler)
    : PopoverController(std::make_unique<PopoverWindow>(scheduler), scheduler, anchor)
{
    setAnchor(anchor);
}

// The cast holds because the constructor always passes a PopoverWindow as the surface.
PopoverWindow *Popover::popoverWindow() const { return static_cast<PopoverWindow *>(&surface()); }

// ---- BoundedPopoverList

double BoundedPopoverList::heightFor(int itemCount, double maximumHeight)
{
    const double n = std::max(itemCount, 0);
    // Three items make three row heights and two gaps. The inner max keeps an empty list at 0
    // instead of minus one gap.
    const double natural = kRowHeight * n + kRowSpacing * std::max(n - 1, 0.0);
    return std::min(std::max(maximumHeight, 0.0), natural);
}

BoundedPopoverList::BoundedPopoverList(double maximumHeight, QWidget *parent)
    : QScrollArea(parent), m_rows(new QWidget), m_maximumHeight(maximumHeight)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_rows->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kRowSpacing));
    // The stretch stays last and takes up spare height, so the rows keep to the top.
    column->addStretch();
    setWidget(m_rows);
    m_rows->setAutoFillBackground(false);  // setWidget() turns it on; the popover's glass shows through
    updateHeight();
}

void BoundedPopoverList::addRow(QWidget *row)
{
    // heightFor() counts kRowHeight for each row, so a row's own size hint must not decide its
    // height.
    row->setFixedHeight(int(kRowHeight));
    auto *column = static_cast<QVBoxLayout *>(m_rows->layout());
    // Index m_count is the place just before the stretch: the first row goes in at 0, the second
    // at 1.
    column->insertWidget(m_count, row);
    ++m_count;
    updateHeight();
}

void BoundedPopoverList::setMaximumListHeight(double maximumHeight)
{
    m_maximumHeight = maximumHeight;
    updateHeight();
}

// A fixed height sets both minimum and maximum, so fittingSize() returns this height when the list
// itself is the popover's content.
void BoundedPopoverList::updateHeight() { setFixedHeight(int(std::lround(heightFor(m_count, m_maximumHeight)))); }

}  // namespace Inkbay
