#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/Views/WindowMotion.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace Inkbay::MainWindow {

// A still picture laid over other widgets: drawn stretched over its own rectangle, moved sideways and
// faded; it ignores the pointer and is hidden from accessibility. The slides of the window are made of these.
class SnapshotPicture final : public QWidget {
    Q_OBJECT
public:
    explicit SnapshotPicture(QWidget *parent = nullptr);
    void setPicture(const QPixmap &picture);
    void setPicture(const QImage &picture) { setPicture(QPixmap::fromImage(picture)); }
    bool hasPicture() const { return !m_picture.isNull(); }
    const QPixmap &picture() const { return m_picture; }
    void setOffsetAndOpacity(double offset, double opacity);
    double offset() const { return m_offset; }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    double m_offset = 0;
    double m_opacity = 1;
};

// The page area: exactly one page, identified as the controller names it, so that a new identity
// replaces the page even when its kind stays the same. The page that leaves is kept only as a
// grab() picture sliding out while the new page comes in, with the change's animation.
class PageHost final : public QWidget {
    Q_OBJECT
public:
    PageHost(Scheduler &scheduler, Tween::ReduceMotion reduceMotion, QWidget *parent = nullptr);

    // Shows the page named `page`, built by `build` when it is not the current one. The move follows
    // `transition`; with no animation the new page simply stands in. True when the page was replaced.
    bool show(const Page &page, const std::function<QWidget *()> &build, const PageTransition &transition,
              const std::optional<Animation> &animation);
    QWidget *currentPage() const { return m_page; }
    std::optional<Page> currentIdentity() const { return m_identity; }
    // The picture of the page that is leaving, while it slides.
    SnapshotPicture *outgoingPicture() const { return m_outgoing; }
    bool isSliding() const { return m_progress.isRunning(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(double progress);

    QPointer<QWidget> m_page;
    std::optional<Page> m_identity;
    SnapshotPicture *m_outgoing;
    PageTransition m_transition;
    Tween m_progress;
};

}  // namespace Inkbay::MainWindow
