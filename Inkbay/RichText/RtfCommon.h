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
// Before \par: the paragraph ends with CR (1), CR LF (2) or U+2029 (3) rather than a line feed.
inline constexpr const char *ParagraphEndWord = "inkbayparend";
// In a font table entry: the name is the family as it is, not a PostScript name with a face suffix.
inline constexpr const char *ExactFontNameWord = "inkbayfontexact";
// List membership of a paragraph whose text does not start with the list's own marker; other
// programs would draw a marker of their own for \ls and show it twice.
inline constexpr const char *TextListWord = "inkbayls";
inline constexpr const char *TextListLevelWord = "inkbayilvl";

// Doubles to the integers RTF stores; huge ones are clamped so that no value can overflow.
// A value that is not a number is refused rather than written as something else.
int scaled(double value, double factor);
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
    int nfc = 23;         // 23 bullet, 0 decimal, 1 upper roman, 2 lower roman, 3 upper letter, 4 lower letter, 255 none
    QString prefix;       // literal text before the marker
    QString suffix;       // literal text after it
    QChar bullet;         // for nfc 23
};
ListMarker listMarker(const QString &markerFormat);
QString markerFormat(int nfc, QChar bullet, const QString &prefix, const QString &suffix);

}  // namespace Inkbay::RichText::Rtf
