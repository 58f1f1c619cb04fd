#pragma once

#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

#include <optional>

class QMenu;

namespace Inkbay {

class GlassValueSlider;

// An indeterminate progress spinner; still under Reduce Motion.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QVariantAnimation m_rotation;
};

// A button of a settings page; while working it shows a spinner before its title and cannot be pressed,
// and assistive technology still hears only the title.
class SettingsActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary };
    SettingsActionButton(const QString &title, Kind kind, bool destructive = false, QWidget *parent = nullptr);
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    Kind kind() const { return m_kind; }
    bool isDestructive() const { return m_destructive; }
    BusyIndicator *spinner() const { return m_spinner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Kind m_kind;
    bool m_destructive;
    bool m_working = false;
    BusyIndicator *m_spinner;
};

class SettingsIconButton : public QToolButton {
    Q_OBJECT
public:
    SettingsIconButton(const QString &symbol, const QString &label, bool destructive = false, QWidget *parent = nullptr);
};

class SettingsStatus : public QWidget {
    Q_OBJECT
public:
    SettingsStatus(const QString &title, const QString &symbol, FeedbackTone tone, QWidget *parent = nullptr);
    FeedbackTone tone() const { return m_tone; }  // kept for the caller; the look is the same for every tone

private:
    FeedbackTone m_tone;
};

class InlineNotice : public QWidget {
    Q_OBJECT
public:
    explicit InlineNotice(const AppFeedback &feedback, QWidget *parent = nullptr);
    void setFeedback(const AppFeedback &feedback);
    const AppFeedback &feedback() const { return m_feedback; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *iconLabel() const { return m_icon; }

private:
    AppFeedback m_feedback;
    QLabel *m_icon;
    QLabel *m_message;
};

class SettingsProgress : public QWidget {
    Q_OBJECT
public:
    explicit SettingsProgress(const QString &title, QWidget *parent = nullptr);
};

class AppEmptyState : public QWidget {
    Q_OBJECT
public:
    AppEmptyState(const QString &symbol, const QString &title, const QString &detail, QWidget *parent = nullptr);
};

// A row showing a count in the user's locale.
class SettingsStatisticRow : public SettingsRow {
    Q_OBJECT
public:
    SettingsStatisticRow(const QString &title, qint64 value, const std::optional<QString> &detail,
                         QWidget *parent = nullptr);
    void setValue(qint64 value);
    qint64 value() const { return m_value; }
    QLabel *valueLabel() const { return static_cast<QLabel *>(control()); }

private:
    QString m_titleText;
    qint64 m_value = 0;
};

// A titled slider with its formatted value; disabled rows are dimmed and take no input.
class SettingsSliderRow : public QWidget {
    Q_OBJECT
public:
    SettingsSliderRow(const QString &title, const QString &detail, double lower, double upper, QWidget *parent = nullptr);
    void setValue(double value, const QString &valueLabel);  // pushes the model's value
    void setDisabledRow(bool disabled);
    GlassValueSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_value; }

signals:
    void valueChanged(double value);

private:
    GlassValueSlider *m_slider;
    QLabel *m_value;
};

// A menu button listing choices with a check at the selected one.
class SettingsChoiceMenu : public QToolButton {
    Q_OBJECT
public:
    SettingsChoiceMenu(const QStringList &titles, int selected, const std::optional<QString> &label = std::nullopt,
                       QWidget *parent = nullptr);
    void setSelected(int index);  // pushes the model's value without signalling
    int selected() const { return m_selected; }
    QMenu *choicesMenu() const { return m_menu; }

signals:
    void chosen(int index);

private:
    void refresh();
    QStringList m_titles;
    int m_selected;
    std::optional<QString> m_label;
    QMenu *m_menu;
};

}  // namespace Inkbay
