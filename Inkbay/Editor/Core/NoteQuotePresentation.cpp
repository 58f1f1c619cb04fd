#include "Inkbay/Editor/Core/NoteQuotePresentation.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/RichText/ParagraphEnds.h"

#include <cmath>

namespace Inkbay::NoteQuotePresentation {

using RichText::Attributes;
using RichText::Color;
using RichText::ParagraphStyle;

Colors colors(bool dark, bool increasedContrast, std::optional<Color> accent)
{
    Color base = accent ? EditorColors::resolved(*accent, dark) : EditorColors::resolved(EditorColors::accent(), dark);
    base.catalogName.clear();
    base.space = Color::Space::SRGB;
    Colors c{base, base};
    c.surface.alpha = increasedContrast ? 0.12 : (dark ? 0.075 : 0.045);
    c.rule.alpha = increasedContrast ? 0.95 : 0.78;
    return c;
}

namespace {
bool isSavedStyle(const QVariant &v) { return v.isValid() && v.userType() == qMetaTypeId<ParagraphStyle>(); }
// A saved "none" is a null QVariant of type std::nullptr_t; an absent key is an invalid QVariant.
QVariant savedNone() { return QVariant::fromValue(nullptr); }

// How one stretch of one paragraph style within a quote is styled: the quote key, the style it had
// (saved on first styling) and the quote's style go in in one edit.
struct Stretch {
    Range range;
    QVariant saved;  // invalid where the stretch saved its style before
    RichText::SharedOptional<ParagraphStyle> style;
};

// `a`: the attributes the stretch starts with.
Stretch stretch(Range r, const Attributes &a)
{
    const QVariant *known = TextWalk::findDisplayKey(a, visualParagraphKey);
    const bool first = !known || !known->isValid();
    const QVariant saved = !first ? *known : a.paragraphStyle ? QVariant::fromValue(*a.paragraphStyle) : savedNone();
    ParagraphStyle style = isSavedStyle(saved) ? saved.value<ParagraphStyle>() : ParagraphStyle{};
    style.firstLineHeadIndent += indentStep;
    style.headIndent += indentStep;
    style.paragraphSpacingBefore = std::max(style.paragraphSpacingBefore, 10.0);
    style.paragraphSpacing = std::max(style.paragraphSpacing, 10.0);
    return Stretch{r, first ? saved : QVariant(), RichText::SharedOptional<ParagraphStyle>(std::move(style))};
}

void apply(MutableAttributedText &text, const Stretch &s, const QVariant &on)
{
    text.modifyAttributes(s.range, [&](Attributes &b) {
        b.display.insert(blockKey, on);
        if (s.saved.isValid())
            b.display.insert(visualParagraphKey, s.saved);
        b.paragraphStyle = s.style;
    });
}
}  // namespace

void applyVisualStyle(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    const AttributedString before = text.substring(range);
    RichText::EditBatch batch(text);
    const QVariant on(true);
    before.enumerateAttribute(RichText::AttributeKey::ParagraphStyle, Range{0, range.length}, [&](const Range &local, const Attributes &a) {
        apply(text, stretch(Range{local.location + range.location, local.length}, a), on);
    });
}

void display(MutableAttributedText &text)
{
    QList<Stretch> stretches;
    QList<Range> quotes;
    {
        // The values are read where the runs hold them: the snapshot keeps them alive, and is let go
        // before the edits, which would otherwise copy every run to keep it.
        const AttributedString snapshot = text.snapshot();
        const QList<AttributedString::Run> &runs = snapshot.runs();
        // The quotes: the stretches of runs over which the quote key keeps one value.
        const auto found = TextWalk::displayKeyRuns(runs, blockKey);
        if (!dynamic_cast<RichText::AttributedStringText *>(&text)) {
            // A document keeps one paragraph style per block: a quote's styling may reach a later
            // quote of the same block, which is therefore read when it is styled.
            for (const auto &[firstRun, endRun] : found)
                quotes.append(TextWalk::runsRange(runs, firstRun, endRun));
        } else {
            // On a value quotes do not overlap and styling one changes no other: every stretch of
            // one paragraph style is read from the snapshot.
            for (const auto &[firstRun, endRun] : found) {
                for (qsizetype i = firstRun; i < endRun;) {
                    const Attributes &a = runs.at(i).attributes;
                    qsizetype next = i + 1;
                    while (next < endRun && runs.at(next).attributes->paragraphStyle == a.paragraphStyle)
                        ++next;
                    stretches.append(stretch(TextWalk::runsRange(runs, i, next), a));
                    i = next;
                }
            }
        }
    }
    RichText::EditBatch batch(text);
    for (const Range &r : std::as_const(quotes))
        applyVisualStyle(text, r);
    const QVariant on(true);
    for (const Stretch &s : std::as_const(stretches))
        apply(text, s, on);
}

AttributedString display(const AttributedString &text)
{
    return RichText::edited(text, [](MutableAttributedText &t) { display(t); });
}

namespace {
void restoreOriginals(MutableAttributedText &text, Range range)
{
    QList<std::pair<Range, QVariant>> saved;
    text.enumerateDisplayKey(visualParagraphKey, range, [&](const Range &r, const QVariant &v) {
        if (v.isValid())
            saved.append({r, v});
    });
    for (const auto &[r, v] : saved) {
        if (isSavedStyle(v)) {
            text.setParagraphStyle(r, v.value<ParagraphStyle>());
        } else {
            text.removeAttribute(RichText::AttributeKey::ParagraphStyle, r);
        }
    }
}
}  // namespace

void remove(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    RichText::EditBatch batch(text);
    restoreOriginals(text, range);
    text.removeDisplayAttribute(range, visualParagraphKey);
    text.removeDisplayAttribute(range, blockKey);
}

void canonical(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    const AttributedString snapshot = text.snapshot();
    RichText::EditBatch batch(text);
    snapshot.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
        if (!TextWalk::hasDisplayKey(a, blockKey))
            return;
        ParagraphStyle style = a.paragraphStyle.value_or(ParagraphStyle{});
        style.firstLineHeadIndent += indentStep;
        style.headIndent += indentStep;
        text.setParagraphStyle(r, style);
    });
    text.removeDisplayAttribute(all, visualParagraphKey);
}

