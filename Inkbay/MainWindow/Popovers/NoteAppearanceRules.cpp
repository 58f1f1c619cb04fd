/*
 * Works out what the appearance popover draws and carries its changes to the store. The rules half
 * needs no store: labels, button states and the list of rows follow from the arguments and fixed
 * defaults. The editing half writes: font style and slider changes pass through edit(), which
 * assigns a whole changed appearance, while text size, reset, undo and the checklist option go
 * straight to a store method.
 */
#include "Inkbay/MainWindow/Popovers/NoteAppearanceRules.h"

#include "Inkbay/Library/NoteStore.h"

#include <cmath>

namespace Inkbay::MainWindow {

namespace NoteAppearanceRules {

QString letterSpacingLabel(double value)
{
    if (std::abs(value - FirstInstallDefaults::noteAppearance().letterSpacing) < 0.01)
        return QStringLiteral("Normal");
    return QString::asprintf("%.1f pt", value);
}

QString lineSpacingLabel(double value) { return QString::asprintf("%.2f", value) + QChar(0x00D7); }

QString pointsLabel(double value) { return QString::asprintf("%.0f pt", value); }

QString percentLabel(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value * 100))) + QLatin1Char('%');
}

const QList<SliderRow> &sliderRows()
{
    // Built on the first call and kept, so the returned reference stays valid. Each row names its
    // field by pointer to member, which lets setSliderValue write any of them without a switch.
    // Bounds are in the field's own unit: the opacities run from 0 to 1 and only their label
    // multiplies by 100.
    static const QList<SliderRow> rows = {
        {QStringLiteral("Letter spacing"), &NoteAppearance::letterSpacing, -0.5, 2.0, &letterSpacingLabel},
        {QStringLiteral("Line spacing"), &NoteAppearance::lineHeight, 0.9, 1.8, &lineSpacingLabel},
        {QStringLiteral("Paragraph spacing"), &NoteAppearance::paragraphSpacing, 0, 24, &pointsLabel},
        {QStringLiteral("List spacing"), &NoteAppearance::listSpacing, 0, 20, &pointsLabel},
        {QStringLiteral("Note block opacity"), &NoteAppearance::backgroundOpacity, 0, 1, &percentLabel},
        {QStringLiteral("Content opacity"), &NoteAppearance::contentOpacity, 0, 1, &percentLabel},
    };
    return rows;
}

TextSizeStepper textSizeStepper(qint64 fontSize)
{
    // Both comparisons are strict, so at 10 only increasing is offered and at 24 only decreasing;
    // 14 allows both.
    return {QString::number(fontSize) + QStringLiteral(" pt"), fontSize > smallestTextSize, fontSize < largestTextSize};
}

QList<SectionEntry> sectionLayout(std::optional<NoteAppearanceSection> initial,
                                  std::optional<NoteAppearanceSection> expanded)
{
    using Kind = SectionEntry::Kind;
    // An initial section wins outright: `expanded` is then ignored and no rows are listed.
    if (initial == NoteAppearanceSection::appearance)
        return {{Kind::appearanceControls}};
    if (initial == NoteAppearanceSection::behavior)
        return {{Kind::behaviorControls}};
    const bool appearanceOpen = expanded == NoteAppearanceSection::appearance;
    const bool behaviorOpen = expanded == NoteAppearanceSection::behavior;
    const SectionEntry separator{Kind::separator, false, false, separatorIndent};
    // With nothing expanded the result is appearance row, separator, behavior row. With Behavior
    // expanded it is dimmed appearance row, separator, behavior row, separator, behavior controls.
    QList<SectionEntry> entries{{Kind::appearanceRow, appearanceOpen, behaviorOpen}, separator};
    if (appearanceOpen) {
        entries.append({Kind::appearanceControls});
        return entries;
    }
    entries.append({Kind::behaviorRow, behaviorOpen, false});
    if (behaviorOpen)
        entries << separator << SectionEntry{Kind::behaviorControls};
    return entries;
}

std::optional<NoteAppearanceSection> toggled(std::optional<NoteAppearanceSection> expanded, NoteAppearanceSection row)
{
    if (expanded == row)
        return std::nullopt;
    return row;
}

std::optional<SpringParameters> expansionAnimation(bool reduceMotion)
{
    if (reduceMotion)
        return std::nullopt;
    return SpringParameters{0.28, 0.85};
}

ResetRow resetRow(const NoteAppearance &appearance, bool canUndoReset)
{
    return {appearance != FirstInstallDefaults::noteAppearance(), canUndoReset};
}

QList<NoteFontStyle> fontChoices() { return NoteFontStyles::all(); }

}  // namespace NoteAppearanceRules

namespace NoteAppearanceEditing {

void edit(NoteStore &store, const std::function<void(NoteAppearance &)> &change)
{
    if (store.loadFailed())
        return;
    // The change works on a copy, so the store receives one complete value and not a half-edited
    // one.
    NoteAppearance appearance = store.noteAppearance();
    change(appearance);
    store.setNoteAppearance(appearance);
}

void setFontStyle(NoteStore &store, NoteFontStyle style)
{
    edit(store, [style](NoteAppearance &a) { a.fontStyle = style; });
}

void setSliderValue(NoteStore &store, const NoteAppearanceRules::SliderRow &row, double value)
{
    // Capturing the row by reference is fine because edit() runs the change before it returns.
    edit(store, [&row, value](NoteAppearance &a) { a.*row.field = value; });
}

void stepTextSize(NoteStore &store, int step) { store.adjustFont(step); }
void resetToDefaults(NoteStore &store) { store.resetNoteAppearanceToDefaults(); }
void undoReset(NoteStore &store) { store.undoNoteAppearanceReset(); }
void setMoveCompletedToBottom(NoteStore &store, bool on) { store.setMoveCompletedChecklistItemsToBottom(on); }

}  // namespace NoteAppearanceEditing

}  // namespace Inkbay::MainWindow
