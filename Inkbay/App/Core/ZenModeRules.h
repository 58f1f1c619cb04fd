#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace Inkbay {

// The keys the Zen window takes before any of its widgets: the text-size keys and Escape.
namespace ZenPanelKeys {
enum class Action { increaseFont, decreaseFont, resetFont, exit };
// Escape with any modifiers exits; the text-size keys are those of the panel (Ctrl, no Alt or Meta).
std::optional<Action> action(int key, Qt::KeyboardModifiers modifiers);
}  // namespace ZenPanelKeys

// What the Zen window and its controls show, as plain functions of the stored settings.
namespace ZenRules {
constexpr int growMs = 340;
constexpr int shrinkMs = 260;
constexpr int controlsHideDelayMs = 9000;
constexpr int documentRevealDelayMs = 320;
constexpr double maximumTextWidth = 720;
constexpr double verticalTextInset = 104;
constexpr double hoverStripHeight = 100;
constexpr double documentStartOffset = 72;
constexpr double controlSize = 36;
constexpr double controlSpacing = 8;
constexpr double controlRowTopPadding = 28;
constexpr double controlRowSidePadding = 42;
constexpr double hoverScale = 1.12;
constexpr double topFadeFraction = 0.075;
constexpr double popoverWidth = 280;
constexpr double glassLower = 0.25, glassUpper = 0.95;
constexpr double letterSpacingLower = -0.5, letterSpacingUpper = 2.0;
constexpr double lineHeightLower = 0.9, lineHeightUpper = 1.8;

// The dark Zen theme gives the dark window, and so does "system" while the desktop prefers dark.
bool usesDarkAppearance(AppAppearance zenTheme, bool systemPrefersDark);
// The theme button: its help text and the theme it switches to.
QString themeButtonTitle(bool dark);
AppAppearance themeButtonTarget(bool dark);
// The control row's size buttons: smaller is off below 11, larger above 23.
bool smallerEnabled(qint64 fontSize);
bool largerEnabled(qint64 fontSize);
// The popover's stepper: within 10 … 24.
bool stepperCanDecrease(qint64 fontSize);
bool stepperCanIncrease(qint64 fontSize);
QString fontSizeText(qint64 fontSize);          // "14 pt"
QString letterSpacingText(double value);        // "-0.4 pt"
QString lineHeightText(double value);           // "1.32×"
QString glassText(double opacity);              // "71%", truncated
// How far below its place the document sits before it is revealed.
double documentOffset(bool documentVisible, bool reduceMotion);
// The left and right text inset that keeps the text column at most 720 wide in a view `width` wide.
double horizontalInset(double width, double minimumInset = 12);
}  // namespace ZenRules

// The Zen view's controls and document reveal over a scheduler: the control row shows for 9 s after
// opening, stays while the pointer is in the top strip or the appearance popover is open, and hides 9 s
// after either ends; the document is revealed 0.32 s after the view appears (at once under Reduce
// Motion). Main thread only.
class ZenControlsState final : public QObject {
    Q_OBJECT

public:
    ZenControlsState(std::shared_ptr<Scheduler> scheduler, bool reduceMotion, QObject *parent = nullptr);
    ~ZenControlsState() override;

    bool controlsVisible() const { return m_controlsVisible; }
    bool documentVisible() const { return m_documentVisible; }
    bool showingAppearance() const { return m_showingAppearance; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool hidePending() const { return m_hide.isPending(); }
    bool revealPending() const { return m_reveal.isPending(); }

    void appear();
    void disappear();
    void showControls();
    void scheduleControlsHide(int delayMs);
    void pointerEntered() { showControls(); }
    void pointerLeft() { scheduleControlsHide(ZenRules::controlsHideDelayMs); }
    void setShowingAppearance(bool showing);
    void setReduceMotion(bool reduceMotion);

signals:
    // `animated` is false under Reduce Motion: the change is shown at once (or with a plain fade).
    void controlsVisibleChanged(bool visible, bool animated);
    void documentVisibleChanged(bool visible, bool animated);
    void showingAppearanceChanged(bool showing);

private:
    void setControlsVisible(bool visible);
    std::shared_ptr<Scheduler> m_scheduler;
    bool m_reduceMotion;
    bool m_controlsVisible = true;
    bool m_documentVisible = false;
    bool m_showingAppearance = false;
    ScheduledCall m_hide;
    ScheduledCall m_reveal;
};

}  // namespace Inkbay
