#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QFont>
#include <QString>
#include <functional>

namespace Inkbay {

// Sizes in the interface are given in points of the design, which are Qt's logical pixels. Every font
// of the application is made here so fractional sizes and weights are applied one way.
namespace FontHelper {
// Sets a size given in logical pixels (a point of the design) on `font`.
void setDesignSize(QFont &font, double size);
// The system's interface font at `size` and `weight`.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at `size` and `weight`.
QFont monospacedFont(double size, QFont::Weight weight = QFont::Normal);
// fontconfig's "serif" family at `size` and `weight`.
QFont serifFont(double size, QFont::Weight weight = QFont::Normal);

// Registers the fonts the application ships (DM Sans, Charter). Runs once per process; later calls
// return at once. Safe from any thread.
void registerShippedFonts();

// A font asked for by its PostScript-style name (for example "AvenirNext-DemiBold"). The name is
// turned into a family, weight and slant through a table; a family this computer does not have gives
// the system font at the same size and weight (never a silent substitute).
struct NamedFont {
    QString requestedName;   // the name asked for
    QFont font;
    bool available = false;  // false when the system font stands in
};
NamedFont namedFont(const QString &postScriptName, double size, QFont::Weight weight);

// Whether a family can be made on this computer (exact family name, case-insensitive).
bool hasFamily(const QString &family);

// Called with every PostScript-style name asked for (tests and diagnostics); empty to stop.
void setRequestObserver(std::function<void(const QString &)> observer);
}  // namespace FontHelper

namespace NoteFontStyles {
// The body font of a note style at `size` and `weight`: the bold name at semibold and above, the
// regular name otherwise; a missing named font gives the system font of the same size and weight.
QFont font(NoteFontStyle style, double size, QFont::Weight weight = QFont::Normal);
// The same, with the name that was asked for (empty for system, mono and serif).
FontHelper::NamedFont resolve(NoteFontStyle style, double size, QFont::Weight weight = QFont::Normal);
}  // namespace NoteFontStyles

namespace AppFontStyles {
// The interface font: system → the system font; claude → "Charter" with the weight applied.
QFont font(AppFontStyle style, double size, QFont::Weight weight = QFont::Normal);
// The platform-font form: claude asks for "Charter-Bold" at semibold and above, else "Charter", and
// falls back to the system font when that cannot be made.
QFont nsFont(AppFontStyle style, double size, QFont::Weight weight = QFont::Normal);
}  // namespace AppFontStyles

// The six fixed type styles of the interface, all of the system font.
namespace AppDesign::TypeStyle {
QFont title();    // 25, semibold
QFont section();  // 13, semibold
QFont label();    // 13, medium
QFont body();     // 12, regular
QFont caption();  // 11, regular
QFont status();   // 14, medium
}  // namespace AppDesign::TypeStyle

}  // namespace Inkbay
