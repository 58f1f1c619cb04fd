#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/MainWindow/Popovers/TourActions.h"

#include <QPointer>
#include <QWidget>

namespace Inkbay {
class NoteStore;
}

namespace Inkbay::MainWindow {

// The tour's ring around one control: laid over it in `host` (an ancestor with room around the control;
// the control's parent when none), 3 points larger on every side, drawn as a 2-point accent line inside
// its outline. Its opacity follows the tour step, and it is shown only while lit (or fading); it takes no
// clicks and assistive technology does not see it.
class TourSpotlight final : public QWidget {
    Q_OBJECT
public:
    TourSpotlight(NoteStore &store, QWidget *control, TourSpotlightRules::Target target, QWidget *host = nullptr);
    // A ring that lies in the control's window, moving with it when the control is put into another
    // window: for a control whose row is built before it is placed, and as tight as the control.
    static TourSpotlight *inWindow(NoteStore &store, QWidget *control, TourSpotlightRules::Target target);

    TourSpotlightRules::Target target() const { return m_target; }
    TourSpotlightRules::Ring ring() const;
    // The opacity drawn now (it moves toward the ring's opacity).
    double drawnOpacity() const { return m_opacity.value(); }

    // Paints a ring of `opacity` and `radius` inside `rect` (the grown rectangle).
    static void paintRing(QPainter &painter, const QRectF &rect, double radius, double opacity, const QColor &accent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TourSpotlight(NoteStore &store, QWidget *control, TourSpotlightRules::Target target, QWidget *host, bool followsWindow);
    void watchAncestors();
    void adoptWindow();
    void follow();
    void stepChanged();
    void showIfLit();

    NoteStore &m_store;
    QPointer<QWidget> m_control;
    TourSpotlightRules::Target m_target;
    bool m_followsWindow = false;
    QList<QPointer<QWidget>> m_watched;
    Tween m_opacity;
};

}  // namespace Inkbay::MainWindow
