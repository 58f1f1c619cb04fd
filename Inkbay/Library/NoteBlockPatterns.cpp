/*
 * Recognises the marker that opens a list line, works out the marker for the line that follows,
 * and tells bare markers from real text. The number functions rest on one scan,
 * numberGroupsLength, which finds digits joined by single dots. markerAt combines that scan with
 * the glyph table, and continuation adds the indentation and the next number. Nothing here keeps
 * state; every length is in UTF-16 units.
 */
#include "Inkbay/Library/NoteBlockPatterns.h"

#include <limits>

namespace Inkbay::NoteBlockPatterns {

namespace {
// ASCII digits only, because lastGroupValue subtracts u'0' from each one; a digit of another
// script would give a wrong value there.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "2.", "1.3.": a number marker without its space.
bool isBareNumber(QStringView text)
{
    // The dot must be the last character: "1.3." has groups of length 3 in a text of 4, while
    // "1.3" and "2. x" fail.
    const qsizetype groups = numberGroupsLength(text);
    return groups > 0 && groups + 1 == text.size() && text.at(groups) == u'.';
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Trimmed of white space and of every line-break character.
QString trimmedLine(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start).isSpace() || isLineBreak(text.at(start))))
        ++start;
    while (end > start && (text.at(end - 1).isSpace() || isLineBreak(text.at(end - 1))))
        --end;
    return text.mid(start, end - start);
}
}  // namespace

qsizetype indentationLength(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    return i;
}

QString indentation(const QString &line)
{
    return line.left(indentationLength(line));
}

qsizetype numberGroupsLength(QStringView text)
{
    auto digits = [&](qsizetype i) {
        while (i < text.size() && isDigit(text.at(i)))
            ++i;
        return i;
    };
    qsizetype i = digits(0);
    if (i == 0)
        return 0;
    // A dot is taken only when a digit follows it, so the scan stops before a marker's closing
    // dot: "1.2. " gives 3.
    while (i + 1 < text.size() && text.at(i) == u'.' && isDigit(text.at(i + 1)))
        i = digits(i + 1);
    return i;
}

qsizetype numberMarkerLength(QStringView text)
{
    const qsizetype i = numberGroupsLength(text);
    return i > 0 && i + 1 < text.size() && text.at(i) == u'.' && text.at(i + 1) == u' ' ? i + 2 : 0;
}

QString numberMarker(const QString &text)
{
    return text.left(numberMarkerLength(text));
}

// The group is digits only, so it is read here rather than through a general number parser.
std::optional<qint64> lastGroupValue(QStringView marker)
{
    // The marker must end in its dot and space, which are cut off here. "1.12. " leaves "1.12",
    // whose last group starts after the dot; with no dot, lastIndexOf gives -1 and the whole text
    // is the group.
    const QStringView groups = marker.chopped(2);
    qint64 value = 0;
    for (const QChar c : groups.mid(groups.lastIndexOf(u'.') + 1)) {
        const int digit = c.unicode() - u'0';
        // Checked before multiplying, since signed overflow is undefined behaviour.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isNumberMarker(QStringView marker, qint64 number)
{
    // The digits come out lowest first, hence the reversed comparison below. A leading zero never
    // matches: "03. " is 4 long, but 3 needs 3.
    char16_t digits[24];
    qsizetype count = 0;
    do {
        digits[count++] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number > 0);
    if (marker.size() != count + 2 || marker.at(count) != u'.' || marker.at(count + 1) != u' ')
        return false;
    for (qsizetype i = 0; i < count; ++i)
        if (marker.at(i) != QChar(digits[count - 1 - i]))
            return false;
    return true;
}

std::optional<MarkerKind> glyphKind(QChar glyph)
{
    switch (glyph.unicode()) {
    case bulletGlyph: return MarkerKind::bullet;
    case openBoxGlyph: return MarkerKind::open;
    case tickedBoxGlyph: return MarkerKind::ticked;
    default: return std::nullopt;
    }
}

QChar glyph(MarkerKind kind)
{
    switch (kind) {
    case MarkerKind::bullet: return QChar(bulletGlyph);
    case MarkerKind::open: return QChar(openBoxGlyph);
    case MarkerKind::ticked: return QChar(tickedBoxGlyph);
    case MarkerKind::numbered: break;
    }
    return {};
}

// Needs a glyph kind: numbered has no fixed glyph and would give a null character and a space.
QString markerText(MarkerKind kind) { return QString(glyph(kind)) + u' '; }

std::optional<Marker> markerAt(QStringView text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return std::nullopt;
    if (const auto kind = glyphKind(text.at(at)); kind && at + 1 < text.size() && text.at(at + 1) == u' ')
        return Marker{*kind, 2};
    const qsizetype number = numberMarkerLength(text.mid(at));
    if (number == 0)
        return std::nullopt;
    return Marker{MarkerKind::numbered, number};
}

std::optional<QString> continuation(const QString &line)
{
    const QString indent = indentation(line);
    const auto found = markerAt(line, indent.size());
    if (!found)
        return std::nullopt;
    if (found->kind == MarkerKind::bullet)
        return indent + markerText(MarkerKind::bullet);
    // A ticked item is followed by an open box, so a new item starts undone.
    if (found->kind != MarkerKind::numbered)
        return indent + markerText(MarkerKind::open);
    const auto value = lastGroupValue(QStringView(line).mid(indent.size(), found->length));
    // The largest qint64 has no successor, so such a line is not continued.
    if (!value || *value == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return indent + QString::number(*value + 1) + QStringLiteral(". ");
}

bool isEmptyListItem(const QString &line)
{
    const QString rest = trimmedLine(line.mid(indentation(line).size()));
    return (rest.size() == 1 && glyphKind(rest.front())) || isBareNumber(rest);
}

bool hasMeaningfulText(const QString &text)
{
    qsizetype start = 0;
    // Runs one step past the end so that a last line without a break is tested too. "\r\n" yields
    // an empty line between its two characters, which is skipped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        const QString trimmed = trimmedLine(text.mid(start, i - start));
        start = i + 1;
        if (trimmed.isEmpty() || (trimmed.size() == 1 && glyphKind(trimmed.front())) || trimmed == QLatin1String("/"))
            continue;
        if (isBareNumber(trimmed))
            continue;
        return true;
    }
    return false;
}

}  // namespace Inkbay::NoteBlockPatterns
