#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QPolygonF>
#include <QScrollArea>
#include <QSizeF>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Inkbay {

class DrawAhead;

class PopupGlassSurface;

// The window a popover shows in. The controller drives it and hears back through the four callbacks,
// which may arrive later than the call that caused them (as a window manager's answers do).
class PopoverSurface {
public:
    virtual ~PopoverSurface() = default;
    virtual bool isShown() const = 0;
    virtual void setAnimates(bool animates) = 0;
    virtual bool animates() const = 0;
    // Installs the content (the surface owns it); nullptr removes and deletes it.
    virtual void setContent(QWidget *content) = 0;
    virtual QWidget *content() const = 0;
    virtual QSizeF contentSize() const = 0;
    virtual void setContentSize(const QSizeF &size) = 0;
    // Opens next to `anchor` at `edge`; willShow and didShow follow.
    virtual void openPopover(QWidget *anchor, Qt::Edge edge) = 0;
    // Closes; willClose and didClose follow.
    virtual void closePopover() = 0;
    // The window that shows the content, for telling its key events from other windows'.
    virtual QWidget *surfaceWindow() const = 0;

    std::function<void()> willShow, didShow, willClose, didClose;
};

// The presentation rules of the resizing popover: identity, replacement, size reports by generation,
// dismissal, Escape and the owner's flag. Owns its surface. Main thread only.
class PopoverController : public QObject {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(double maximumHeight)>;

    PopoverController(std::unique_ptr<PopoverSurface> surface, std::shared_ptr<Scheduler> scheduler,
                      QObject *parent = nullptr);
    ~PopoverController() override;

    // The owner's side: the anchor the popover points at, where it opens, what it shows and whether it
    // should show. Changes take effect on the next turn of the event loop.
    void setAnchor(QWidget *anchor);
    void setPreferredEdge(Qt::Edge edge);
    void setContentFactory(ContentFactory factory);
    void setPresentationID(const QVariant &id);
    void setPresented(bool presented);
    bool isPresented() const { return m_presented; }

    // The largest height handed to the content factory: the anchor screen's available height less 32
    // (at least 120), 568 without a screen, never more than 420.
    static double maximumContentHeight(std::optional<double> screenAvailableHeight);
    // The area content is measured in before first showing: the screen's available size, else 1024 × 600.
    static QSizeF measuringArea(std::optional<QSizeF> screenAvailableSize);
    // Whether a reported content size resizes an open popover: more than 0.5 apart in either direction.
    static bool differsEnough(const QSizeF &current, const QSizeF &reported);

    // Presentation steps, public for the surface and for tests.
    void show(QWidget *anchor, Qt::Edge edge, bool animates, QWidget *content, const QVariant &id);
    void dismiss();
    void resize(const QSizeF &size, int generation);
    // A key press that reached `window`: Escape in the popover's own window dismisses it (returns true:
    // consumed); every other key and window passes on.
    bool handleKey(int key, QWidget *window);

    int generation() const { return m_generation; }
    bool isReplacing() const { return m_replacing; }
    std::optional<QVariant> displayedID() const { return m_displayedID; }
    PopoverSurface &surface() const { return *m_surface; }
    bool hasEscapeMonitor() const { return m_escapeMonitor; }

signals:
    void presentedChanged(bool presented);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Request {
        QPointer<QWidget> anchor;
        Qt::Edge edge;
        bool animates;
        QPointer<QWidget> content;
        QVariant id;
    };
    void scheduleUpdate();
    void applyUpdate();
    void onWillShow();
    void onDidShow();
    void onWillClose();
    void onDidClose();
    void setOwnerFlag(bool presented);
    void installEscapeMonitor();
    void removeEscapeMonitor();
    void watchContentSize(QWidget *content, int generation);
    static void discard(std::optional<Request> &request);

    std::unique_ptr<PopoverSurface> m_surface;
    std::shared_ptr<Scheduler> m_scheduler;
    QPointer<QWidget> m_anchor;
    Qt::Edge m_edge = Qt::BottomEdge;
    ContentFactory m_factory;
    QVariant m_presentationID;
    bool m_presented = false;
    ScheduledCall m_pendingUpdate;

    std::optional<QVariant> m_displayedID;
    bool m_replacing = false;
    bool m_opening = false;
    bool m_closing = false;
    bool m_dismissRequested = false;
    bool m_reopenRequested = false;
    int m_generation = 0;
    bool m_escapeMonitor = false;
    std::optional<Request> m_replacement;
};

// The popover window: a frameless Qt::Popup top-level that leaves its parent window, with the popup
// glass surface and an arrow at the edge that points to the anchor. Clicks outside close it (the
// platform's popup behaviour).
class PopoverWindow final : public QWidget, public PopoverSurface {
    Q_OBJECT
public:
    explicit PopoverWindow(std::shared_ptr<Scheduler> scheduler);
    ~PopoverWindow() override;
    bool isShown() const override { return m_shown; }
    void setAnimates(bool animates) override { m_animates = animates; }
    bool animates() const override { return m_animates; }
    void setContent(QWidget *content) override;
    QWidget *content() const override;
    QSizeF contentSize() const override { return m_contentSize; }
    void setContentSize(const QSizeF &size) override;
    void openPopover(QWidget *anchor, Qt::Edge edge) override;
    void closePopover() override;
    QWidget *surfaceWindow() const override { return const_cast<PopoverWindow *>(this); }
    Qt::Edge edge() const { return m_edge; }
    // Whether it was last shown with see-through margins (a compositor ran), or cut to its surface.
    bool isTranslucent() const { return m_translucent; }

    static constexpr int kArrowSize = 8;

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QRectF surfaceArea() const;
    QPolygonF arrowShape() const;
    std::shared_ptr<Scheduler> m_scheduler;
    PopupGlassSurface *m_surface;
    QPointer<QWidget> m_anchor;
    Qt::Edge m_edge = Qt::BottomEdge;
    QSizeF m_contentSize;
    bool m_shown = false;
    bool m_animates = true;
    bool m_closingByRequest = false;
    bool m_translucent = true;
    DrawAhead *m_drawAhead;
};

// The popover as a view uses it: made over an anchor widget, it owns a controller with a real window.
class Popover : public PopoverController {
    Q_OBJECT
public:
    explicit Popover(QWidget *anchor, std::shared_ptr<Scheduler> scheduler = Scheduler::system());
    PopoverWindow *popoverWindow() const;
};

// A list for popovers: rows 34 high and 3 apart; as high as its rows up to a maximum, then it scrolls.
class BoundedPopoverList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 34;
    static constexpr double kRowSpacing = 3;
    // min(max(maximumHeight, 0), 34 n + 3 (n − 1)), each factor taken as 0 when negative.
    static double heightFor(int itemCount, double maximumHeight);

    explicit BoundedPopoverList(double maximumHeight, QWidget *parent = nullptr);
    void addRow(QWidget *row);
    int itemCount() const { return m_count; }
    void setMaximumListHeight(double maximumHeight);

private:
    void updateHeight();
    QWidget *m_rows;
    int m_count = 0;
    double m_maximumHeight;
};

}  // namespace Inkbay