bool looksLikeQuote(const std::optional<ParagraphStyle> &style)
{
    return style && style->firstLineHeadIndent >= indentStep && std::abs(style->headIndent - style->firstLineHeadIndent) < 3;
}

namespace {
// Whether a paragraph starting with these attributes is a stored quote.
bool startsStoredQuote(const Attributes &first)
{
    return looksLikeQuote(first.paragraphStyle) && !TextWalk::hasDisplayKey(first, NoteCodeBlockPresentation::blockKey)
        && !NoteCodeBlockPresentation::isStorageMarker(first.backgroundColor);
}

// The paragraphs of a value that are stored quotes. Only a run that could start one is read: the
// paragraphs starting in it are found from its characters, so the rest of the text is never walked
// paragraph by paragraph.
QList<Range> storedQuotes(const AttributedString &value)
{
    QList<Range> quotes;
    const QString &string = value.string();
    const QChar *characters = string.constData();
    const RichText::ParagraphEnds ends(string);
    // Where the paragraph holding `from` ends, its terminator included.
    const auto paragraphEnd = [&](qsizetype from) {
        const qsizetype at = ends.next(from);
        return at < string.size() ? at + ends.terminatorLength(at) : at;
    };
    qsizetype known = 0;  // where the last paragraph found ends: a paragraph start
    for (const AttributedString::Run &run : value.runs()) {
        if (!startsStoredQuote(run.attributes))
            continue;
        qsizetype start = std::max(run.range.location, known);
        if (start > known && !RichText::isParagraphTerminator(characters[start - 1]))
            start = paragraphEnd(start);
        else if (start > known && characters[start - 1] == u'\r' && characters[start] == u'\n')
            start = paragraphEnd(start);
        while (start < run.range.end()) {
            const qsizetype end = paragraphEnd(start);
            quotes.append(Range{start, end - start});
            start = end;
        }
        known = std::max(known, start);
    }
    return quotes;
}
}  // namespace

