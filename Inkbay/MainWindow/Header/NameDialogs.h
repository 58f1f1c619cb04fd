#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/MainWindow/Header/DialogController.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QGraphicsOpacityEffect;

namespace Inkbay {
class PopupActionButton;
}

namespace Inkbay::MainWindow {

// Makes the icon picker shown from the new-space dialog: given the current icon and what to call with
// a choice, it returns the picker's content. The spaces part of the window supplies it.
using SpaceIconPickerFactory = std::function<QWidget *(const std::optional<SpaceIcon> &current,
                                                       std::function<void(const SpaceIcon &)> choose)>;

// The name dialogs change nothing themselves: they edit a name (and an icon) and report a commit or a
// cancel. Return commits only while the name is usable; Escape cancels.
class NameDialogBase : public QWidget {
    Q_OBJECT
public:
    QLineEdit *nameField() const { return m_name; }
    PopupActionButton *confirmButton() const { return m_confirm; }
    PopupActionButton *cancelButton() const { return m_cancel; }
    bool canCommit() const;

signals:
    void nameEdited(const QString &name);
    void commit();
    void cancel();

protected:
    explicit NameDialogBase(QWidget *parent);
    // "Cancel" and the confirming button side by side, in the popup action style.
    QHBoxLayout *makeButtons(QWidget *content, const QString &actionTitle, double height, double cornerRadius, int spacing);
    // Puts `content` on the dialog's glass card and wires the name field and the buttons.
    void finish(QWidget *content, double cornerRadius, const QString &title, QLineEdit *name);
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *m_name = nullptr;
    PopupActionButton *m_cancel = nullptr;
    PopupActionButton *m_confirm = nullptr;
};

// The one-field dialog: a title, a message, a name field and two buttons. The field has focus at once.
class SpaceNameDialog : public NameDialogBase {
    Q_OBJECT
public:
    SpaceNameDialog(const NameDialogTexts &texts, const QString &name, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};

// A new space: a name and an optional icon. It enters with a spring (a fade under Reduce Motion) and
// gives the name field focus 0.18 s after it came on screen, unless it is gone by then.
class NewSpaceDialog : public NameDialogBase {
    Q_OBJECT
public:
    NewSpaceDialog(const QString &name, const std::optional<SpaceIcon> &icon, Scheduler &scheduler,
                   SpaceIconPickerFactory pickerFactory, QWidget *parent = nullptr);
    ~NewSpaceDialog() override;
    void setIcon(const std::optional<SpaceIcon> &icon);
    std::optional<SpaceIcon> icon() const { return m_icon; }
    QAbstractButton *iconButton() const { return m_iconButton; }
    bool showingIcons() const { return m_showingIcons; }
    double appearance() const { return m_appear.value(); }
    static constexpr int focusDelayMs = 180;

signals:
    void iconChosen(const std::optional<Inkbay::SpaceIcon> &icon);
    void appearanceChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggleIcons();
    std::optional<SpaceIcon> m_icon;
    Scheduler &m_scheduler;
    SpaceIconPickerFactory m_pickerFactory;
    QAbstractButton *m_iconButton;
    std::unique_ptr<Popover> m_picker;
    bool m_showingIcons = false;
    bool m_appeared = false;
    Tween m_appear;
    QGraphicsOpacityEffect *m_opacity;
    ScheduledCall m_focus;
};

// Lies over the window content while a name dialog is open: dims it (and blurs one picture of it
// under the new-space dialog), closes the dialog on a tap outside it, and shows the dialog in front.
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    DialogLayer(DialogController &dialogs, QWidget *contentBeneath, QWidget *parent);
    void setIconPickerFactory(SpaceIconPickerFactory factory) { m_pickerFactory = std::move(factory); }
    NameDialogBase *dialog() const { return m_dialog; }
    DialogKind kind() const { return m_kind; }
    bool hasBlurredPicture() const { return !m_blurred.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void place();
    DialogController &m_dialogs;
    QPointer<QWidget> m_beneath;
    SpaceIconPickerFactory m_pickerFactory;
    DialogKind m_kind = DialogKind::none;
    NameDialogBase *m_dialog = nullptr;
    QImage m_blurred;
};

}  // namespace Inkbay::MainWindow
