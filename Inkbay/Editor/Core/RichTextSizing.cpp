#include "Inkbay/Editor/Core/RichTextSizing.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Library/LegacyImageNormalization.h"

#include <cmath>

namespace Inkbay::RichTextSizing {

using RichText::AttributeKey;
using RichText::Color;
using RichText::Font;
using RichText::ParagraphStyle;
using TextWalk::hasDisplayKey;

double scale(const NoteAppearance &appearance)
{
    return double(appearance.fontSize) / baseSize;
}

double blockSize(std::optional<int> headingLevel)
{
    if (!headingLevel)
        return baseSize;
    switch (*headingLevel) {
    case 1: return 23;
    case 2: return 19;
    case 3: return 17;
    default: return baseSize;
    }
}

QVariant absent() { return QVariant(absentAttribute); }

namespace {
bool isAbsent(const QVariant &v) { return v.userType() == QMetaType::QString && v.toString() == absentAttribute; }

Font withTraits(Font font, bool bold, bool italic)
{
    if (bold && !font.isBold())
        font.weight = Font::Bold;
    else if (!bold && font.isBold())
        font.weight = Font::Regular;
    font.italic = italic;
    return font;
}

// Sizes in the stored form live on a 1/1000 pt grid; dividing by the scale must land on it again.
double storedPrecision(double size)
{
    return std::round(size * 1000) / 1000;
}

void scaleFonts(MutableAttributedText &text, double factor, bool toStoredGrid)
{
    if (text.isEmpty())
        return;
    // Each run's font is scaled where it stands: no copy of the runs is taken to walk them.
    RichText::EditBatch batch(text);
    text.modifyAttributes(Range{0, text.length()}, [&](RichText::Attributes &a) {
        Font font = a.font.value_or(Font::system(baseSize));
        font.pointSize *= factor;
        if (toStoredGrid)
            font.pointSize = storedPrecision(font.pointSize);
        a.font = font;
    });
}

RichText::ParagraphStyle typingParagraph(const NoteAppearance &appearance)
{
    ParagraphStyle style;
    if (appearance.usesRurerTypography) {
        const double natural = EditorTypography::nativeLineHeight(EditorTypography::bodyFont(appearance));
        style.lineHeightMultiple = natural > 0 ? appearance.lineHeight * double(appearance.fontSize) / natural : appearance.lineHeight;
    } else {
        style.lineHeightMultiple = appearance.lineHeight;
    }
    style.paragraphSpacing = appearance.paragraphSpacing;
    return style;
}
}  // namespace

Attributes typingAttributes(NoteFontStyle style, double scale)
{
    Attributes a;
    a.font = EditorTypography::styleFont(style, baseSize * scale);
    a.foregroundColor = EditorColors::label();
    if (style != NoteFontStyle::system)
        a.display.insert(originalFontKey, QVariant::fromValue(Font::system(baseSize * scale)));
    return a;
}

Attributes typingAttributes(const NoteAppearance &appearance)
{
    Attributes a = typingAttributes(appearance.fontStyle, scale(appearance));
    a.font = EditorTypography::bodyFont(appearance);
    if (appearance.usesRurerTypography && appearance.fontStyle == NoteFontStyle::system)
        a.display.insert(originalFontKey, QVariant::fromValue(Font::system(double(appearance.fontSize))));
    a.kern = appearance.letterSpacing;
    a.display.insert(originalKernKey, absent());
    a.paragraphStyle = typingParagraph(appearance);
    a.display.insert(originalParagraphKey, absent());
    return a;
}

Attributes photoTypingAttributes(const NoteAppearance &appearance)
{
    Attributes a = typingAttributes(appearance);
    a.paragraphStyle->lineHeightMultiple = 1.0;
    return a;
}

Attributes blockFontAttributes(const NoteAppearance &appearance, std::optional<int> headingLevel)
{
    const double size = blockSize(headingLevel) * scale(appearance);
    const int weight = headingLevel ? Font::Bold : Font::Regular;
    Attributes a;
    a.font = EditorTypography::bodyFont(appearance, size, weight);
    if (appearance.fontStyle != NoteFontStyle::system || appearance.usesRurerTypography)
        a.display.insert(originalFontKey, QVariant::fromValue(Font::system(size, weight)));
    return a;
}

void scaled(MutableAttributedText &text, double factor)
{
    scaleFonts(text, factor, false);
}

void restoreOriginalFonts(MutableAttributedText &text, double scale)
{
    if (text.isEmpty())
        return;
    const AttributedString snapshot = text.snapshot();
    RichText::EditBatch batch(text);
    snapshot.enumerateRuns(Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
        const QVariant saved = a.display.value(originalFontKey);
        if (saved.userType() != qMetaTypeId<Font>())
            return;
        Font original = saved.value<Font>();
        const Font current = a.font.value_or(Font::system(storedPrecision(original.pointSize / scale)));
        original.pointSize = current.pointSize;
        text.setFont(r, withTraits(original, current.isBold(), current.italic));
    });
    text.removeDisplayAttribute(Range{0, text.length()}, originalFontKey);
}

