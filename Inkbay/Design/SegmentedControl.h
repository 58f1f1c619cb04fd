#pragma once

#include "Inkbay/Design/AppColours.h"

#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

class QButtonGroup;

namespace Inkbay {

// The colours of a segmented picker. The chosen segment is filled with the accent and must stand out
// from the track the others sit on at `kSelectionContrast` or more, in either appearance, with its
// title readable on it.
namespace SegmentedLook {
constexpr double kSelectionContrast = AppDesign::Colours::kMarkContrast;
constexpr double kTrackTint = 0.07;  // the text colour over the window colour, for the track
constexpr int kHeight = 30;
constexpr int kInset = 3;  // between the track's edge and the chosen segment

struct SegmentColours {
    QColor track;          // opaque; what the unchosen segments show
    QColor selected;       // opaque fill of the chosen segment
    QColor selectedText;
    QColor text;           // title of an unchosen segment
};
SegmentColours colours(const QPalette &palette);
}  // namespace SegmentedLook

// One segment: a checkable button that draws the chosen fill when checked.
class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A row of segments on one capsule track; one is chosen at a time (the owner checks it).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);
    SegmentButton *addSegment(const QString &title);
    QButtonGroup *group() const { return m_group; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group;
};

}  // namespace Inkbay
