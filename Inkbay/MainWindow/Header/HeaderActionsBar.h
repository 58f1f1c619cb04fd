#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Header/HeaderController.h"
#include "Inkbay/MainWindow/Header/HoverWidgets.h"

#include <QAbstractButton>
#include <QWidget>

namespace Inkbay::MainWindow {

// One round glass button of the header: 38 × 38 around a 34 × 34 glyph frame, hit inside its circle.
// It comes in from a quarter of its size, fading and rising 7 points, and leaves the same way.
class HeaderActionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderActionButton(QWidget *parent = nullptr);
    void setContent(const HeaderButtonContent &content);
    const HeaderButtonContent &content() const { return m_content; }
    // Shows or hides with the insert transition (at once under Reduce Motion or without `animated`).
    void setRevealed(bool revealed, bool animated);
    bool isRevealed() const { return m_revealed; }
    double appearance() const { return m_appear.value(); }
    QSize sizeHint() const override { return {38, 38}; }
    const ControlFeedback &feedback() const { return *m_feedback; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    HeaderButtonContent m_content;
    bool m_revealed = false;
    ControlFeedback *m_feedback;
    Tween m_appear;
};

// The row of header buttons: pin, then Zen mode and "More note actions" or search and "More actions",
// 4 points apart. It shows what the window's reveal says and hangs the note and list action popovers
// off its last button.
class HeaderActionsBar : public QWidget {
    Q_OBJECT
public:
    HeaderActionsBar(HeaderController &header, std::shared_ptr<Scheduler> scheduler = Scheduler::system(),
                     QWidget *parent = nullptr);
    HeaderActionButton *button(int index) const { return m_buttons.at(index); }
    // The "More note actions" / "More actions" button: the note appearance and export popovers hang
    // off it too.
    QWidget *popoverAnchor() const { return m_buttons.at(2); }
    Popover &noteActionsPopover() const { return *m_noteActions; }
    Popover &listActionsPopover() const { return *m_listActions; }

private:
    void refresh(WindowAnimation animation);
    HeaderController &m_header;
    QList<HeaderActionButton *> m_buttons;
    std::unique_ptr<Popover> m_noteActions;
    std::unique_ptr<Popover> m_listActions;
    bool m_first = true;
};

}  // namespace Inkbay::MainWindow
