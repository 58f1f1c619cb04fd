#pragma once

// Conventions the RTF reader and writer share (internal to the library).

#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Inkbay::RichText::Rtf {

// Control words of our own, for values standard RTF cannot carry exactly. Other readers ignore
// unknown control words, so they only add precision.
inline constexpr const char *WeightWord = "inkbayfontweight";       // CSS weight other than 400/700
inline constexpr const char *TailIndentWord = "inkbaytailindent";   // positive tail indent, twips
inline constexpr const char *AttachmentXWord = "inkbayattachx";     // attachment bounds origin, twips
inline constexpr const char *AttachmentYWord = "inkbayattachy";

// Doubles to the integers RTF stores; non-finite values become 0 and huge ones are clamped so that
// no value from outside can overflow.
inline int scaled(double value, double factor)
{
    const double v = value * factor;
    if (!std::isfinite(v))
        return 0;
    return int(std::llround(std::clamp(v, -2.0e9, 2.0e9)));
}
inline int twips(double points) { return scaled(points, 20); }

// How a font table name maps to a family, weight and slant.
struct FontFace {
    QString family;
    int weight = Font::Regular;
    bool italic = false;
    bool weightFromName = false;
};
FontFace faceFromFontName(const QString &name);
// The name written into the font table for a family.
QString fontNameForFamily(const QString &family);
// The RTF font family word (\fswiss, \froman, \fmodern, \fnil) for a family.
const char *fontFamilyWord(const QString &family);

// The marker of a list level in the listtable: \levelnfc value and the marker text with a
// placeholder for the number (\'0N in \leveltext).
struct ListMarker {
    int nfc = 23;         // 23 bullet, 0 decimal, 1 upper roman, 2 lower roman, 3 upper letter, 4 lower letter
    QString prefix;       // literal text before the marker
    QString suffix;       // literal text after it
    QChar bullet;         // for nfc 23
};
ListMarker listMarker(const QString &markerFormat);
QString markerFormat(int nfc, QChar bullet, const QString &prefix, const QString &suffix);

}  // namespace Inkbay::RichText::Rtf
