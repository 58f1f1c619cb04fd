/*
 * Builds the wording of one quick start card from the step and from what the panel shows. The
 * step's number from position() drives the counter, the marks, the back button and the next title,
 * so these agree with one another. Nothing is kept between calls, so a changed panel state needs a
 * new card.
 */
#include "Inkbay/App/Core/QuickStartTexts.h"

namespace Inkbay::QuickStartTexts {

int position(FirstRunTourStep step)
{
    switch (step) {
    case FirstRunTourStep::newNote:
        return 1;
    case FirstRunTourStep::slash:
        return 2;
    case FirstRunTourStep::pin:
        return 3;
    }
    // Only a value outside the enumerators gets here, and it counts as the first step.
    return 1;
}

Card card(FirstRunTourStep step, bool isEditing, bool isPinned, const QString &shortcut)
{
    Card card;
    const int n = position(step);
    card.counter = QStringLiteral("Quick start · %1 of %2").arg(n).arg(stepCount);
    card.strongMarks = n;
    card.hasBack = n > 1;
    // At slash n is 2, giving "2 of 3", two strong marks and "Next"; at pin n equals stepCount,
    // giving "Done".
    card.nextTitle = n == stepCount ? QStringLiteral("Done") : QStringLiteral("Next");
    switch (step) {
    case FirstRunTourStep::newNote:
        card.title = isEditing ? QStringLiteral("Write a thought") : QStringLiteral("Make a note");
        card.detail = isEditing ? QStringLiteral("Type or paste anything. Your changes save automatically.")
                                : QStringLiteral("Choose New note from the ••• menu, then start typing.");
        break;
    case FirstRunTourStep::slash:
        card.title = QStringLiteral("A little structure");
        card.detail = isEditing ? QStringLiteral("Type / on a new line for headings, checklists and more.")
                                : QStringLiteral("Open a note, then type / on a new line to format it.");
        break;
    case FirstRunTourStep::pin:
        card.title = QStringLiteral("Always within reach");
        card.detail = shortcut + QStringLiteral(" brings your notes back. ")
                      + (isPinned ? QStringLiteral("This window stays on top.") : QStringLiteral("Pin it to stay on top."));
        break;
    }
    return card;
}

bool animatesStepChange(std::optional<bool> reduceMotionOverride, bool systemReduceMotion)
{
    // An override of false animates even when the system asks for reduced motion.
    return !reduceMotionOverride.value_or(systemReduceMotion);
}

}  // namespace Inkbay::QuickStartTexts
