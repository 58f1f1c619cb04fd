#pragma once

#include "Inkbay/Design/WindowDrag.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

class QMenu;

namespace Inkbay::MainWindow {

// The faint header backdrop, strongest at the top and gone at the bottom; it takes no clicks.
class ProgressiveHeaderBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit ProgressiveHeaderBackdrop(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The current space's name with a chevron. Dragging it moves the window; a press near the text that
// barely moves is a click, which opens the switcher.
class DraggableSpaceTitle : public QWidget {
    Q_OBJECT
public:
    explicit DraggableSpaceTitle(QWidget *parent = nullptr);
    void setTitle(const QString &title, const QFont &font);
    void setOnRename(std::function<void()> action);
    // The secondary-click menu; the owner fills it each time.
    std::function<void(QMenu &)> fillMenu;

    QString title() const { return m_title; }
    QRectF labelFrame() const;
    QRectF chevronFrame() const;
    const WindowMover &mover() const { return m_mover; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    double labelWidth() const;
    QString m_title;
    QFont m_font;
    std::function<void()> m_onRename;
    WindowMover m_mover;
    QPoint m_pressLocal;
};

// A 38 × 38 glass circle with a symbol: the back buttons of the header.
class HeaderCircleButton : public QWidget {
    Q_OBJECT
public:
    HeaderCircleButton(const QString &symbol, QWidget *parent = nullptr);
    std::function<void()> clicked;
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovered = false;
};

}  // namespace Inkbay::MainWindow
