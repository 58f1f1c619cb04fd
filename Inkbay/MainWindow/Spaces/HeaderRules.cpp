/*
 * Stateless rules and texts for the space header and the space overview: every function answers
 * from its arguments alone. The header half picks the elements of the row, words its buttons and
 * labels, and tells a click on the title from a drag. The overview half supplies the title, the
 * note counts and the texts of an empty list.
 */
#include "Inkbay/MainWindow/Spaces/HeaderRules.h"

#include <cmath>

namespace Inkbay::MainWindow {

namespace SpaceHeaderRules {

QList<SpaceHeaderElement> elements(SpaceNavigation navigation, bool noteSelected, bool noteOpen)
{
    QList<SpaceHeaderElement> row;
    // The two back buttons exclude each other: a selected note gets backToNotes alone, even on an
    // archive screen.
    if (navigation != SpaceNavigation::active && !noteSelected)
        row.append(SpaceHeaderElement::archiveBack);
    if (noteSelected)
        row.append(SpaceHeaderElement::backToNotes);
    // This asks noteOpen, not noteSelected, so a note still loading keeps the space's icon and
    // title beside backToNotes.
    if (!noteOpen && navigation != SpaceNavigation::archivedSpace)
        row.append({SpaceHeaderElement::spaceIcon, SpaceHeaderElement::spaceTitle});
    row.append(SpaceHeaderElement::dragArea);
    row.append(SpaceHeaderElement::headerActions);
    return row;
}

BackButtonTexts archiveBackButton(bool overview)
{
    if (overview)
        return {QStringLiteral("Archived spaces (Esc)"), QStringLiteral("Back to archived spaces")};
    return {QStringLiteral("Back to active spaces (Esc)"), QStringLiteral("Back to active spaces")};
}

QString iconButtonAccessibilityLabel(const QString &spaceName) { return QStringLiteral("Change icon for ") + spaceName; }

QString titleAccessibilityLabel(const QString &title, bool opensSwitcher)
{
    return title + (opensSwitcher ? QStringLiteral(". Drag to move; click to switch spaces.") : QStringLiteral(". Drag to move."));
}

// The union also covers the gap between text and chevron. A label of 0 to 50 by 0 to 20 with a
// chevron of 54 to 62 by 6 to 14 gives -4 to 66 by -6 to 26.
QRectF titleClickArea(const QRectF &label, const QRectF &chevron) { return label.united(chevron).adjusted(-4, -6, 4, 6); }

bool movedFar(const QPointF &pressGlobal, const QPointF &nowGlobal)
{
    const QPointF d = nowGlobal - pressGlobal;
    // The limit itself counts as far: an offset of (3, 0) is a drag, while (2, 2), about 2.83, is
    // still a click.
    return std::hypot(d.x(), d.y()) >= titleDragDistance;
}

bool isTitleClick(const QRectF &label, const QRectF &chevron, const QPointF &pressLocal, const QPointF &pressGlobal,
                  const QPointF &releaseGlobal)
{
    return titleClickArea(label, chevron).contains(pressLocal) && !movedFar(pressGlobal, releaseGlobal);
}

}  // namespace SpaceHeaderRules

namespace SpaceOverviewRules {

QString title(bool archived) { return archived ? QStringLiteral("Archived spaces") : QStringLiteral("Your spaces"); }

QString noteCount(qsizetype count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("note") : QStringLiteral("notes"));
}

QString rowAccessibilityLabel(const QString &name, qsizetype count) { return QStringLiteral("%1, %2 notes").arg(name).arg(count); }

EmptyState emptyState(bool archived)
{
    if (archived)
        return {QStringLiteral("archivebox"), QStringLiteral("No archived spaces"),
                QStringLiteral("Right-click a space and choose Archive space."), false};
    return {QStringLiteral("square.stack"), QStringLiteral("No active spaces"),
            QStringLiteral("Create a space or restore one from the archive."), true};
}

}  // namespace SpaceOverviewRules

}  // namespace Inkbay::MainWindow
