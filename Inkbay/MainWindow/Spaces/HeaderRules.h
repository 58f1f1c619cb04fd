#pragma once

#include "Inkbay/Library/NoteStore.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace Inkbay::MainWindow {

// The elements of the space header row, left to right.
enum class SpaceHeaderElement { archiveBack, backToNotes, spaceIcon, spaceTitle, dragArea, headerActions };

namespace SpaceHeaderRules {
// `noteSelected`: the store names an open note; `noteOpen`: its value is loaded.
QList<SpaceHeaderElement> elements(SpaceNavigation navigation, bool noteSelected, bool noteOpen);

struct BackButtonTexts {
    QString help;
    QString accessibilityLabel;
};
// The back button of the archive screens: to the archive list (`overview` true) or to the active spaces.
BackButtonTexts archiveBackButton(bool overview);

QString iconButtonAccessibilityLabel(const QString &spaceName);
QString titleAccessibilityLabel(const QString &title, bool opensSwitcher);

// The title's click: a press inside the text and chevron (grown 4 left and right, 6 above and below)
// that moved the pointer less than 3 between press and release.
constexpr double titleDragDistance = 3;
QRectF titleClickArea(const QRectF &label, const QRectF &chevron);
bool movedFar(const QPointF &pressGlobal, const QPointF &nowGlobal);
bool isTitleClick(const QRectF &label, const QRectF &chevron, const QPointF &pressLocal, const QPointF &pressGlobal,
                  const QPointF &releaseGlobal);
}  // namespace SpaceHeaderRules

namespace SpaceOverviewRules {
QString title(bool archived);
// "1 note", "0 notes", "3 notes".
QString noteCount(qsizetype count);
// Always the plural word: "Trip, 1 notes".
QString rowAccessibilityLabel(const QString &name, qsizetype count);

struct EmptyState {
    QString symbol;
    QString title;
    QString text;
    bool offersButtons = false;
};
EmptyState emptyState(bool archived);
}  // namespace SpaceOverviewRules

}  // namespace Inkbay::MainWindow
