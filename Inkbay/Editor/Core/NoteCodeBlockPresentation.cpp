/*
 * Gives code its on-screen look and takes it off again. Opening text goes through display(), which
 * finds runs with the marker background, tags them with blockKey and styles them; canonical()
 * writes the marker back and undoes paragraph and colour styling. Styling overwrites real fonts
 * and paragraph styles, so the old ones are first saved in display attributes on the same
 * characters, and later restyling starts from those instead of from the padded result.
 * restoreFonts() has to run before canonical(), which drops the saved fonts. Folding is separate:
 * foldDisplay() swaps lines for a placeholder holding them, and expandDisplayFolds() puts them
 * back.
 */
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/TextWalk.h"

#include <QHash>

#include <cmath>

namespace Inkbay::NoteCodeBlockPresentation {

using RichText::Attributes;
using RichText::Color;
using RichText::Font;
using RichText::ParagraphStyle;
using TextWalk::hasDisplayKey;

// These components are repeated in isStorageMarker() and must change together with it, else stored
// blocks are no longer recognised as code.
Color storageMarkerColor()
{
    return Color::genericRgb(0.137, 0.291, 0.719, 0);
}

bool isStorageMarker(const std::optional<Color> &color)
{
    // The tolerance of 0.005 lets the marker survive rounding to 8 bits a channel: 0.719 becomes
    // 183/255, about 0.7176, which is off by 0.0014 and still matches.
    if (!color)
        return false;
    // Colours are compared by their components whatever space they were given in: the marker is
    // transparent, so the difference between the RGB spaces never shows.
    return color->alpha < 0.001 && std::abs(color->red - 0.137) < 0.005 && std::abs(color->green - 0.291) < 0.005
        && std::abs(color->blue - 0.719) < 0.005;
}

// The size comes from the note's appearance and not from the source, so a former heading ends up
// as large as the code around it: 16 gives 14.08, while 12 would give 10.56 and is raised to 11.
// Of the source only bold and italic survive, so passing a code font in again gives the same font.
Font codeFont(const Font &source, const NoteAppearance &appearance)
{
    return Font::systemMonospaced(std::max(double(appearance.fontSize) * 0.88, 11.0), source.isBold() ? Font::Bold : Font::Regular,
                                  source.italic);
}

// visualForegroundKey is left out on purpose of the set: styleTyped() finds new text by having
// blockKey without it.
Attributes typingAttributes(const NoteAppearance &appearance)
{
    Attributes a;
    a.display.insert(blockKey, true);
    a.font = codeFont(EditorTypography::bodyFont(appearance), appearance);
    return a;
}

namespace {

// Needs the style from before code styling. Fed its own result it would add the inset again, so a
// head indent of 0 would become 12, then 24.
ParagraphStyle derivedStyle(const ParagraphStyle &source)
{
    ParagraphStyle style = source;
    style.firstLineHeadIndent = source.firstLineHeadIndent + 12;
    style.headIndent = source.headIndent + 12;
    style.tailIndent = source.tailIndent == 0 ? -12 : source.tailIndent - 12;
    // Spacing and height limits are cleared so that the multiple alone decides the line height,
    // whatever the source paragraph had.
    style.lineSpacing = 0;
    style.lineHeightMultiple = 1.15;
    style.minimumLineHeight = 0;
    style.maximumLineHeight = 0;
    return style;
}

// Pads a whole block: the insets go on each line, the gap of 60 above only on the first paragraph
// and the gap of 22 below only on the last. Works from a snapshot, so writing to the text does not
// disturb the runs being read.
void applyParagraphPadding(MutableAttributedText &text, Range block)
{
    if (block.isEmpty())
        return;
    // The paragraphs the block lies in are all the padding reads (their ends may lie outside the
    // block); `snapshot` holds them from `base` on.
    const Range around = text.paragraphRange(block);
    const AttributedString snapshot = text.substring(around);
    const qsizetype base = around.location;
    auto local = [base](Range r) { return Range{r.location - base, r.length}; };
    struct Piece {
        Range range;
        ParagraphStyle source;
        bool hasSaved;
    };
    QList<Piece> pieces;
    snapshot.enumerateRuns(local(block), [&](const Range &localRun, const Attributes &a) {
        const Range r{localRun.location + base, localRun.length};
        // A saved style wins over the current one, because the current one may already be padded.
        // Without a saved style the paragraph has not been styled yet and its current style is the
        // source.
        const QVariant saved = a.display.value(visualParagraphKey);
        const bool hasSaved = saved.canConvert<ParagraphStyle>() && saved.userType() == qMetaTypeId<ParagraphStyle>();
        const ParagraphStyle source = hasSaved ? saved.value<ParagraphStyle>() : a.paragraphStyle.value_or(ParagraphStyle{});
        // Neighbouring runs that differ only in font or colour are joined. hasSaved is part of the
        // test because the source is written back only to pieces that lack it.
        if (!pieces.isEmpty() && pieces.last().range.end() == r.location && pieces.last().source == source && pieces.last().hasSaved == hasSaved) {
            pieces.last().range.length += r.length;
            return;
        }
        pieces.append(Piece{r, source, hasSaved});
    });
    const qsizetype firstEnd = snapshot.paragraphRange(local(Range{block.location, 0})).end() + base;
    // The last character is asked for, not the end: a block ending in a line break has its end in
    // the next paragraph, and the last line would then get no gap below.
    const qsizetype lastStart = snapshot.paragraphRange(local(Range{block.end() - 1, 0})).location + base;
    RichText::EditBatch batch(text);
    for (const Piece &piece : pieces) {
        if (!piece.hasSaved)
            text.setDisplayAttribute(piece.range, visualParagraphKey, QVariant::fromValue(piece.source));
        const ParagraphStyle derived = derivedStyle(piece.source);
        // Cuts the piece where the first paragraph ends and where the last one starts. With lines
        // at 10–14, 14–18 and 18–22, firstEnd is 14 and lastStart 18, so one piece over the block
        // gives three parts with gaps above and below of 60/0, 0/0 and 0/22. A one-line block
        // stays whole and gets 60/22.
        QList<qsizetype> cuts{piece.range.location};
        if (firstEnd > piece.range.location && firstEnd < piece.range.end())
            cuts.append(firstEnd);
        // In a two-line block both cuts fall on the same place, so the second is left out.
        if (lastStart > piece.range.location && lastStart < piece.range.end() && lastStart != firstEnd)
            cuts.append(lastStart);
        std::sort(cuts.begin(), cuts.end());
        cuts.append(piece.range.end());
        for (int i = 0; i + 1 < cuts.size(); ++i) {
            const Range part{cuts[i], cuts[i + 1] - cuts[i]};
            if (part.isEmpty())
                continue;
            ParagraphStyle style = derived;
            style.paragraphSpacingBefore = part.location < firstEnd ? 60 : 0;
            style.paragraphSpacing = part.end() > lastStart ? 22 : 0;
            // Writes only where the style differs, so padding a block that is already right makes
            // no paragraph style edits.
            snapshot.enumerateAttribute(RichText::AttributeKey::ParagraphStyle, local(part), [&](const Range &r, const Attributes &a) {
                if (a.paragraphStyle != style)
                    text.setParagraphStyle(Range{r.location + base, r.length}, style);
            });
        }
    }
}

// Fonts and colours go on `range`, padding on `block`. They differ when one line of a larger block
// is styled, since which line is first or last can only be told from the whole block.
void applyVisualStyle(MutableAttributedText &text, Range range, Range block, const NoteAppearance &appearance)
{
    const AttributedString snapshot = text.substring(range);
    const Font body = EditorTypography::bodyFont(appearance);
    snapshot.enumerateAttribute(RichText::AttributeKey::Font, Range{0, range.length}, [&](const Range &local, const Attributes &a) {
        const Range r{local.location + range.location, local.length};
        const Font source = a.font.value_or(body);
        const Font code = codeFont(source, appearance);
        if (a.font == code)
            return;
        // An already saved font is kept. When the note's size changes, the current font is the old
        // code font, and saving that would lose the real original.
        if (a.font && !a.display.contains(visualFontKey))
            text.setDisplayAttribute(r, visualFontKey, QVariant::fromValue(*a.font));
        text.setFont(r, code);
    });
    // The marker is not needed while blockKey is on the characters; canonical() writes it again
    // from that key.
    text.removeAttribute(RichText::AttributeKey::BackgroundColor, range);
    text.setForegroundColor(range, EditorColors::codeForeground());
    // Records that the colour comes from code styling: canonical() and remove() clear the
    // foreground only where this key is set.
    text.setDisplayAttribute(range, visualForegroundKey, true);
    applyParagraphPadding(text, block);
}

// The ranges are gathered before anything is changed, so callers can edit the text while going
// through the list.
QList<Range> displayRuns(const MutableAttributedText &text, const QString &key, Range within)
{
    QList<Range> ranges;
    text.enumerateDisplayKey(key, within, [&](const Range &r, const QVariant &v) {
        if (v.isValid() && !v.isNull())
            ranges.append(r);
    });
    return ranges;
}

}  // namespace

void display(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    RichText::EditBatch batch(text);
    QList<Range> marked;
    // The marked runs are collected first and tagged afterwards, so the text is not changed during
    // its own enumeration.
    text.enumerateAttribute(RichText::AttributeKey::BackgroundColor, all, [&](const Range &r, const Attributes &a) {
        if (isStorageMarker(a.backgroundColor))
            marked.append(r);
    });
    for (const Range &r : marked)
        text.setDisplayAttribute(r, blockKey, true);
    // Only a text backed by a plain value can take the rebuilding path below; another kind of text
    // is styled in place, block by block.
    auto *value = dynamic_cast<RichText::AttributedStringText *>(&text);
    QList<Range> blocks;
    if (value) {
        // Read straight from the value's runs.
        const AttributedString current = value->snapshot();
        const QList<AttributedString::Run> &runs = current.runs();
        for (const auto &[first, end] : TextWalk::displayKeyRuns(runs, blockKey))
            blocks.append(TextWalk::runsRange(runs, first, end));
    } else {
        blocks = displayRuns(text, blockKey, all);
    }
    if (!value || blocks.isEmpty()) {
        for (const Range &block : blocks)
            applyVisualStyle(text, block, block, appearance);
        return;
    }
    // The padding cuts a block's runs at its first and last lines: on a long value every cut would
    // move all the runs after it. Each block is styled apart instead, within the paragraphs around it
    // (all that the styling reads), and the value is built again once. Blocks that share a paragraph
    // are styled together, in text order.
    struct Span {
        Range around;
        QList<Range> blocks;
    };
    QList<Span> spans;
    for (const Range &block : blocks) {
        const Range around = text.paragraphRange(block);
        // Ends are exclusive, so paragraphs that merely touch stay apart: after a span of 0–10, a
        // block whose paragraphs start at 10 opens a new span, while one starting at 8 joins the
        // first.
        if (!spans.isEmpty() && around.location < spans.last().around.end()) {
            Span &last = spans.last();
            last.around.length = std::max(last.around.end(), around.end()) - last.around.location;
            last.blocks.append(block);
        } else {
            spans.append(Span{around, {block}});
        }
    }
    QList<RichText::TextReplacement> styled;
    styled.reserve(spans.size());
    for (const Span &span : std::as_const(spans)) {
        // The part begins at a paragraph start and holds whole paragraphs, so the padding finds
        // the same first and last lines in it as in the full text. The adaptor edits `part`
        // itself, which is then moved into the list.
        AttributedString part = text.substring(span.around);
        RichText::AttributedStringText partText(part);
        for (const Range &block : span.blocks) {
            const Range local{block.location - span.around.location, block.length};
            applyVisualStyle(partText, local, local, appearance);
        }
        styled.append({span.around, std::move(part)});
    }
    // Styling changes attributes and no lengths, so the spans measured before it still fit the
    // text here.
    value->replaceRanges(std::move(styled));
}

AttributedString display(const AttributedString &text, const NoteAppearance &appearance)
{
    return RichText::edited(text, [&](MutableAttributedText &t) { display(t, appearance); });
}

// Needs the appearance the text was styled with, because it recognises an untouched run by
// computing its code font again. Styled at 16 the run has 14.08; asked with 20 it would be
// compared with 17.6 and keep its code font.
void restoreFonts(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    const AttributedString snapshot = text.snapshot();
    RichText::EditBatch batch(text);
    snapshot.enumerateRuns(Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
        const QVariant saved = a.display.value(visualFontKey);
        if (!saved.isValid() || saved.userType() != qMetaTypeId<Font>() || !a.font)
            return;
        const Font original = saved.value<Font>();
        // A font changed since the styling, such as one made bold, no longer equals the computed
        // one and is kept.
        if (*a.font == codeFont(original, appearance))
            text.setFont(r, original);
    });
    text.removeDisplayAttribute(Range{0, text.length()}, visualFontKey);
}

