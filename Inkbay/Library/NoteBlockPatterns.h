#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The marker vocabulary of list lines: "• ", "☐ ", "☑ " and number markers ("3. ", "1.2. ") after a
// line's indentation (leading spaces and tabs). A line is one paragraph's text without its break.
namespace Inkbay::NoteBlockPatterns {

// The glyphs of the text-form markers; each marker is its glyph and one space.
inline constexpr char16_t bulletGlyph = u'\u2022';     // •
inline constexpr char16_t openBoxGlyph = u'\u2610';    // ☐
inline constexpr char16_t tickedBoxGlyph = u'\u2611';  // ☑

enum class MarkerKind { bullet, open, ticked, numbered };
struct Marker {
    MarkerKind kind = MarkerKind::bullet;
    qsizetype length = 0;  // with its space: 2 for a glyph marker, "12. " is 4
    friend bool operator==(const Marker &, const Marker &) = default;
};
// The marker that starts at `at` in `text`: a glyph and its space ("• ", "☐ ", "☑ ") or a number
// marker ("12. ", "1.2. ").
std::optional<Marker> markerAt(QStringView text, qsizetype at = 0);
// The glyph of a glyph marker; none for a number marker.
std::optional<MarkerKind> glyphKind(QChar glyph);
QChar glyph(MarkerKind kind);
// The glyph and its space.
QString markerText(MarkerKind kind);

// The leading spaces and tabs.
QString indentation(const QString &line);
qsizetype indentationLength(QStringView line);
// The indentation and marker that the next line starts with after Return.
std::optional<QString> continuation(const QString &line);
// A marker with nothing after it ("• ", "☐", "12.").
bool isEmptyListItem(const QString &line);
// True when some line, trimmed, is more than a bare list marker ("•", "☐", "☑"), a lone "/" or a bare
// number marker such as "2." or "1.3.". Lines end at every line-break character.
bool hasMeaningfulText(const QString &text);

// The length of the digits and dotted groups of digits at the start of a text ("12", "1.2"), or 0.
qsizetype numberGroupsLength(QStringView text);
// The length of the number marker at the start of a text: its groups, then ". " ("12. ", "1.2. "), or 0.
qsizetype numberMarkerLength(QStringView text);
// The number marker at the start of a string ("^[0-9]+(?:\.[0-9]+)*\. "), or an empty string.
QString numberMarker(const QString &text);
// The decimal value of the last dotted group of a number marker ("1.12. " → 12); none when it does not
// fit 64 bits.
std::optional<qint64> lastGroupValue(QStringView marker);
// Whether a marker reads as the number (not negative) in decimal digits followed by ". ".
bool isNumberMarker(QStringView marker, qint64 number);

}  // namespace Inkbay::NoteBlockPatterns
