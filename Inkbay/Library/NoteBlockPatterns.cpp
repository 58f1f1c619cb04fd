#include "Inkbay/Library/NoteBlockPatterns.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace Inkbay::NoteBlockPatterns {

namespace {
const QRegularExpression &numberMarkerPattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*\\. "));
    return re;
}
const QRegularExpression &bareNumber()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*\\.$"));
    return re;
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

QString indentation(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    return line.left(i);
}

QString numberMarker(const QString &text)
{
    if (text.isEmpty() || text.at(0) < u'0' || text.at(0) > u'9')
        return QString();  // most paragraphs: no need to run the pattern
    const auto match = numberMarkerPattern().match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

std::optional<qint64> lastGroupValue(const QString &marker)
{
    const QStringList groups = marker.left(marker.size() - 2).split(u'.', Qt::SkipEmptyParts);
    if (groups.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = groups.last().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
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

QString markerText(MarkerKind kind) { return QString(glyph(kind)) + u' '; }

std::optional<Marker> markerAt(QStringView text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return std::nullopt;
    if (const auto kind = glyphKind(text.at(at)); kind && at + 1 < text.size() && text.at(at + 1) == u' ')
        return Marker{*kind, 2};
    if (text.at(at) < u'0' || text.at(at) > u'9')
        return std::nullopt;
    const QString number = numberMarker(text.mid(at).toString());
    if (number.isEmpty())
        return std::nullopt;
    return Marker{MarkerKind::numbered, number.size()};
}

std::optional<QString> continuation(const QString &line)
{
    const QString indent = indentation(line);
    const auto found = markerAt(line, indent.size());
    if (!found)
        return std::nullopt;
    if (found->kind == MarkerKind::bullet)
        return indent + markerText(MarkerKind::bullet);
    if (found->kind != MarkerKind::numbered)
        return indent + markerText(MarkerKind::open);
    const QString marker = line.mid(indent.size(), found->length);
    const auto value = lastGroupValue(marker);
    if (!value || *value == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return indent + QString::number(*value + 1) + QStringLiteral(". ");
}

bool isEmptyListItem(const QString &line)
{
    const QString rest = trimmedLine(line.mid(indentation(line).size()));
    return (rest.size() == 1 && glyphKind(rest.front())) || bareNumber().match(rest).hasMatch();
}

bool hasMeaningfulText(const QString &text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        const QString trimmed = trimmedLine(text.mid(start, i - start));
        start = i + 1;
        if (trimmed.isEmpty() || (trimmed.size() == 1 && glyphKind(trimmed.front())) || trimmed == QLatin1String("/"))
            continue;
        if (bareNumber().match(trimmed).hasMatch())
            continue;
        return true;
    }
    return false;
}

}  // namespace Inkbay::NoteBlockPatterns
