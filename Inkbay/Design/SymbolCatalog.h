#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace Inkbay {

// Symbol names (as the interface and stored space icons name them, for example "chevron.right" or
// "star.fill") drawn from the icon set shipped in the resources. A name is only ever looked up in one
// fixed table: names that come from outside (imports, cloud records) never become a file path, and a
// name the table does not know draws a neutral glyph.
namespace SymbolCatalog {

struct SymbolFile {
    QString iconName;      // the shipped icon, without variant
    bool filled = false;   // the name ended in ".fill"
    QString resourcePath;  // the Qt resource holding the SVG
    friend bool operator==(const SymbolFile &, const SymbolFile &) = default;
};

// The file a symbol name maps to; nullopt for a name the table does not know.
std::optional<SymbolFile> lookup(const QString &name);
bool isKnown(const QString &name);
// The glyph drawn for unknown names.
QString fallbackResourcePath();
// Every base name of the table (without ".fill").
QStringList tableNames();

// How heavy a symbol's lines are: as the icon set draws them, or a step heavier, and at least a device
// pixel, for a small symbol that must show as a mark (thinner lines never reach their colour on screen).
enum class Weight { regular, medium };

// The symbol drawn at `size` logical pixels (square), tinted `colour`, for a device pixel ratio. Cached
// per (name, size, colour, ratio, weight).
QPixmap pixmap(const QString &name, int size, const QColor &colour, qreal devicePixelRatio = 1.0, Weight weight = Weight::regular);
// An icon for buttons and menus: the symbol tinted `colour` at the usual sizes.
QIcon icon(const QString &name, const QColor &colour);
// Number of pixmaps rendered since start (tests check that the cache serves repeats).
int renderCount();

// A symbol shown on a label or a button, tinted from the widget (its palette), and tinted again on every
// palette change, so that it follows the appearance. A later call for the same widget replaces it.
using Tint = std::function<QColor(const QWidget &widget)>;
void showOn(QLabel *label, const QString &name, int size, Tint tint);
void showOn(QAbstractButton *button, const QString &name, Tint tint);

}  // namespace SymbolCatalog

}  // namespace Inkbay