bool isPhoto(const Attributes &attributes)
{
    return attributes.attachment && !ChecklistAttachment::isChecklistBox(attributes)
        && ImageHelpers::isImage(attributes.attachment->contents);
}

namespace {
// The blank characters a paragraph may hold and still count as empty.
bool isBlank(QChar c)
{
    return c.isSpace() || c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

bool isBlank(const QString &string, Range paragraph)
{
    for (qsizetype i = paragraph.location; i < paragraph.end(); ++i)
        if (!isBlank(string.at(i)))
            return false;
    return true;
}

// The space below a paragraph: none below a blank line, the appearance's below one with words, and at
// least a heading's below a line in a font larger than the body's.
double rhythmSpacing(bool blank, const Attributes &first, const NoteAppearance &appearance)
{
    const double bodySize = double(appearance.fontSize);
    double spacing = blank ? 0 : appearance.paragraphSpacing;
    if (first.font && first.font->pointSize > bodySize * 1.05)
        spacing = std::max(spacing, std::ceil(bodySize * 0.65));
    return spacing;
}

// The rhythm of each paragraph, read in one walk over the runs of `part` (the paragraphs, from the
// first one's start) and given as one shared style per paragraph, equal styles sharing one value.
QList<RichText::SharedOptional<ParagraphStyle>> paragraphRhythms(const AttributedString &part, const QList<Range> &paragraphs, qsizetype base,
                                                                 const NoteAppearance &appearance)
{
    QList<RichText::SharedOptional<ParagraphStyle>> styles;
    styles.reserve(paragraphs.size());
    const QList<AttributedString::Run> &runs = part.runs();
    const QString &string = part.string();
    // The style the appearance makes of the last original seen: paragraphs in a row mostly share one.
    std::optional<RichText::SharedOptional<ParagraphStyle>> lastOriginal;
    ParagraphStyle lastBase;
    // The styles made of that one so far, by photo line height and spacing: a few, shared by every
    // paragraph that gets one of them.
    struct Made {
        bool photo;
        double spacing;
        RichText::SharedOptional<ParagraphStyle> style;
    };
    QList<Made> made;
    qsizetype run = 0;
    for (const Range &global : paragraphs) {
        const Range paragraph{global.location - base, global.length};
        while (run < runs.size() && runs.at(run).range.end() <= paragraph.location)
            ++run;
        const Attributes &first = runs.at(run).attributes;
        if (!lastOriginal || !(*lastOriginal == first.paragraphStyle)) {
            lastOriginal = first.paragraphStyle;
            lastBase = EditorTypography::paragraph(appearance, first.paragraphStyle);
            made.clear();
        }
        bool photo = false;
        for (qsizetype r = run; !photo && r < runs.size() && runs.at(r).range.location < paragraph.end(); ++r)
            photo = runs.at(r).attributes->attachment && isPhoto(runs.at(r).attributes);  // most runs hold none
        const double spacing = rhythmSpacing(isBlank(string, paragraph), first, appearance);
        auto known = std::find_if(made.cbegin(), made.cend(), [&](const Made &m) { return m.photo == photo && m.spacing == spacing; });
        if (known == made.cend()) {
            ParagraphStyle style = lastBase;
            if (photo)
                style.lineHeightMultiple = 1.0;
            style.paragraphSpacing = spacing;
            made.append(Made{photo, spacing, RichText::SharedOptional<ParagraphStyle>(std::move(style))});
            known = std::prev(made.cend());
        }
        styles.append(known->style);
    }
    return styles;
}
}  // namespace

namespace {
// The rhythm over the paragraphs of `range`. With `chips` (the whole text, after link detection) a
// value's link runs that stand alone in one paragraph take their chips while the value is built
// again, as compacting would give them; whether that settled every link run, so that the separate
// chip pass is not needed.
bool rhythm(MutableAttributedText &text, Range range, const NoteAppearance &appearance, bool chips)
{
    if (range.isEmpty() || range.end() > text.length())
        return false;
    auto *value = dynamic_cast<RichText::AttributedStringText *>(&text);
    QList<Range> paragraphs;
    if (value && range.location == 0 && range.end() == text.length())
        TextWalk::eachParagraph(text, text.string(), [&](const Range &p) { paragraphs.append(p); });
    else
        TextWalk::paragraphs(text, range, [&](const Range &p) { paragraphs.append(p); });
    if (paragraphs.isEmpty())
        return false;
    const Range span{paragraphs.constFirst().location, paragraphs.constLast().end() - paragraphs.constFirst().location};
    bool settled = chips && span == Range{0, text.length()};
    QList<RichText::SharedOptional<ParagraphStyle>> styles;
    {
        // Over a value's whole text the part is the value itself, shared.
        AttributedString part = text.substring(span);
        styles = paragraphRhythms(part, paragraphs, span.location, appearance);
        if (value) {
            // A value is built again once, each run cut at the paragraph ends and given its
            // paragraph's style, instead of being edited paragraph by paragraph.
            AttributedString rebuilt;
            const QList<AttributedString::Run> &runs = part.runs();
            rebuilt.reserve(part.length(), runs.size() + paragraphs.size());
            const QChar *characters = part.string().constData();
            // The piece being gathered: one run's characters over paragraphs in a row that take one
            // style, which would be merged into one run anyway, appended once.
            qsizetype pendingRun = -1;
            qsizetype pendingParagraph = 0;
            qsizetype pendingFrom = 0;
            qsizetype pendingTo = 0;
            auto flush = [&] {
                if (pendingRun < 0)
                    return;
                Attributes piece = runs.at(pendingRun).attributes;
                piece.paragraphStyle = styles.at(pendingParagraph);
                // Only the first piece is copied out: the rebuilt text then owns its characters, and
                // later pieces are appended to them straight from the part.
                if (rebuilt.isEmpty())
                    rebuilt.append(QString(characters + pendingFrom, pendingTo - pendingFrom), std::move(piece));
                else
                    rebuilt.append(QString::fromRawData(characters + pendingFrom, pendingTo - pendingFrom), std::move(piece));
                pendingRun = -1;
            };
            qsizetype run = 0;
            for (qsizetype p = 0; p < paragraphs.size(); ++p) {
                const qsizetype start = paragraphs.at(p).location - span.location;
                const qsizetype end = start + paragraphs.at(p).length;
                while (run < runs.size() && runs.at(run).range.end() <= start)
                    ++run;
                for (qsizetype r = run; r < runs.size() && runs.at(r).range.location < end; ++r) {
                    const qsizetype from = std::max(runs.at(r).range.location, start);
                    const qsizetype to = std::min(runs.at(r).range.end(), end);
                    const Attributes &source = runs.at(r).attributes;
                    if (settled && source.link) {
                        // A link that is one run, in one paragraph, is one run after the rhythm too.
                        const bool whole = from == runs.at(r).range.location && to == runs.at(r).range.end();
                        const bool alone = (r == 0 || runs.at(r - 1).attributes->link != source.link)
                            && (r + 1 == runs.size() || runs.at(r + 1).attributes->link != source.link);
                        if (!whole || !alone) {
                            settled = false;
                        } else if (auto shown = NoteLinkPresentation::compactedText(source, QStringView(characters + from, to - from))) {
                            flush();
                            Attributes piece = NoteLinkPresentation::chipAttributes(source);
                            piece.paragraphStyle = styles.at(p);
                            rebuilt.append(*shown, std::move(piece));
                            continue;
                        }
                    }
                    if (pendingRun == r && pendingTo == from && styles.at(pendingParagraph) == styles.at(p)) {
                        pendingTo = to;
                        continue;
                    }
                    flush();
                    pendingRun = r;
                    pendingParagraph = p;
                    pendingFrom = from;
                    pendingTo = to;
                }
            }
            flush();
            QList<RichText::TextReplacement> whole;
            whole.append({span, std::move(rebuilt)});
            styles.clear();
            paragraphs.clear();
            // The part lets go of the runs first, so that the value is rebuilt in its own memory.
            part = AttributedString();
            value->replaceRanges(std::move(whole));
            return settled;
        }
    }
    RichText::EditBatch batch(text);
    for (qsizetype p = paragraphs.size() - 1; p >= 0; --p)
        text.setParagraphStyle(paragraphs.at(p), *styles.at(p));
    return false;
}
}  // namespace

void applyParagraphRhythm(MutableAttributedText &text, Range range, const NoteAppearance &appearance)
{
    rhythm(text, range, appearance, false);
}

void settleParagraphSpacing(MutableAttributedText &text, Range range, const NoteAppearance &appearance)
{
    if (range.location > text.length())
        return;
    const Range within{range.location, std::min(range.end(), text.length()) - range.location};
    QList<Range> paragraphs;
    TextWalk::paragraphs(text, within, [&](const Range &p) { paragraphs.append(p); });
    const QString &string = text.string();
    for (const Range &paragraph : paragraphs) {
        if (paragraph.isEmpty())
            continue;
        const Attributes first = text.attributesAt(paragraph.location);
        // Code, quotes and list items keep the spacing of their own presentation.
        if (hasDisplayKey(first, NoteCodeBlockPresentation::blockKey) || hasDisplayKey(first, NoteQuotePresentation::blockKey))
            continue;
        const bool blank = isBlank(string, paragraph);
        if (!blank) {
            const QString line = TextWalk::paragraphText(string, paragraph);
            const qsizetype indent = NoteBlockPatterns::indentation(line).size();
            if (NoteBlockPatterns::markerAt(QStringView(line).mid(indent))
                || ChecklistAttachment::isChecklistBox(text.attributesAt(paragraph.location + indent)))
                continue;
        }
        const double spacing = rhythmSpacing(blank, first, appearance);
        bool settled = true;
        text.enumerateAttribute(AttributeKey::ParagraphStyle, paragraph, [&](const Range &, const Attributes &a) {
            settled = settled && a.paragraphStyle && a.paragraphStyle->paragraphSpacing == spacing;
        });
        if (settled)
            continue;
        text.modifyAttributes(paragraph, [&](Attributes &a) {
            ParagraphStyle style = a.paragraphStyle ? *a.paragraphStyle : EditorTypography::paragraph(appearance, std::nullopt);
            style.paragraphSpacing = spacing;
            a.paragraphStyle = std::move(style);
        });
    }
}

void toDisplay(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    const double factor = scale(appearance);
    const NoteFontStyle fontStyle = appearance.fontStyle;
    const bool codex = appearance.usesRurerTypography && fontStyle == NoteFontStyle::system;
    // Every value below comes from the run alone: its size and style font, then its body font, saved
    // originals, kern and line height.
    auto sized = [&](Attributes &b) {
        Font font = b.font.value_or(Font::system(baseSize));
        font.pointSize *= factor;
        if (fontStyle != NoteFontStyle::system) {
            const Font replacement = EditorTypography::styleFont(fontStyle, font.pointSize, font.isBold() ? Font::Bold : Font::Regular, font.italic);
            b.display.insert(originalFontKey, QVariant::fromValue(font));
            font = replacement;
        }
        b.font = std::move(font);
    };
    // The saved originals and the line height depend on a run's display keys, kern and paragraph
    // style alone, and a long note has thousands of runs but a few kinds of them: each kind is worked
    // out once and its runs share the result.
    struct Measure {
        RichText::DisplayAttributes display;  // before the originals are saved
        std::optional<double> kern;
        RichText::SharedOptional<ParagraphStyle> paragraph;
        RichText::DisplayAttributes saved;
        RichText::SharedOptional<ParagraphStyle> style;
    };
    QList<Measure> measures;
    auto measure = [&](const RichText::DisplayAttributes &display, const Attributes &read) -> const Measure & {
        for (const Measure &known : std::as_const(measures))
            if (known.kern == read.kern && known.paragraph == read.paragraphStyle && known.display == display)
                return known;
        constexpr qsizetype remembered = 16;
        if (measures.size() == remembered)
            measures.removeFirst();
        Measure m{display, read.kern, read.paragraphStyle, display, {}};
        m.saved.insert(originalKernKey, read.kern ? QVariant(*read.kern) : absent());
        m.saved.insert(originalParagraphKey, read.paragraphStyle ? QVariant::fromValue(*read.paragraphStyle) : absent());
        ParagraphStyle style = read.paragraphStyle.value_or(ParagraphStyle{});
        style.lineHeightMultiple = appearance.lineHeight;
        m.style = RichText::SharedOptional<ParagraphStyle>(std::move(style));
        measures.append(std::move(m));
        return measures.constLast();
    };
    // `read` is the run as it was read; on a document a run's paragraph style may have changed since,
    // through an earlier run of its block.
    auto measured = [&](const Attributes &read, Attributes &b) {
        if (codex && read.font && !hasDisplayKey(read, NoteCodeBlockPresentation::blockKey) && read.font->family.startsWith(Font::SystemFamily)) {
            Font body = EditorTypography::bodyFont(appearance, read.font->pointSize, read.font->isBold() ? Font::Bold : Font::Regular);
            body.italic = read.font->italic;
            b.display.insert(originalFontKey, QVariant::fromValue(*read.font));
            b.font = std::move(body);
        }
        const Measure &m = measure(b.display, read);
        b.display = m.saved;
        b.paragraphStyle = m.style;
        b.kern = appearance.letterSpacing;
    };
    const bool isValue = dynamic_cast<RichText::AttributedStringText *>(&text);
    if (isValue) {
        // A value's runs are edited where they stand, in one pass.
        text.modifyAttributes(Range{0, text.length()}, [&](Attributes &b) {
            sized(b);
            measured(std::as_const(b), b);  // every field is read before it is written
        });
    } else {
        // A document keeps paragraph styles per block: fonts are sized over the whole text, then each
        // run as it reads after that is measured on its own.
        RichText::EditBatch batch(text);
        text.modifyAttributes(Range{0, text.length()}, sized);
        const AttributedString snapshot = text.snapshot();
        for (const auto &run : snapshot.runs())
            text.modifyAttributes(run.range, [&](Attributes &b) { measured(run.attributes, b); });
    }
    if (!isValue) {
        applyParagraphRhythm(text, Range{0, text.length()}, appearance);
        NoteLinkPresentation::compact(text);
        return;
    }
    // A value's addresses are linked first (the rhythm reads no links, linking reads no paragraph
    // styles), so that its chips go in while the rhythm builds it again.
    NoteLinkPresentation::detect(text);
    if (!rhythm(text, Range{0, text.length()}, appearance, true))
        NoteLinkPresentation::compactDetected(text);
}

void toStored(MutableAttributedText &text, const NoteAppearance &appearance)
{
    scaleFonts(text, baseSize / double(appearance.fontSize), true);
    restoreOriginalFonts(text, scale(appearance));
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    {
        const AttributedString snapshot = text.snapshot();
        RichText::EditBatch batch(text);
        snapshot.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
            const QVariant kern = a.display.value(originalKernKey);
            if (kern.isValid() && !isAbsent(kern))
                text.setKern(r, kern.toDouble());
            else
                text.removeAttribute(AttributeKey::Kern, r);
            const QVariant paragraph = a.display.value(originalParagraphKey);
            if (paragraph.userType() == qMetaTypeId<ParagraphStyle>())
                text.setParagraphStyle(r, paragraph.value<ParagraphStyle>());
            else
                text.removeAttribute(AttributeKey::ParagraphStyle, r);
            // The style sizing restored is older than the one code styling saved (which already
            // carried the display rhythm), so it is the stored one.
            if (paragraph.isValid())
                text.removeDisplayAttribute(r, NoteCodeBlockPresentation::visualParagraphKey);
        });
        text.removeDisplayAttribute(all, originalKernKey);
        text.removeDisplayAttribute(all, originalParagraphKey);
    }
}

