#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/MainWindow/Header/FeedbackToast.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QGraphicsOpacityEffect;

namespace Inkbay::MainWindow {

// The undo toast: a capsule with a check mark, the message (two lines at most), a divider and Undo,
// with the key hint while no note is open. It shows exactly while the store offers the undo, fading in
// while it rises 6 points (a plain fade under Reduce Motion). The host only places it.
class LibraryActionFeedbackView : public QWidget {
    Q_OBJECT
public:
    LibraryActionFeedbackView(NoteStore &store, Scheduler &scheduler, QWidget *parent = nullptr);
    FeedbackToast &toast() const { return *m_toast; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *undoButton() const { return m_undo; }
    QLabel *keyHintLabel() const { return m_hint; }
    // Places the toast centred at the bottom of `area`, `bottomInset` above its edge.
    void placeIn(const QRect &area, int bottomInset);
    QSize sizeHint() const override;

private:
    void follow();
    NoteStore &m_store;
    FeedbackToast *m_toast;
    QLabel *m_check;
    QLabel *m_message;
    QPushButton *m_undo;
    QLabel *m_hint;
    QGraphicsOpacityEffect *m_opacity;
    Tween m_shown;
    QRect m_area;
    int m_inset = 12;
    bool m_placed = false;
};

}  // namespace Inkbay::MainWindow