// Fonts are left as they stand and folds are not expanded, so restoreFonts() and
// expandDisplayFolds() belong before this call.
void canonical(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    RichText::EditBatch batch(text);
    for (const Range &r : displayRuns(text, blockKey, all))
        text.setBackgroundColor(r, storageMarkerColor());
    // Has to come before visualForegroundKey is removed, as that key alone tells which colours
    // were added by the styling.
    for (const Range &r : displayRuns(text, visualForegroundKey, all))
        text.removeAttribute(RichText::AttributeKey::ForegroundColor, r);
    text.removeDisplayAttribute(all, visualBackgroundKey);
    text.removeDisplayAttribute(all, visualForegroundKey);
    text.removeDisplayAttribute(all, visualFontKey);
    // The saved styles are read from a snapshot while the text is written, and their key is
    // removed only once they are all back in place.
    const AttributedString snapshot = text.snapshot();
    snapshot.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
        const QVariant saved = a.display.value(visualParagraphKey);
        if (saved.isValid() && saved.userType() == qMetaTypeId<ParagraphStyle>())
            text.setParagraphStyle(r, saved.value<ParagraphStyle>());
    });
    text.removeDisplayAttribute(all, visualParagraphKey);
}

void apply(MutableAttributedText &text, Range range, const NoteAppearance &appearance)
{
    if (range.isEmpty())
        return;
    RichText::EditBatch batch(text);
    text.setDisplayAttribute(range, blockKey, true);
    // The block the range lies in: typing applies it line by line, so only that block is read.
    applyVisualStyle(text, range, text.effectiveDisplayRange(blockKey, range.location), appearance);
}

