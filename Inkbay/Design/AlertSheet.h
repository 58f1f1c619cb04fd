#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QAbstractButton;

namespace Inkbay {

class DrawAhead;

// One button of an alert.
struct AlertButton {
    // cancel: closes without acting, and is what Escape does; destructive: drawn in red.
    enum class Role { normal, cancel, destructive };
    QString title;
    Role role = Role::normal;
    QString objectName;
};

// What an alert says and offers. The keyboard default (Return) is `defaultButton`; with none given it
// is the first button.
struct AlertContent {
    QString title;
    QString message;
    QList<AlertButton> buttons;
    int defaultButton = 0;
};

// An alert in the application's own look: a rounded surface over the window it belongs to with a
// title, a message and a row of buttons, the destructive one in red. Window-modal when it has a
// window; Return presses the default button, Escape the cancel button (or closes it without an answer).
class AlertSheet : public QDialog {
    Q_OBJECT
public:
    AlertSheet(const AlertContent &content, QWidget *parent = nullptr);

    QString text() const;
    QString informativeText() const;
    QPushButton *button(int index) const;
    int buttonCount() const { return int(m_buttons.size()); }
    // The button that closed the alert, or -1 (closed otherwise). Escape counts as the cancel button.
    int clickedIndex() const { return m_clicked; }
    QAbstractButton *clickedButton() const;

    // Shows `content` over `parent` and waits for the answer: the index of the button, or the cancel
    // button's (else -1) when closed otherwise.
    static int ask(const AlertContent &content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int cancelIndex() const;
    QRectF surfaceRect() const;
    void shape();
    bool m_translucent = true;
    DrawAhead *m_drawAhead = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QList<QPushButton *> m_buttons;
    QList<AlertButton::Role> m_roles;
    int m_clicked = -1;
};

}  // namespace Inkbay
