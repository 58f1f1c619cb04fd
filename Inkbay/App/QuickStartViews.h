#pragma once

#include "Inkbay/App/Core/QuickStartTexts.h"
#include "Inkbay/Design/Tween.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QAbstractButton;

namespace Inkbay {

class PopupActionButton;

// The glass card both quick start views are drawn on: a 16-point rounded rectangle.
class QuickStartGlass : public QWidget {
    Q_OBJECT

public:
    explicit QuickStartGlass(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Texts take their share of the view's text colour (secondary ones less), times the fade of texts
    // that cross-fade.
    void retone();
    void setFade(double fade);

private:
    double m_fade = 1.0;
};

// The welcome panel: the tour on offer ("Get started") or declined ("Not now"). Holds nothing; the
// main window places it and hears the two actions.
class QuickStartWelcomeView final : public QuickStartGlass {
    Q_OBJECT

public:
    QuickStartWelcomeView(AppFontStyle fontStyle, std::function<void()> start, std::function<void()> dismiss,
                          QWidget *parent = nullptr);
    // The interface font changed while the panel shows; "Get started" keeps its button's own font.
    void setFontStyle(AppFontStyle fontStyle);
    AppFontStyle fontStyle() const { return m_fontStyle; }

private:
    AppFontStyle m_fontStyle;
    QLabel *m_title;
    QLabel *m_subtitle;
    QAbstractButton *m_skip;
    QLabel *m_steps;
};

// The tour card: the step's counter, marks, texts and buttons from the values the main window passes;
// a step change cross-fades the texts unless Reduce Motion applies (the card's override wins).
class QuickStartCard final : public QuickStartGlass {
    Q_OBJECT

public:
    struct Inputs {
        FirstRunTourStep step = FirstRunTourStep::newNote;
        bool isEditing = false;
        bool isPinned = false;
        QString shortcut;
        AppFontStyle fontStyle = AppFontStyle::system;
        std::optional<bool> reduceMotionOverride;
    };
    QuickStartCard(const Inputs &inputs, std::function<void()> back, std::function<void()> next, std::function<void()> dismiss,
                   QWidget *parent = nullptr);
    // New values of the moment; the texts change with a cross-fade when the step changed.
    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Whether the last step change cross-faded.
    bool lastChangeAnimated() const { return m_lastAnimated; }
    int strongMarks() const { return m_card.strongMarks; }

private:
    void apply(bool stepChanged);
    Inputs m_inputs;
    QuickStartTexts::Card m_card;
    bool m_lastAnimated = false;
    QLabel *m_counter;
    QWidget *m_marks;
    QLabel *m_title;
    QLabel *m_detail;
    QAbstractButton *m_back;
    PopupActionButton *m_next;
    Tween m_textOpacity;
};

}  // namespace Inkbay
