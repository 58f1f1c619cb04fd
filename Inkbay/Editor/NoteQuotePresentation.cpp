/*
 * Marks quotes with a display key, derives their look from it, and treats a paragraph holding a
 * lone line character as a divider. Styling a quote indents its paragraph and keeps the style it
 * had under visualParagraphKey, so that remove can put it back. recognizeStoredQuotes works from
 * the other end: it finds quotes by indent, takes the indent off and sets blockKey, after which
 * display can style them. Dividers carry no key and are found from the text on every pass. The
 * edits change attributes and not characters, so ranges collected beforehand stay valid.
 */
#include "Inkbay/Editor/NoteQuotePresentation.h"

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/Editor/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/RichTextSizing.h"
#include "Inkbay/Editor/TextWalk.h"

#include <cmath>

namespace Inkbay::NoteQuotePresentation {

using RichText::Attributes;
using RichText::Color;
using RichText::ParagraphStyle;

// Both colours share one resolved base and differ only in alpha. Increased contrast outranks the
// dark setting: dark alone gives a surface of 0.075 and a rule of 0.78, dark with increased
// contrast gives 0.12 and 0.95.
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
}  // namespace

// Can run again over a quote that is already styled: the new style is computed from the saved
// original and not from the current one, so the indent does not pile up.
void applyVisualStyle(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    // The copy is walked while the text itself is edited, so the edits cannot disturb the walk.
    // Its positions start at 0, which is why range.location is added back: in a range starting at
    // 40, local position 5 is 45 in the text.
    const AttributedString before = text.substring(range);
    RichText::EditBatch batch(text);
    const QVariant on(true);
    // Each stretch of one paragraph style is edited once: the quote key, the style it had (saved on
    // first styling) and the quote's style all go in together.
    before.enumerateAttribute(RichText::AttributeKey::ParagraphStyle, Range{0, range.length}, [&](const Range &local, const Attributes &a) {
        const Range r{local.location + range.location, local.length};
        QVariant saved = a.display.value(visualParagraphKey);
        // A saved "none" is null but still valid, so a paragraph that had no style counts as
        // styled on the second pass and its quote style is not saved as the original.
        const bool first = !saved.isValid();
        if (first)
            saved = a.paragraphStyle ? QVariant::fromValue(*a.paragraphStyle) : savedNone();
        ParagraphStyle style = isSavedStyle(saved) ? saved.value<ParagraphStyle>() : ParagraphStyle{};
        style.firstLineHeadIndent += indentStep;
        style.headIndent += indentStep;
        // The spacing is a floor, not an addition: 4 becomes 10, while 16 stays 16.
        style.paragraphSpacingBefore = std::max(style.paragraphSpacingBefore, 10.0);
        style.paragraphSpacing = std::max(style.paragraphSpacing, 10.0);
        const RichText::SharedOptional<ParagraphStyle> shared(std::move(style));
        text.modifyAttributes(r, [&](Attributes &b) {
            b.display.insert(blockKey, on);
            if (first)
                b.display.insert(visualParagraphKey, saved);
            b.paragraphStyle = shared;
        });
    });
}

void display(MutableAttributedText &text)
{
    // The ranges over which the quote key keeps one value, read straight from the runs.
    QList<Range> quotes;
    {
        // The values are read where the runs hold them: the snapshot keeps them alive.
        const AttributedString snapshot = text.snapshot();
        // Stands in for an absent key. It is declared outside the loop because currentValue may
        // still point at it in later rounds.
        const QVariant none;
        std::optional<Range> current;
        const QVariant *currentValue = &none;
        auto close = [&] {
            // Stretches without the key, or with a null value, are walked like the others but
            // dropped here.
            if (current && currentValue->isValid() && !currentValue->isNull())
                quotes.append(*current);
        };
        for (const auto &run : snapshot.runs()) {
            const auto found = run.attributes.display.constFind(blockKey);
            const QVariant &value = found == run.attributes.display.cend() ? none : *found;
            // Validity is compared before the values, so an absent key joins only with an absent
            // key. Neighbouring runs that differ in other attributes, such as a bold word inside a
            // quote, merge into one range.
            if (current && value.isValid() == currentValue->isValid() && (!value.isValid() || value == *currentValue)) {
                current->length += run.range.length;
                continue;
            }
            close();
            current = run.range;
            currentValue = &value;
        }
        // The last stretch has no following run to close it.
        close();
    }
    RichText::EditBatch batch(text);
    for (const Range &r : quotes)
        applyVisualStyle(text, r);
}

AttributedString display(const AttributedString &text)
{
    return RichText::edited(text, [](MutableAttributedText &t) { display(t); });
}

