#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace Inkbay {

// Keeps a picture of what the widgets behind a translucent widget draw under it, and paints that
// picture at the start of each of the widget's own repaints, which then no longer repaint those
// widgets. The note's text is such a widget: a key repaints one line, and without the picture each
// key would repaint the window's glass, the page's surface and the card behind that line too.
//
// While enabled the widget is marked opaque. The picture is drawn again when the widget moves in
// its window or changes size or scale, when its palette changes, and whenever a widget behind it
// repaints anything at or around it (a widget behind it that changes its look repaints itself, and
// the picture follows). Widgets stacked below the widget's ancestors that reach under it (a page
// sliding beneath) are drawn into the picture too, anew on every repaint while they do.
//
// A widget that scrolls its content must repaint all of itself after a scroll: the toolkit moves an
// opaque widget's pixels when it scrolls, and the backdrop does not move with the content.
class CachedBackdrop final : public QObject {
    Q_OBJECT
public:
    // Watches `target` (and parents itself to it); enabled at once.
    explicit CachedBackdrop(QWidget *target);

    // Off, the widget is translucent again and its repaints repaint what lies behind it, as without
    // the backdrop (while a graphics effect draws it, or while it slides).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Draws the picture anew on the next repaint.
    void invalidate() { m_stale = true; }
    // How many times the picture was drawn (for tests).
    int renders() const { return m_renders; }

    // What the widgets behind `target` draw under it, in its coordinates, drawn now; `reached` tells
    // whether a widget stacked below its ancestors reaches under it. Drawn into `reuse` when it is a
    // picture of the same size and scale no one else holds: its memory is then written again instead
    // of fresh pages being taken (and faulted in) for every drawing.
    static QImage renderBehind(QWidget *target, bool *reached = nullptr, QImage reuse = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchAncestors();
    void paintBackdrop(const QRegion &region);

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
    QImage m_picture;
    QRect m_placed;  // the target's rectangle in its window when the picture was drawn
    bool m_enabled = false;
    bool m_stale = true;
    bool m_reached = false;
    bool m_rendering = false;
    int m_renders = 0;
};

}  // namespace Inkbay