namespace {
// Styles the whole paragraph, so characters in it that had no code mark get one through apply().
void styleTypedLine(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance)
{
    if (paragraph.isEmpty())
        return;
    // Typed characters lay in the line's padded paragraph and remember no style of their own: the
    // line's (its line break, or the line before) is theirs, else the padding would be derived from
    // the padding and grow with every line.
    const auto savedAt = [&](qsizetype index) {
        const QVariant v = index >= 0 && index < text.length() ? text.displayValue(visualParagraphKey, index) : QVariant();
        return v.userType() == qMetaTypeId<ParagraphStyle>() ? v : QVariant();
    };
    // The last character of the paragraph is tried first, then the one before the paragraph; on
    // the first line of the text that index is -1, which savedAt() answers with no value.
    QVariant saved = savedAt(paragraph.end() - 1);
    if (!saved.isValid())
        saved = savedAt(paragraph.location - 1);
    // Only the gaps are filled, so styles saved earlier stay. If none was found, the padding takes
    // the line's current style as its source.
    if (saved.isValid()) {
        QList<Range> missing;
        text.enumerateDisplayKey(visualParagraphKey, paragraph, [&](const Range &r, const QVariant &v) {
            if (v.userType() != qMetaTypeId<ParagraphStyle>())
                missing.append(r);
        });
        for (const Range &r : missing)
            text.setDisplayAttribute(r, visualParagraphKey, saved);
    }
    apply(text, paragraph, appearance);
}

}  // namespace