namespace {
void restoreOriginals(MutableAttributedText &text, Range range)
{
    // Collected first and applied afterwards, because setting styles during the enumeration would
    // change the runs being walked.
    QList<std::pair<Range, QVariant>> saved;
    text.enumerateDisplayKey(visualParagraphKey, range, [&](const Range &r, const QVariant &v) {
        if (v.isValid())
            saved.append({r, v});
    });
    for (const auto &[r, v] : saved) {
        // A valid value that is not a style is the saved "none": the paragraph had no style, so
        // the attribute is taken off and no default style is set.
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
    // Has to come before visualParagraphKey is removed, since the originals are read from that
    // key.
    restoreOriginals(text, range);
    text.removeDisplayAttribute(range, visualParagraphKey);
    text.removeDisplayAttribute(range, blockKey);
}

void canonical(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    // The runs are read from this snapshot, so setting styles on the text does not alter what the
    // walk sees.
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

// Judges by indents alone: the first line must be at least one indentStep in, and the two indents
// less than 3 apart. A head indent 2 beyond the first line passes, one 3 beyond it does not, which
// keeps hanging indents out.
bool looksLikeQuote(const std::optional<ParagraphStyle> &style)
{
    return style && style->firstLineHeadIndent >= indentStep && std::abs(style->headIndent - style->firstLineHeadIndent) < 3;
}

void recognizeStoredQuotes(MutableAttributedText &text)
{
    QList<Range> quotes;
    {
        // Each paragraph's first run is found by walking the runs alongside the paragraphs.
        const AttributedString snapshot = text.snapshot();
        const QList<AttributedString::Run> &runs = snapshot.runs();
        qsizetype run = 0;
        RichTextSizing::eachParagraph(text, snapshot.string(), [&](const Range &paragraph) {
            // The index only moves forward, which relies on paragraphs arriving in text order. A
            // run ending exactly where the paragraph starts belongs to the text before it and is
            // skipped; the size check keeps the index on the last run.
            while (run + 1 < runs.size() && runs.at(run).range.end() <= paragraph.location)
                ++run;
            const Attributes &first = runs.at(run).attributes;
            // Code blocks are ruled out by key or by their stored background before the indent is
            // looked at, so an indented code block is not taken for a quote.
            if (!first.paragraphStyle || TextWalk::hasDisplayKey(first, NoteCodeBlockPresentation::blockKey)
                || NoteCodeBlockPresentation::isStorageMarker(first.backgroundColor))
                return;
            if (looksLikeQuote(first.paragraphStyle))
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
        // The indent that marked the quote is taken off because applyVisualStyle adds it again: a
        // paragraph stored two steps in becomes one step in here and is shown two steps in.
        original.firstLineHeadIndent -= indentStep;
        original.headIndent -= indentStep;
        const RichText::SharedOptional<ParagraphStyle> shared(std::move(original));
        text.modifyAttributes(paragraph, [&](Attributes &b) {
            b.paragraphStyle = shared;
            b.display.insert(blockKey, on);
        });
    }
}

// The index is clamped so that a caret after the last character still finds its quote: in a text
// of length 10, index 10 reads character 9.
bool isActive(const MutableAttributedText &text, qsizetype index)
{
    if (text.isEmpty())
        return false;
    return TextWalk::hasDisplayKey(text.attributesAt(std::clamp<qsizetype>(index, 0, text.length() - 1)), blockKey);
}

// Gives 0 both where no style was saved and where the saved value is "none".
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
    // Text that is empty or wholly blank ends here too, so an empty paragraph is no divider.
    if (i == text.size() || text[i] != QChar(0x2500))
        return false;
    // Only blanks may follow the line character: one with a trailing line break is a divider, two
    // in a row are not.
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
    // Ranges are gathered before the edits start, so the whole set goes into one batch.
    QList<RichText::Range> firsts;
    // A paragraph's breaks are blank, so the paragraph is read with them.
    RichTextSizing::eachParagraph(text, string, [&](const RichText::Range &p) {
        if (isDividerText(QStringView(string).mid(p.location, p.length)))
            firsts.append(RichText::Range{p.location, 1});
    });
    RichText::EditBatch batch(text);
    for (const RichText::Range &r : firsts)
        edit(r);
}
}  // namespace

// The character stays in the text and only its colour is cleared; canonical takes that colour off
// again.
void style(RichText::MutableAttributedText &text)
{
    eachDivider(text, [&](const RichText::Range &r) { text.setForegroundColor(r, EditorColors::clear()); });
}

void canonical(RichText::MutableAttributedText &text)
{
    eachDivider(text, [&](const RichText::Range &r) { text.removeAttribute(RichText::AttributeKey::ForegroundColor, r); });
}

}  // namespace Inkbay::NoteDividerPresentation
