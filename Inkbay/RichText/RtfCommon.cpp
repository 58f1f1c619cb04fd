/*
 * Translates between what RTF's font and list tables hold and the library's own values. A font
 * name is split into family, weight and slant, a family is turned back into a name and a family
 * word, and a list marker format is split into a level number code with its surrounding text, or
 * rebuilt from them. The functions keep no changing state between calls, so they can be called in
 * any order. The two directions need to agree, because what one writes the other has to read back,
 * though several spellings may fold into one.
 */
#include "Inkbay/RichText/RtfCommon.h"

#include "Inkbay/RichText/RichTextError.h"

#include <optional>


namespace Inkbay::RichText::Rtf {

namespace {

struct StyleWord {
    const char *word;
    int weight;  // 0: leaves the weight alone
    bool italic;
};

// Face suffixes of PostScript names ("Helvetica-BoldOblique"), longest match first.
const StyleWord styleWords[] = {
    {"ExtraBold", 800, false}, {"UltraBold", 800, false}, {"SemiBold", 600, false}, {"Semibold", 600, false},
    {"DemiBold", 600, false}, {"Demibold", 600, false}, {"UltraLight", 200, false}, {"ExtraLight", 200, false},
    {"Bold", 700, false}, {"Heavy", 800, false}, {"Black", 900, false}, {"Medium", 500, false},
    {"Light", 300, false}, {"Thin", 100, false}, {"Regular", 400, false}, {"Roman", 400, false},
    {"Book", 400, false}, {"Plain", 400, false}, {"Normal", 400, false}, {"Italic", 0, true},
    {"Oblique", 0, true},
};

// Reads a style suffix made only of known words ("BoldItalic"); false when anything else is left.
bool parseStyleSuffix(QStringView suffix, int &weight, bool &italic)
{
    bool any = false;
    while (!suffix.isEmpty()) {
        bool matched = false;
        // No word in the table is the start of another, so at most one can match here.
        // "BoldOblique" first takes "Bold" (700), then "Oblique" sets italic and leaves the weight
        // at 700.
        for (const StyleWord &w : styleWords) {
            const QLatin1StringView word(w.word);
            if (suffix.startsWith(word)) {
                if (w.weight)
                    weight = w.weight;
                italic = italic || w.italic;
                suffix = suffix.mid(word.size());
                matched = any = true;
                break;
            }
        }
        // The outputs keep what earlier words set: "BoldX" returns false with weight already 700.
        // A caller that wants all or nothing has to ignore them on false.
        if (!matched)
            return false;
    }
    // An empty suffix gives false, so a name ending in a bare dash keeps that dash in its family.
    return any;
}

// The digits (at most nine) after the first "wght" followed by any: the weight axis of a variable system
// font's name. Scanned by hand: every note read looks its font names up, and a regular expression would
// bring its engine and compiler into the program's memory for this alone.
std::optional<QStringView> variableWeight(QStringView name)
{
    // A "wght" without digits is passed over and the search goes on behind it. The result is a
    // view into the name, which has to outlive it.
    for (qsizetype at = name.indexOf(u"wght"); at >= 0; at = name.indexOf(u"wght", at + 1)) {
        const qsizetype begin = at + 4;
        qsizetype end = begin;
        while (end < name.size() && end - begin < 9 && name.at(end).isDigit())
            ++end;
        if (end > begin)
            return name.mid(begin, end - begin);
    }
    return std::nullopt;
}

}  // namespace

int scaled(double value, double factor)
{
    if (!std::isfinite(value))
        throw RichTextError(RichTextErrorCode::InvalidValue, QStringLiteral("A number in the text's attributes is not finite (%1).").arg(value));
    // A finite value can still become infinite here; the clamp brings it back to 2.0e9, which fits
    // an int (at most 2147483647). 12.5 points times 20 gives 250.
    const double v = value * factor;
    return int(std::llround(std::clamp(v, -2.0e9, 2.0e9)));
}

FontFace faceFromFontName(const QString &rawName)
{
    const QString name = rawName.trimmed();
    FontFace face;
    if (name.startsWith(u'.')) {
        // Private system font names cannot be looked up anywhere; they mean "the system font".
        face.family = name.contains(QLatin1String("Mono")) ? Font::SystemMonospacedFamily : Font::SystemFamily;
        const std::optional<QStringView> variable = variableWeight(name);
        const qsizetype dash = name.indexOf(u'-');
        QStringView suffix = dash >= 0 ? QStringView(name).mid(dash + 1) : QStringView();
        const qsizetype underscore = suffix.indexOf(u'_');
        // Cuts off what follows the style words, so "Regular_wght7000000" is parsed as "Regular";
        // the axis was already read from the whole name.
        if (underscore >= 0)
            suffix = suffix.left(underscore);
        int weight = Font::Regular;
        bool italic = false;
        if (!suffix.isEmpty() && parseStyleSuffix(suffix, weight, italic)) {
            face.weightFromName = weight != Font::Regular;
        } else if (dash < 0) {
            // ".AppleSystemUIFontBold", ".AppleSystemUIFontItalic"
            for (const StyleWord &w : styleWords) {
                // Table order matters here: a name ending in "SemiBold" also ends in "Bold", and
                // has to meet the longer word first to get 600 instead of 700.
                if (name.endsWith(QLatin1StringView(w.word))) {
                    if (w.weight)
                        weight = w.weight;
                    italic = italic || w.italic;
                    face.weightFromName = w.weight != 0 && w.weight != Font::Regular;
                    break;
                }
            }
        }
        if (variable) {
            double value = variable->toDouble();
            // Large values are taken as the weight times 10000: 7000000 becomes 700, while 700
            // stays as it is. A result outside 1 to 1000 is dropped and the weight from the style
            // words stands.
            if (value >= 10000)
                value /= 10000;
            if (value >= 1 && value <= 1000) {
                weight = int(std::lround(value));
                // Set even when the axis says 400, unlike for style words, where Regular does not
                // count as a weight from the name.
                face.weightFromName = true;
            }
        }
        face.weight = weight;
        face.italic = italic || name.contains(QLatin1String("Italic"));
        return face;
    }
    face.family = name;
    const qsizetype dash = name.lastIndexOf(u'-');
    // A dash at position 0 is not a separator, since cutting there would leave an empty family.
    // Taking the last dash lets "Foo-Bar-Bold" become family "Foo-Bar" with weight 700.
    if (dash > 0) {
        int weight = Font::Regular;
        bool italic = false;
        // Parsed into locals, so an unknown suffix leaves the face with the full name and its
        // default weight and slant.
        if (parseStyleSuffix(QStringView(name).mid(dash + 1), weight, italic)) {
            face.family = name.left(dash);
            face.weight = weight;
            face.italic = italic;
            face.weightFromName = weight != Font::Regular;
        }
    }
    return face;
}

QString fontNameForFamily(const QString &family)
{
    // faceFromFontName maps this name back to the same family: it starts with a dot and contains
    // "Mono", and its suffix gives the regular weight.
    if (family == Font::SystemMonospacedFamily)
        return QStringLiteral(".AppleSystemUIFontMonospaced-Regular");
    return family;
}

const char *fontFamilyWord(const QString &family)
{
    static const QStringList swiss = {QStringLiteral("Helvetica"), QStringLiteral("Arial"), QStringLiteral("HelveticaNeue"),
                                      QStringLiteral("Verdana"), QStringLiteral("Tahoma")};
    static const QStringList roman = {QStringLiteral("Times"), QStringLiteral("Times New Roman"), QStringLiteral("TimesNewRomanPSMT"),
                                      QStringLiteral("Georgia"), QStringLiteral("Palatino"), QStringLiteral("Baskerville"),
                                      QStringLiteral("Didot"), QStringLiteral("Iowan Old Style")};
    static const QStringList modern = {QStringLiteral("Courier"), QStringLiteral("Courier New"), QStringLiteral("Menlo"),
                                       QStringLiteral("Monaco"), QStringLiteral("DejaVu Sans Mono")};
    // Matching is exact, including case. The words returned are string literals, so the caller
    // never frees them.
    if (swiss.contains(family))
        return "\\fswiss";
    if (roman.contains(family))
        return "\\froman";
    if (modern.contains(family))
        return "\\fmodern";
    return "\\fnil";
}

ListMarker listMarker(const QString &format)
{
    ListMarker marker;
    const qsizetype open = format.indexOf(u'{');
    const qsizetype close = open >= 0 ? format.indexOf(u'}', open) : -1;
    // Without a complete placeholder only the first character survives, as the bullet; an empty
    // format gets U+2022.
    if (open < 0 || close < 0) {
        marker.nfc = 23;
        marker.bullet = format.isEmpty() ? QChar(0x2022) : format.at(0);
        return marker;
    }
    marker.prefix = format.left(open);
    marker.suffix = format.mid(close + 1);
    // For "({decimal})" open is 1 and close is 9, so the name is the 7 characters from index 2,
    // the prefix "(" and the suffix ")".
    const QString name = format.mid(open + 1, close - open - 1);
    if (name == QLatin1String("decimal") || name == QLatin1String("decimal-leading-zero"))
        marker.nfc = 0;
    else if (name == QLatin1String("upper-roman"))
        marker.nfc = 1;
    else if (name == QLatin1String("lower-roman"))
        marker.nfc = 2;
    else if (name == QLatin1String("upper-alpha") || name == QLatin1String("upper-latin"))
        marker.nfc = 3;
    else if (name == QLatin1String("lower-alpha") || name == QLatin1String("lower-latin"))
        marker.nfc = 4;
    else if (name == QLatin1String("none"))
        marker.nfc = 255;
    else {
        // "disc" and names not known here both end up as U+2022. The prefix and suffix stay set
        // for bullets too.
        marker.nfc = 23;
        if (name == QLatin1String("circle"))
            marker.bullet = QChar(0x25E6);
        else if (name == QLatin1String("square"))
            marker.bullet = QChar(0x25AA);
        else if (name == QLatin1String("hyphen"))
            marker.bullet = QChar(0x2043);
        else if (name == QLatin1String("check"))
            marker.bullet = QChar(0x2713);
        else
            marker.bullet = QChar(0x2022);
    }
    return marker;
}

QString markerFormat(int nfc, QChar bullet, const QString &prefix, const QString &suffix)
{
    QString name;
    switch (nfc) {
    case 0: name = QStringLiteral("decimal"); break;
    case 1: name = QStringLiteral("upper-roman"); break;
    case 2: name = QStringLiteral("lower-roman"); break;
    case 3: name = QStringLiteral("upper-alpha"); break;
    case 4: name = QStringLiteral("lower-alpha"); break;
    case 255: return QStringLiteral("{none}");
    default:
        // Accepts more characters than listMarker produces, such as a plain hyphen or U+25A0, so
        // bullets from other programs find a name. A null bullet becomes "disc".
        switch (bullet.unicode()) {
        case 0x25E6: name = QStringLiteral("circle"); break;
        case 0x25AA: case 0x25A0: name = QStringLiteral("square"); break;
        case 0x2043: case u'-': case 0x2013: name = QStringLiteral("hyphen"); break;
        case 0x2713: name = QStringLiteral("check"); break;
        default: name = QStringLiteral("disc"); break;
        }
        // Bullets, like "{none}" above, leave out prefix and suffix; just the numbered formats
        // carry them.
        return QStringLiteral("{") + name + QStringLiteral("}");
    }
    return prefix + QStringLiteral("{") + name + QStringLiteral("}") + suffix;
}

}  // namespace Inkbay::RichText::Rtf