void styleTyped(MutableAttributedText &text, Range edited, const NoteAppearance &appearance)
{
    if (edited.isEmpty() || edited.end() > text.length())
        return;
    QList<Range> unstyled;
    text.enumerateRuns(edited, [&](const Range &r, const RichText::Attributes &a) {
        // A code mark without the foreground key means the run has not been styled yet. Fold
        // placeholders are passed over, since they have a look of their own.
        if (hasDisplayKey(a, blockKey) && !hasDisplayKey(a, visualForegroundKey) && !a.display.contains(foldedOriginalKey))
            unstyled.append(r);
    });
    // From the last to the first: styling a line changes no length.
    for (auto it = unstyled.crbegin(); it != unstyled.crend(); ++it)
        styleTypedLine(text, text.paragraphRange(*it), appearance);
}

// Takes the code look off and puts saved paragraph styles back. Fonts are not restored: the
// characters keep the font they have and the saved one is dropped.
void remove(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    RichText::EditBatch batch(text);
    for (const Range &r : displayRuns(text, visualForegroundKey, range))
        text.removeAttribute(RichText::AttributeKey::ForegroundColor, r);
    text.removeAttribute(RichText::AttributeKey::BackgroundColor, range);
    text.removeDisplayAttribute(range, blockKey);
    text.removeDisplayAttribute(range, visualBackgroundKey);
    text.removeDisplayAttribute(range, visualForegroundKey);
    text.removeDisplayAttribute(range, visualFontKey);
    const AttributedString snapshot = text.snapshot();
    snapshot.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        const QVariant saved = a.display.value(visualParagraphKey);
        if (saved.isValid() && saved.userType() == qMetaTypeId<ParagraphStyle>())
            text.setParagraphStyle(r, saved.value<ParagraphStyle>());
    });
    text.removeDisplayAttribute(range, visualParagraphKey);
}

