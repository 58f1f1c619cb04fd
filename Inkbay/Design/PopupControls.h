#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Design/ControlFeedback.h"
#include "Inkbay/Design/PopupControlRules.h"
#include "Inkbay/Library/NoteAppearance.h"

#include <QAbstractButton>
#include <QList>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>
#include <functional>

class QLabel;
class QMenu;
class QPainter;

namespace Inkbay {

class GlassValueSlider;

// An expandable section row: a symbol, the title in the interface font, and a chevron that turns down
// when expanded. A click plays a generic haptic pulse and emits clicked(); the owner flips the section.
class PopupDisclosureRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit PopupDisclosureRow(QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    void setSymbol(const QString &symbol);
    void setFontStyle(AppFontStyle style);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    bool isHovered() const { return m_feedback->state().hovered; }
    QString accessibleValue() const { return PopupControlRules::disclosureValue(m_expanded); }
    double chevronAngle() const { return m_angle.value(); }
    double chevronTargetAngle() const { return m_angle.target(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    void updateAccessibility();
    QString m_title;
    QString m_symbol;
    AppFontStyle m_fontStyle = AppFontStyle::system;
    bool m_expanded = false;
    bool m_dimmed = false;
    Tween m_angle;
    ControlFeedback *m_feedback;
};

// The look of the application's push buttons: primary (accent fill, white text), destructive (red fill,
// white text) or secondary (glass, text colour), faded while pressed. Paints the surface of `rect` and
// returns the colour its title is drawn in.
namespace ActionButtonLook {
QColor paint(QPainter &painter, const QRectF &rect, PopupControlRules::Emphasis emphasis, double cornerRadius, bool enabled,
             bool pressed, const QPalette &palette);
}

// A full-width button: primary (accent fill, white text) or secondary (glass, text colour).
class PopupActionButton : public QPushButton {
    Q_OBJECT
public:
    using Emphasis = PopupControlRules::Emphasis;
    explicit PopupActionButton(const QString &text, Emphasis emphasis = Emphasis::primary, double height = 28,
                               double cornerRadius = 14, QWidget *parent = nullptr);
    Emphasis emphasis() const { return m_emphasis; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Emphasis m_emphasis;
    double m_height;
    double m_cornerRadius;
};

// The on/off switch of every window: a capsule in the accent when on, with a white knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &accessibleName, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }
    void setCheckedQuietly(bool checked);  // pushes the model's value without signalling

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One round glass button of the stepper.
class PopupStepperButton : public QAbstractButton {
    Q_OBJECT
public:
    PopupStepperButton(const QString &symbol, const QString &label, QWidget *parent = nullptr);
    bool isHovered() const { return m_feedback->state().hovered; }
    double drawnOpacity() const;
    QSize sizeHint() const override { return {25, 25}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    ControlFeedback *m_feedback;
};

// A minus/plus stepper around a value formatted by the caller, 42 points wide.
class PopupStepper : public QWidget {
    Q_OBJECT
public:
    explicit PopupStepper(QWidget *parent = nullptr);
    void setValue(const QString &value);
    void setCanDecrease(bool can);
    void setCanIncrease(bool can);
    void setLabels(const QString &decreaseLabel, const QString &increaseLabel);
    PopupStepperButton *decreaseButton() const { return m_minus; }
    PopupStepperButton *increaseButton() const { return m_plus; }
    QLabel *valueLabel() const { return m_value; }

signals:
    void decrease();
    void increase();

private:
    PopupStepperButton *m_minus;
    QLabel *m_value;
    PopupStepperButton *m_plus;
};

// A pop-up choice on a glass capsule: the chosen title with a chevron; the menu lists every choice and
// checks the chosen one (none when the selection is not among the choices).
class GlassChoiceMenu : public QToolButton {
    Q_OBJECT
public:
    using TitleFunction = std::function<QString(const QVariant &)>;
    explicit GlassChoiceMenu(QWidget *parent = nullptr);
    void setChoices(const QList<QVariant> &choices, TitleFunction title);
    void setSelection(const QVariant &selection);
    QVariant selection() const { return m_selection; }
    void setAccessibilityTitle(const QString &title);
    QMenu *choicesMenu() const { return m_menu; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user picked a choice (also when it was already the selection).
    void selectionChosen(const QVariant &choice);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildMenu();
    void updateTexts();
    QList<QVariant> m_choices;
    TitleFunction m_title;
    QVariant m_selection;
    QString m_accessibilityTitle;
    QMenu *m_menu;
};

// A titled slider: the title and the value label above a glass slider 28 points high.
class AppValueSlider : public QWidget {
    Q_OBJECT
public:
    explicit AppValueSlider(const QString &title, QWidget *parent = nullptr);
    GlassValueSlider *slider() const { return m_slider; }
    void setValueLabel(const QString &label);
    QLabel *titleLabel() const { return m_title; }
    QLabel *valueLabelWidget() const { return m_value; }

private:
    QLabel *m_title;
    QLabel *m_value;
    GlassValueSlider *m_slider;
};

}  // namespace Inkbay
