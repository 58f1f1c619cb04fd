#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QString>

namespace Inkbay {

// What the quick start card says at a step, chosen afresh on every display from what the panel shows.
namespace QuickStartTexts {
constexpr int stepCount = 3;

struct Card {
    QString counter;      // "Quick start · 1 of 3"
    int strongMarks = 1;  // the progress marks drawn strong; the rest are faint
    QString title;
    QString detail;
    bool hasBack = false;
    QString nextTitle;    // "Next", or "Done" on the last step
};

// The step's place, counted from 1.
int position(FirstRunTourStep step);
Card card(FirstRunTourStep step, bool isEditing, bool isPinned, const QString &shortcut);

// Welcome panel texts.
inline const QString welcomeTitle = QStringLiteral("Welcome to Quillnest");
inline const QString welcomeSubtitle = QStringLiteral("Capture a thought. Keep it close.");
inline const QString getStarted = QStringLiteral("Get started");
inline const QString notNow = QStringLiteral("Not now");
inline const QString notNowHint = QStringLiteral("Dismiss quick start. Reopen it in Settings, General.");
inline const QString stepsLabel = QStringLiteral("3 steps");
inline const QString closeLabel = QStringLiteral("Close quick start");
inline const QString closeHint = QStringLiteral("Reopen it in Settings, General.");
// Mark opacities.
constexpr double strongMarkOpacity = 0.75;
constexpr double faintMarkOpacity = 0.15;
// Whether a step change animates: the card's own override wins over the system setting.
bool animatesStepChange(std::optional<bool> reduceMotionOverride, bool systemReduceMotion);
}  // namespace QuickStartTexts

}  // namespace Inkbay
