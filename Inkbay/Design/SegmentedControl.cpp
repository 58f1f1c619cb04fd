/*
 * Paints a picker as one capsule track with checkable segments side by side on it. The control
 * draws only the track, and a checked segment draws its own filled capsule over it. Both work out
 * their colours from the palette at each paint, so no stored colour can go stale. Segments from
 * addSegment() join the layout and a button group, which by QButtonGroup's default lets only one
 * be checked.
 */
#include "Inkbay/Design/SegmentedControl.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>

namespace Inkbay {

namespace SegmentedLook {

SegmentColours colours(const QPalette &palette)
{
    namespace Colours = AppDesign::Colours;
    const QColor window = palette.color(QPalette::Window);
    const QColor ink = palette.color(QPalette::WindowText);
    // With black text on a white window each channel becomes 0 * 0.07 + 1 * 0.93 = 0.93, a light
    // grey.
    const auto mix = [](double t, double u) { return float(t * kTrackTint + u * (1 - kTrackTint)); };
    SegmentColours c;
    c.track = QColor::fromRgbF(mix(ink.redF(), window.redF()), mix(ink.greenF(), window.greenF()), mix(ink.blueF(), window.blueF()));
    // The order matters: the fill is chosen against the finished track, and the text on it against
    // that fill.
    c.selected = Colours::selectionFill(c.track);
    c.selectedText = Colours::textOnFill(c.selected, ink);
    c.text = Colours::withContrast(ink, c.track);
    return c;
}

}  // namespace SegmentedLook

SegmentButton::SegmentButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(FontHelper::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    // The title gets 16 pixels on either side; the height is 30 - 2 * 3 = 24, which fills the
    // track between its insets.
    return {fontMetrics().horizontalAdvance(text()) + 32, SegmentedLook::kHeight - 2 * SegmentedLook::kInset};
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    const SegmentedLook::SegmentColours c = SegmentedLook::colours(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.selected);
        painter.drawPath(GlassPainter::capsule(QRectF(rect())));
    }
    painter.setFont(font());
    painter.setPen(isChecked() ? c.selectedText : c.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(SegmentedLook::kInset, SegmentedLook::kInset, SegmentedLook::kInset, SegmentedLook::kInset);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

SegmentButton *SegmentedControl::addSegment(const QString &title)
{
    auto *segment = new SegmentButton(title, this);
    // The group does not own the segment: the control, as its parent, deletes it.
    m_group->addButton(segment);
    layout()->addWidget(segment);
    return segment;
}

QSize SegmentedControl::sizeHint() const
{
    // The height is fixed here, so it holds even before a segment is added.
    return {layout()->sizeHint().width(), SegmentedLook::kHeight};
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SegmentedLook::colours(palette()).track);
    painter.drawPath(GlassPainter::capsule(QRectF(rect())));
}

}  // namespace Inkbay