void refreshParagraphLayout(MutableAttributedText &text)
{
    refreshParagraphLayout(text, Range{0, text.length()});
}

void refreshParagraphLayout(MutableAttributedText &text, Range within)
{
    // A run strictly inside `within` is known to be complete. One touching an edge may go on
    // beyond it: for 10–30, a run at 10–20 could start at 5, so its full extent is looked up, else
    // a middle line would be padded as the first.
    for (const Range &run : displayRuns(text, blockKey, within))
        applyParagraphPadding(text, run.location > within.location && run.end() < within.end() ? run : text.effectiveDisplayRange(blockKey, run.location));
}

bool inBlock(const RichText::Attributes &attributes)
{
    return hasDisplayKey(attributes, blockKey);
}

bool isActive(const MutableAttributedText &text, qsizetype index)
{
    if (text.isEmpty())
        return false;
    // The caret may stand after the last character, so in a text of length 10 index 10 is answered
    // for character 9.
    index = std::clamp<qsizetype>(index, 0, text.length() - 1);
    return hasDisplayKey(text.attributesAt(index), blockKey);
}

void expandDisplayFolds(MutableAttributedText &text)
{
    expandDisplayFolds(text, Range{0, text.length()});
}

void expandDisplayFolds(MutableAttributedText &text, Range within)
{
    if (text.isEmpty())
        return;
    QList<std::pair<Range, AttributedString>> folds;
    text.enumerateDisplayKey(foldedOriginalKey, within, [&](const Range &r, const QVariant &v) {
        // A placeholder touching an edge of `within` is widened to its full extent, because
        // replacing part of it would leave the rest behind next to the restored text.
        if (v.isValid() && v.userType() == qMetaTypeId<AttributedString>())
            folds.append({r.location > within.location && r.end() < within.end() ? r : text.effectiveDisplayRange(foldedOriginalKey, r.location),
                          v.value<AttributedString>()});
    });
    if (folds.isEmpty())
        return;
    RichText::EditBatch batch(text);
    // Goes from the last fold to the first, because expanding changes lengths: a placeholder of 2
    // characters becoming 50 would move each later range by 48.
    for (auto it = folds.crbegin(); it != folds.crend(); ++it)
        text.replaceCharacters(it->first, it->second);
}

bool containsDisplayFold(const MutableAttributedText &text, Range range)
{
    bool found = false;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) { found = found || a.display.contains(foldedOriginalKey); });
    return found;
}