bool repairPhotoTypingFallback(MutableAttributedText &text)
{
    Font lastBody = Font::system(baseSize);
    Font saved = Font::system(baseSize);
    std::optional<Font> pending;
    bool changed = false;
    const AttributedString snapshot = text.snapshot();
    RichText::EditBatch batch(text);
    for (const auto &run : snapshot.runs()) {
        const Attributes &a = run.attributes;
        const bool code = hasDisplayKey(a, NoteCodeBlockPresentation::blockKey);
        const bool fallback = a.font && a.font->family == QLatin1String("Helvetica") && !a.foregroundColor && !a.backgroundColor && !code;
        if (a.attachment) {
            pending.reset();
            if (!ChecklistAttachment::isChecklistBox(a) && a.attachment->displayFileName().startsWith(LegacyImageMigration::imageFilePrefix)
                && !a.attachment->contents.isEmpty() && fallback) {
                pending = a.font;
                saved = lastBody;
                text.setFont(run.range, lastBody);
                text.setForegroundColor(run.range, EditorColors::label());
                changed = true;
            }
            continue;
        }
        if (pending) {
            if (!a.font) {
                pending.reset();
                continue;
            }
            if (fallback && std::abs(a.font->pointSize - pending->pointSize) < 0.02) {
                text.setFont(run.range, saved);
                text.setForegroundColor(run.range, EditorColors::label());
                changed = true;
                continue;
            }
            pending.reset();
        }
        if (!a.font)
            continue;
        if (std::abs(a.font->pointSize - baseSize) < 0.02 && !code)
            lastBody = withTraits(*a.font, false, false);
    }
    return changed;
}

}  // namespace Inkbay::RichTextSizing