void recognizeStoredQuotes(MutableAttributedText &text)
{
    QList<Range> quotes;
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text)) {
        quotes = storedQuotes(value->snapshot());
    } else {
        // Each paragraph's first run is found by walking the runs alongside the paragraphs.
        const AttributedString snapshot = text.snapshot();
        const QList<AttributedString::Run> &runs = snapshot.runs();
        qsizetype run = 0;
        TextWalk::allParagraphs(text, [&](const Range &paragraph) {
            while (run + 1 < runs.size() && runs.at(run).range.end() <= paragraph.location)
                ++run;
            if (startsStoredQuote(runs.at(run).attributes))
                quotes.append(paragraph);
        });
    }
    if (quotes.isEmpty())
        return;
    RichText::EditBatch batch(text);
    const QVariant on(true);
    for (const Range &paragraph : quotes) {
        // Read again: on a document the quote before may have set this paragraph's block too.
        ParagraphStyle original = *text.attributesAt(paragraph.location).paragraphStyle;
        original.firstLineHeadIndent -= indentStep;
        original.headIndent -= indentStep;
        const RichText::SharedOptional<ParagraphStyle> shared(std::move(original));
        text.modifyAttributes(paragraph, [&](Attributes &b) {
            b.paragraphStyle = shared;
            b.display.insert(blockKey, on);
        });
    }
}

bool isActive(const MutableAttributedText &text, qsizetype index)
{
    if (text.isEmpty())
        return false;
    return TextWalk::hasDisplayKey(text.attributesAt(std::clamp<qsizetype>(index, 0, text.length() - 1)), blockKey);
}

double originalFirstLineIndent(const MutableAttributedText &text, qsizetype index)
{
    const QVariant saved = text.displayValue(visualParagraphKey, index);
    return isSavedStyle(saved) ? saved.value<ParagraphStyle>().firstLineHeadIndent : 0;
}

}  // namespace Inkbay::NoteQuotePresentation

namespace Inkbay::NoteDividerPresentation {

namespace {
bool isBlank(QChar c)
{
    return c.isSpace() || c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Read in place: the first character that is not blank rules out nearly every paragraph.
bool isDividerText(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i == text.size() || text[i] != QChar(0x2500))
        return false;
    for (++i; i < text.size(); ++i) {
        if (!isBlank(text[i]))
            return false;
    }
    return true;
}
}  // namespace

bool isDivider(const QString &paragraphText)
{
    return isDividerText(paragraphText);
}

namespace {
template <typename Edit>
void eachDivider(RichText::MutableAttributedText &text, Edit &&edit)
{
    const QString string = text.string();
    // Every divider holds a line character: a note without one has nothing to walk.
    if (!string.contains(QChar(0x2500)))
        return;
    QList<RichText::Range> firsts;
    // A paragraph's breaks are blank, so the paragraph is read with them.
    TextWalk::eachParagraph(text, string, [&](const RichText::Range &p) {
        if (isDividerText(QStringView(string).mid(p.location, p.length)))
            firsts.append(RichText::Range{p.location, 1});
    });
    RichText::EditBatch batch(text);
    for (const RichText::Range &r : firsts)
        edit(r);
}
}  // namespace

void style(RichText::MutableAttributedText &text)
{
    eachDivider(text, [&](const RichText::Range &r) { text.setForegroundColor(r, EditorColors::clear()); });
}

void canonical(RichText::MutableAttributedText &text)
{
    eachDivider(text, [&](const RichText::Range &r) { text.removeAttribute(RichText::AttributeKey::ForegroundColor, r); });
}

}  // namespace Inkbay::NoteDividerPresentation
