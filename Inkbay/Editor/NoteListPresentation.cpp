#include "Inkbay/Editor/NoteListPresentation.h"

#include "Inkbay/Editor/NoteBlockPatterns.h"
#include "Inkbay/Editor/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/TextWalk.h"

#include <QMap>
#include <QRegularExpression>

#include <limits>

namespace Inkbay::NoteListPresentation {

using RichText::AttributedString;
using RichText::ParagraphStyle;

namespace {
int numberingColumns(const QString &indentation)
{
    int columns = 0;
    for (const QChar c : indentation)
        columns += c == u'\t' ? 4 : 1;
    return columns;
}

bool isCodeParagraph(const MutableAttributedText &text, qsizetype start)
{
    return start < text.length() && TextWalk::hasDisplayKey(text.attributesAt(start), NoteCodeBlockPresentation::blockKey);
}
}  // namespace

QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around)
{
    QList<NumberingEdit> result;
    QList<NumberingEdit> run;
    QMap<int, qint64> counters;
    bool targetInRun = false;
    std::optional<qsizetype> target;
    if (around)
        target = std::clamp<qsizetype>(*around, 0, std::max<qsizetype>(text.length() - 1, 0));
    auto endRun = [&] {
        if (!target || targetInRun)
            result.append(run);
        run.clear();
        counters.clear();
        targetInRun = false;
    };
    const QString string = text.string();
    TextWalk::allParagraphs(text, [&](const Range &paragraph) {
        const QString line = TextWalk::paragraphText(string, paragraph);
        const QString indentation = NoteBlockPatterns::indentation(line);
        const QString marker = NoteBlockPatterns::numberMarker(line.mid(indentation.size()));
        const auto own = marker.isEmpty() ? std::nullopt : NoteBlockPatterns::lastGroupValue(marker);
        if (isCodeParagraph(text, paragraph.location) || !own) {
            endRun();
            return;
        }
        if (target && *target >= paragraph.location && *target < paragraph.end())
            targetInRun = true;
        const int column = numberingColumns(indentation);
        counters.erase(counters.upperBound(column), counters.end());
        if (counters.isEmpty())
            counters[column] = *own;
        else if (counters.contains(column))
            counters[column] = counters[column] == std::numeric_limits<qint64>::max() ? counters[column] : counters[column] + 1;
        else
            counters[column] = 1;
        const QString expected = QString::number(counters[column]) + QStringLiteral(". ");
        if (marker != expected)
            run.append(NumberingEdit{Range{paragraph.location + indentation.size(), marker.size()}, expected});
    });
    endRun();
    return result;
}

void normalizeImportedMarkers(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    static const QRegularExpression prefixPattern(QStringLiteral("^[ \\t]*(?:[•◦▪●○‣☐☑]|[0-9]+(?:\\.[0-9]+)*[.)]?)[ \\t]+"));
    static const QRegularExpression tabbedPattern(QStringLiteral("^(?:[•◦▪●○‣☐☑]|[0-9]+(?:\\.[0-9]+)*[.)])\\t"));
    struct Edit {
        Range prefix;
        QString replacement;
        std::optional<ParagraphStyle> style;
    };
    QList<Edit> edits;
    const QString string = text.string();
    TextWalk::allParagraphs(text, [&](const Range &paragraph) {
        if (isCodeParagraph(text, paragraph.location))
            return;
        const QString line = TextWalk::paragraphText(string, paragraph);
        const auto match = prefixPattern.match(line);
        if (!match.hasMatch())
            return;
        const QString prefix = match.captured(0);
        const std::optional<ParagraphStyle> style = text.attributesAt(paragraph.location).paragraphStyle;
        const bool hasLists = style && !style->textLists.isEmpty();
        const QString leading = NoteBlockPatterns::indentation(prefix);
        const bool tabbed = tabbedPattern.match(prefix.mid(leading.size())).hasMatch();
        if (!tabbed && !hasLists)
            return;
        QString indentation;
        if (hasLists)
            indentation = QStringLiteral("    ").repeated(style->textLists.size() - 1);
        else
            indentation = leading.startsWith(u'\t') ? leading.mid(1) : leading;
        QString token = prefix.trimmed();
        if (!token.isEmpty() && token.at(0).isDigit()) {
            token.replace(u')', u'.');
            if (!token.endsWith(u'.'))
                token += u'.';
        } else if (token != QStringLiteral("☐") && token != QStringLiteral("☑")) {
            token = QStringLiteral("•");
        }
        std::optional<ParagraphStyle> flattened;
        if (style) {
            flattened = *style;
            flattened->textLists.clear();
            flattened->firstLineHeadIndent = 0;
            flattened->headIndent = 0;
        }
        edits.append(Edit{Range{paragraph.location, prefix.size()}, indentation + token + u' ', flattened});
    });
    RichText::EditBatch batch(text);
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        const RichText::Attributes attributes = text.attributesAt(it->prefix.location);
        text.replaceCharacters(it->prefix, it->replacement, attributes);
        if (it->style)
            text.setParagraphStyle(text.paragraphRange(Range{it->prefix.location, 0}), *it->style);
    }
}

}  // namespace Inkbay::NoteListPresentation