void foldDisplay(MutableAttributedText &text, Range range)
{
    if (range.isEmpty() || range.end() > text.length())
        return;
    const AttributedString hidden = text.substring(range);
    // The leading break ends the last visible line, as collapsedReplacementRange() starts before
    // that line's own break. The zero-width space gives the placeholder line a character.
    QString placeholder = QStringLiteral("\n") + QChar(0x200B);
    // Keeps the closing break, so the text after the fold does not run into the placeholder line.
    if (hidden.string().endsWith(u'\n'))
        placeholder += u'\n';
    // Starting from the first hidden character's attributes carries its code mark over, so the
    // placeholder still counts as part of the block.
    Attributes a = hidden.attributesAt(0);
    a.display.insert(foldedOriginalKey, QVariant::fromValue(hidden));
    a.font = Font::system(24);
    a.foregroundColor = EditorColors::clear();
    a.kern = 0;
    ParagraphStyle style = a.paragraphStyle.value_or(ParagraphStyle{});
    style.lineHeightMultiple = 1;
    // Equal limits fix the line at 30 whatever the font, and the 22 below matches the gap under
    // the last line of an open block.
    style.minimumLineHeight = 30;
    style.maximumLineHeight = 30;
    style.paragraphSpacingBefore = 0;
    style.paragraphSpacing = 22;
    a.paragraphStyle = style;
    text.replaceCharacters(range, AttributedString(placeholder, a));
}

std::optional<Range> foldedPlaceholderRange(const MutableAttributedText &text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return std::nullopt;
    if (!text.attributesAt(index).display.contains(foldedOriginalKey))
        return std::nullopt;
    return text.effectiveDisplayRange(foldedOriginalKey, index);
}

QString identifier(const MutableAttributedText &text, Range range)
{
    const Range clipped{std::clamp<qsizetype>(range.location, 0, text.length()),
                        std::clamp<qsizetype>(range.end(), 0, text.length()) - std::clamp<qsizetype>(range.location, 0, text.length())};
    QString blockText;
    // Folds are expanded in a copy, so the count and hash cover the hidden code instead of the
    // placeholder. The start position is part of the result too, so text inserted before the block
    // changes it.
    if (containsDisplayFold(text, clipped)) {
        AttributedString copy = text.substring(clipped);
        RichText::AttributedStringText adaptor(copy);
        expandDisplayFolds(adaptor);
        blockText = copy.string();
    } else {
        blockText = text.string().mid(clipped.location, clipped.length);
    }
    return QStringLiteral("%1:%2:%3").arg(range.location).arg(blockText.size()).arg(qint64(qHash(blockText)));
}

// Splits the range at paragraph ends, each line keeping its break and being clipped to the range:
// "ab\ncd\nef" with 1–6 gives 1–3 and 3–6. A closing break adds no empty line. An empty range, or
// one past the end, gives none.
QList<Range> lineRanges(const QString &string, Range range)
{
    QList<Range> lines;
    if (range.isEmpty() || range.end() > string.size())
        return lines;
    const AttributedString plain(string);
    qsizetype location = range.location;
    while (location < range.end()) {
        const Range paragraph = plain.paragraphRange(Range{location, 0});
        const qsizetype start = std::max(paragraph.location, range.location);
        const qsizetype end = std::min(paragraph.end(), range.end());
        if (end > start)
            lines.append(Range{start, end - start});
        // Stops when a paragraph brings no progress, which would otherwise loop forever.
        if (paragraph.end() <= location)
            break;
        location = paragraph.end();
    }
    return lines;
}

// Gives the part to hide so that four lines stay visible, or none for a block under five lines.
// For "1\n2\n3\n4\n5\n6" the fourth line is 6–8; without its break it ends at 7, so 7–11 is
// hidden.
std::optional<Range> collapsedReplacementRange(const QString &string, Range block)
{
    const QList<Range> lines = lineRanges(string, block);
    if (lines.size() < 5)
        return std::nullopt;
    const Range fourth = lines.at(3);
    QString lineText = string.mid(fourth.location, fourth.length);
    // Loops because a line may end in two characters, a carriage return and a line feed.
    while (!lineText.isEmpty() && (lineText.back() == u'\n' || lineText.back() == u'\r' || lineText.back() == QChar(0x2029)))
        lineText.chop(1);
    const qsizetype start = fourth.location + lineText.size();
    return Range{start, block.end() - start};
}

}  // namespace Inkbay::NoteCodeBlockPresentation
