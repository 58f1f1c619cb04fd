#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/MainWindow/Core/ContentState.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace Inkbay {
class NoteStore;
}

namespace Inkbay::MainWindow {

// What the note appearance popover shows, as values: labels, the slider table, the stepper, the rows
// of the disclosure form and the reset row. The widget only draws these.
namespace NoteAppearanceRules {

constexpr double contentWidth = 252;
constexpr double contentInset = 7;
constexpr double separatorIndent = 38;
constexpr qint64 smallestTextSize = 10;
constexpr qint64 largestTextSize = 24;

// "Normal" within 0.01 of the first-install spacing, else the value to one decimal: values between
// 0.01 and 0.05 away from it therefore read "0.0 pt".
QString letterSpacingLabel(double value);
QString lineSpacingLabel(double value);  // "1.30×"
QString pointsLabel(double value);       // "12 pt", rounded
QString percentLabel(double value);      // cut toward zero: 0.999 → "99%"

struct SliderRow {
    QString title;
    double NoteAppearance::*field;
    double lower;
    double upper;
    QString (*label)(double);
};
// The six sliders, top to bottom.
const QList<SliderRow> &sliderRows();

struct TextSizeStepper {
    QString value;  // "14 pt"
    bool canDecrease = false;
    bool canIncrease = false;
    friend bool operator==(const TextSizeStepper &, const TextSizeStepper &) = default;
};
TextSizeStepper textSizeStepper(qint64 fontSize);

// One entry of the popover's column, top to bottom.
struct SectionEntry {
    enum class Kind { appearanceRow, behaviorRow, separator, appearanceControls, behaviorControls };
    Kind kind;
    bool expanded = false;  // rows
    bool dimmed = false;    // rows
    double indent = 0;      // separators
    friend bool operator==(const SectionEntry &, const SectionEntry &) = default;
};
// Opened at a section: that section's controls alone. Opened without one: the two disclosure rows,
// with the expanded one's controls under it; while Appearance is expanded the Behavior row is hidden,
// while Behavior is expanded the Appearance row is dimmed.
QList<SectionEntry> sectionLayout(std::optional<NoteAppearanceSection> initial,
                                  std::optional<NoteAppearanceSection> expanded);
// A click on a row: collapses it when it was expanded, else expands it (and so collapses the other).
std::optional<NoteAppearanceSection> toggled(std::optional<NoteAppearanceSection> expanded, NoteAppearanceSection row);
// The spring sections open and close with (and the undo button fades with); none under Reduce Motion.
struct SpringParameters {
    double response = 0;
    double dampingFraction = 0;
    friend bool operator==(const SpringParameters &, const SpringParameters &) = default;
};
std::optional<SpringParameters> expansionAnimation(bool reduceMotion);

struct ResetRow {
    bool resetEnabled = false;  // the appearance differs from the first-install one
    bool undoShown = false;
    friend bool operator==(const ResetRow &, const ResetRow &) = default;
};
ResetRow resetRow(const NoteAppearance &appearance, bool canUndoReset);

// The font menu's choices in declaration order, with their titles.
QList<NoteFontStyle> fontChoices();

}  // namespace NoteAppearanceRules

// The popover's edits, each one call on the store. Nothing changes the appearance after the library
// failed to load; the checklist option is a setting of its own and is always written.
namespace NoteAppearanceEditing {
// Copies the appearance, lets `change` replace one field and assigns the copy back.
void edit(NoteStore &store, const std::function<void(NoteAppearance &)> &change);
void setFontStyle(NoteStore &store, NoteFontStyle style);
void setSliderValue(NoteStore &store, const NoteAppearanceRules::SliderRow &row, double value);
void stepTextSize(NoteStore &store, int step);
void resetToDefaults(NoteStore &store);
void undoReset(NoteStore &store);
void setMoveCompletedToBottom(NoteStore &store, bool on);
}  // namespace NoteAppearanceEditing

}  // namespace Inkbay::MainWindow
