#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/MainWindow/Header/ActionMenus.h"
#include "Inkbay/MainWindow/Header/HoverWidgets.h"

#include <QAbstractButton>

namespace Inkbay::MainWindow {

// Draws a space icon in a square: an emoji as text, a symbol from the catalogue.
void paintSpaceIcon(QPainter &painter, const QRectF &frame, const SpaceIcon &icon, double size, const QColor &colour);

// The row of every action popover and menu of the window: icon, title, optional subtitle and chevron,
// on the popup row's hover surface; red throughout when destructive.
class NoteActionRow : public QAbstractButton {
    Q_OBJECT
public:
    NoteActionRow(const ActionRowContent &content, AppFontStyle fontStyle, QWidget *parent = nullptr);
    const ActionRowContent &content() const { return m_content; }
    bool isHovered() const { return m_feedback->state().hovered; }
    const ControlFeedback &feedback() const { return *m_feedback; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void chosen(const Inkbay::MainWindow::ActionRowContent &content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ActionRowContent m_content;
    AppFontStyle m_fontStyle;
    HoverParameters m_hoverParameters;
    ControlFeedback *m_feedback;
};

}  // namespace Inkbay::MainWindow
