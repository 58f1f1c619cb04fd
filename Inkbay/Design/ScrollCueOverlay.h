#pragma once

#include "Inkbay/Design/ScrollCue.h"

#include <QWidget>

#include <optional>

class QAbstractScrollArea;

namespace Inkbay::AppDesign {

// Lies over a scroll area's viewport and draws its cue (see ScrollCue) while the content overflows.
// The fades take the colour of the surface the area declares (Colours::setBackdrop).
class ScrollCueOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ScrollCueOverlay(QAbstractScrollArea *area);
    // The thumb's rectangle in the viewport, none while everything shows.
    std::optional<QRectF> thumb() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractScrollArea *m_area;
};

}  // namespace Inkbay::AppDesign
