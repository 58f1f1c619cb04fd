#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Design/GlassSliderRules.h"

#include <QPointer>
#include <QWidget>

namespace Inkbay {

// How the slider draws, from the palette and the accessibility settings.
struct GlassSliderPresentation {
    bool dark = false;
    bool reduceMotion = false;
    bool opaque = false;
    bool increasedContrast = false;
    friend bool operator==(const GlassSliderPresentation &, const GlassSliderPresentation &) = default;
};

// A horizontal slider for a continuous value: a thin track and fill with a thumb that shows while the
// pointer is over it, while it is dragged or while it has focus; solid at rest, glass while pressed.
// Every change by the user is reported through valueCommitted() at once; setValue() never reports.
// The track is inset 14 points from both edges, so a caller lines it up with content by letting the
// control reach 14 points beyond that content on each side.
class GlassValueSlider : public QWidget {
    Q_OBJECT
public:
    explicit GlassValueSlider(QWidget *parent = nullptr);

    void setRange(double lower, double upper);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // Shows `value` clamped into the range; does not report it.
    void setValue(double value);
    double value() const { return m_value; }
    void setTitle(const QString &title);  // accessibility name
    QString title() const { return m_title; }
    void setValueLabel(const QString &label);  // accessibility value description
    QString valueLabel() const { return m_valueLabel; }

    // A user change: clamps, and when enabled and different stores it, reports it and tells assistive
    // technology. Returns whether the value changed.
    bool commit(double value);

    GlassSliderGeometry geometryModel() const { return {double(width()), m_lower, m_upper}; }
    GlassSliderPresentation presentation() const;
    bool isDragging() const { return m_dragging; }
    bool isHovered() const { return m_hovered; }
    double grabOffset() const { return m_grabOffset; }
    // Whether the thumb shows (enabled and hovered, dragged or focused).
    bool isThumbVisible() const;
    // The thumb's size now: 18 × 14 at rest, 26 × 20 while pressed unless Reduce Motion.
    QSizeF thumbSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueCommitted(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endDrag();
    void updateThumb();
    void watchWindow();
    double m_lower = 0;
    double m_upper = 1;
    double m_value = 0;
    QString m_title;
    QString m_valueLabel;
    bool m_dragging = false;
    bool m_hovered = false;
    double m_grabOffset = 0;
    Tween m_pressProgress;  // 0 at rest, 1 pressed
    Tween m_visibility;     // thumb opacity
    QPointer<QWidget> m_watchedWindow;
};

}  // namespace Inkbay
