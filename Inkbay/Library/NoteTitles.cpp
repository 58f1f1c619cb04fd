#include "Inkbay/Library/NoteTitles.h"

#include "Inkbay/Library/NoteBlockPatterns.h"

#include <algorithm>

namespace Inkbay {

namespace {

bool isLineTerminator(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Blanks within a line: tabs and the space separators, never line breaks.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

namespace NoteTitles {

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

namespace {
// Calls `visit` with each line of the text, blanks at both ends left out, until it returns false.
// Lines are found in place, so callers make strings only of the lines they keep.
template <typename Visit>
void forEachLine(const QString &text, Visit visit)
{
    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start <= length) {
        qsizetype end = start;
        while (end < length && !isLineTerminator(text.at(end)))
            ++end;
        QStringView line = QStringView(text).mid(start, end - start);
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.mid(1);
        while (!line.isEmpty() && isBlank(line.back()))
            line.chop(1);
        if (!visit(line) || end >= length)
            return;
        // CR LF ends one line, not two.
        start = end + 1;
        if (text.at(end) == QLatin1Char('\r') && start < length && text.at(start) == QLatin1Char('\n'))
            ++start;
    }
}

// The first `limit` non-blank lines of the text, attachment characters left out: a title needs one
// short line of a long note.
QStringList firstTextLines(const QString &text, qsizetype limit)
{
    QStringList lines;
    if (limit <= 0)
        return lines;
    forEachLine(text, [&](QStringView line) {
        if (line.contains(QChar(RichText::AttachmentCharacter))) {
            QString kept = line.toString();
            kept.remove(QChar(RichText::AttachmentCharacter));
            kept = trimmedBlanks(kept);
            if (!kept.isEmpty())
                lines.append(kept);
        } else if (!line.isEmpty()) {
            lines.append(line.toString());
        }
        return lines.size() < limit;
    });
    return lines;
}
}  // namespace

QStringList cardTextLines(const Note &note)
{
    return firstTextLines(note.text, 2);
}

QString title(const Note &note)
{
    const QStringList lines = firstTextLines(note.text, 1);
    if (!lines.isEmpty())
        return lines.first();
    if (note.richText || note.deferredRichTextByteCount)
        return QStringLiteral("Image note");
    return QStringLiteral("Untitled note");
}

bool hasSubtitle(const Note &note)
{
    // Asked of every note of a list before it is first drawn: one pass that stops at the first
    // character of the second line holding something, without measuring or trimming any line.
    int lines = 0;
    bool lineHolds = false;
    for (const QChar c : note.text) {
        if (isLineTerminator(c)) {
            lineHolds = false;  // CR LF ends one line; the empty one between them holds nothing
            continue;
        }
        if (lineHolds || c == QChar(RichText::AttachmentCharacter) || isBlank(c))
            continue;
        lineHolds = true;
        if (++lines == 2)
            return true;
    }
    return false;
}

std::optional<QString> subtitle(const Note &note)
{
    const QStringList lines = cardTextLines(note);
    if (lines.size() < 2)
        return std::nullopt;
    QStringList pieces;
    QString piece;
    for (const QChar c : lines.at(1)) {
        if (c.isSpace()) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' '));
}

}  // namespace NoteTitles

namespace NoteContent {

bool hasContent(const RichText::AttributedString &content)
{
    if (NoteBlockPatterns::hasMeaningfulText(content.string()))
        return true;
    for (const RichText::AttributedString::Run &run : content.runs())
        if (run.attributes->attachment)
            return true;
    return false;
}

}  // namespace NoteContent

}  // namespace Inkbay
