/*
 * Turns stored rich text into its display form by running a fixed row of in-place passes, started
 * by display and wrapped by displayForm for callers that hold a plain value. The passes talk
 * through display attributes: one finds quotes or code and sets a key, a later one reads the key
 * and styles the range. Fonts, kerns and paragraph styles that get replaced are saved under keys
 * of their own. Passes that change the text first gather ranges and then edit, so that positions
 * still fit. The order matters: quote indents come off before sizing and go back on after it.
 */
#pragma once

// The display form as the opening passes built it before they were rewritten as single walks: kept
// here unchanged so that tests can compare the rewritten passes against it on any text.

#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/LegacyImageNormalization.h"

#include <QRegularExpression>

namespace EditorTest::Before {

using namespace Inkbay;
using namespace Inkbay::RichText;
using namespace Inkbay::RichTextSizing;
using Inkbay::NoteLinkPresentation::isCode;
using Inkbay::NoteLinkPresentation::label;
using Inkbay::NoteLinkPresentation::destination;
using Inkbay::NoteLinkPresentation::chipText;
using Inkbay::NoteLinkPresentation::toolTipKey;
using Inkbay::NoteQuotePresentation::applyVisualStyle;
using Inkbay::NoteQuotePresentation::blockKey;
using Inkbay::NoteQuotePresentation::indentStep;
using Inkbay::NoteQuotePresentation::looksLikeQuote;
using Inkbay::NoteDividerPresentation::isDivider;
using TextWalk::hasDisplayKey;

// Stands for "the run had no such attribute". sizingDisplay saves it in place of a kern or
// paragraph style, so a missing value can be told from one that was not recorded.
inline QVariant absent() { return QVariant(absentAttribute); }

// The first character speaks for the whole paragraph. A start at the very end of the text answers
// false before any attributes are asked for there.
inline bool isCodeParagraph(const MutableAttributedText &text, qsizetype start)
{
    return start < text.length() && TextWalk::hasDisplayKey(text.attributesAt(start), NoteCodeBlockPresentation::blockKey);
}

// Rewrites markers brought in from elsewhere as indentation, token and one space. The first walk
// gathers edits against the unchanged string, the second applies them. So "1)" and a tab become
// "1. ", while a paragraph whose marker has no tab and which carries no text lists is left alone.
inline void normalizeImportedMarkers(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    // The mark after a number is optional here, so "12 words" matches this pattern but not the
    // next one. "1.a" matches neither, because white space has to follow the marker.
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
        // The indentation is cut off first because the tabbed pattern is anchored at the marker
        // itself.
        const bool tabbed = tabbedPattern.match(prefix.mid(leading.size())).hasMatch();
        if (!tabbed && !hasLists)
            return;
        // With text lists the depth comes from their count: two nested lists give one step of four
        // spaces, a single list gives none. Without them the typed indentation is kept, less one
        // leading tab.
        QString indentation;
        if (hasLists)
            indentation = QStringLiteral("    ").repeated(style->textLists.size() - 1);
        else
            indentation = leading.startsWith(u'\t') ? leading.mid(1) : leading;
        QString token = prefix.trimmed();
        // Numbers keep their value and end in a full stop: "1)" becomes "1." and a listed "3.1"
        // becomes "3.1.". The two checkbox signs stay as they are because they hold the state of
        // the task, and the other bullets turn into "•".
        if (!token.isEmpty() && token.at(0).isDigit()) {
            token.replace(u')', u'.');
            if (!token.endsWith(u'.'))
                token += u'.';
        } else if (token != QStringLiteral("☐") && token != QStringLiteral("☑")) {
            token = QStringLiteral("•");
        }
        // Marker and depth are now written in the text itself, so the lists and head indents are
        // taken out of the style. The rest of the style is kept.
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
    // Back to front, because a replacement can be shorter or longer than the prefix and would
    // shift the ranges after it.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        // The whole new prefix takes the attributes of its first character. A bold "1" followed by
        // a plain full stop and tab comes out bold throughout.
        const RichText::Attributes attributes = text.attributesAt(it->prefix.location);
        text.replaceCharacters(it->prefix, it->replacement, attributes);
        // The paragraph is looked up again from its start, since its length may just have changed.
        if (it->style)
            text.setParagraphStyle(text.paragraphRange(Range{it->prefix.location, 0}), *it->style);
    }
}

// One linked run anywhere in the range is enough.
inline bool hasLink(const MutableAttributedText &text, Range range)
{
    bool linked = false;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) { linked = linked || a.link.has_value(); });
    return linked;
}

struct Match {
    Range range;
    QString url;
};

// Web addresses first, then e-mail addresses, in text order each.
inline QList<Match> findLinks(const QString &string)
{
    static const QRegularExpression web(QStringLiteral("\\b(?:https?://|www\\.)[^\\s<>\"\\x{2003}\\x{2009}]+"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression mail(QStringLiteral("\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\b"));
    static const QString trailing = QStringLiteral(".,;:!?'\")]}");
    QList<Match> matches;
    for (auto it = web.globalMatch(string); it.hasNext();) {
        const auto m = it.next();
        QString found = m.captured(0);
        while (!found.isEmpty() && trailing.contains(found.back())) {
            // A closing bracket belongs to the address when it opened one.
            if (found.back() == u')' && found.count(u'(') >= found.count(u')'))
                break;
            found.chop(1);
        }
        if (found.isEmpty())
            continue;
        const QString url = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("http://") + found : found;
        matches.append(Match{Range{m.capturedStart(0), found.size()}, url});
    }
    for (auto it = mail.globalMatch(string); it.hasNext();) {
        const auto m = it.next();
        matches.append(Match{Range{m.capturedStart(0), m.capturedLength(0)}, QStringLiteral("mailto:") + m.captured(0)});
    }
    return matches;
}
// Sets links as attributes and leaves the characters alone, so the match ranges hold through the
// loop. The result tells whether at least one link was set.
inline bool linkMatches(MutableAttributedText &text, const QList<Match> &matches)
{
    bool linked = false;
    RichText::EditBatch batch(text);
    for (const Match &m : matches) {
        const QUrl url(m.url, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")))
            continue;
        // A link already there wins, even when it covers just part of the match, and code is not
        // linked. The order of the matches matters too, as an earlier one can claim characters
        // that a later one overlaps.
        if (isCode(text, m.range) || hasLink(text, m.range))
            continue;
        text.modifyAttributes(m.range, [&](Attributes &a) { a.link = m.url; });
        linked = true;
    }
    return linked;
}
inline void detect(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    linkMatches(text, findLinks(text.string()));
}

struct Replacement {
    Range range;
    QString address;
};

inline void compact(MutableAttributedText &text)
{
    detect(text);
    if (text.isEmpty())
        return;
    const AttributedString snapshot = text.snapshot();
    QList<Replacement> replacements;
    snapshot.enumerateAttribute(AttributeKey::Link, Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
        if (!a.link || !destination(a.link) || !label(*a.link))
            return;
        const QString address = *a.link;
        if (address.isEmpty() || r.length % address.size() != 0)
            return;
        if (snapshot.string().mid(r.location, r.length) != address.repeated(r.length / address.size()))
            return;
        if (isCode(text, r))
            return;
        const Attributes first = snapshot.attributesAt(r.location);
        // A chip takes the attributes of its first character, so an address whose runs differ, say
        // in kern, keeps its text rather than lose the difference.
        bool uniform = true;
        snapshot.enumerateRuns(r, [&](const Range &, const Attributes &b) { uniform = uniform && b == first; });
        if (!uniform)
            return;
        for (qsizetype at = r.location; at < r.end(); at += address.size())
            replacements.append(Replacement{Range{at, address.size()}, address});
    });
    QList<RichText::TextReplacement> chips;
    chips.reserve(replacements.size());
    for (const Replacement &replacement : std::as_const(replacements)) {
        Attributes a = snapshot.attributesAt(replacement.range.location);
        a.link = replacement.address;
        // The chip no longer spells out the address, so the link and the tool tip carry it.
        a.display.insert(toolTipKey, replacement.address);
        // The label is known to exist, because the gathering walk above passed over links without
        // one.
        chips.append({replacement.range, AttributedString(chipText(*label(replacement.address)), a)});
    }
    // The ranges are positions in the snapshot, which is why they are handed over together and not
    // applied one after another.
    text.replaceRanges(chips);
}

// Scales first and then swaps fonts. The system style stops after scaling, so it saves nothing
// under originalFontKey here.
inline void styledDisplay(MutableAttributedText &text, double factor, NoteFontStyle style)
{
    Inkbay::RichTextSizing::scaled(text, factor);
    if (style == NoteFontStyle::system || text.isEmpty())
        return;
    const AttributedString snapshot = text.snapshot();
    RichText::EditBatch batch(text);
    snapshot.enumerateAttribute(AttributeKey::Font, Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
        // The snapshot was taken after scaling, so the fallback for a run without a font has to be
        // scaled here as well.
        const Font old = a.font.value_or(Font::system(baseSize * factor));
        const Font replacement = EditorTypography::styleFont(style, old.pointSize, old.isBold() ? Font::Bold : Font::Regular, old.italic);
        text.setDisplayAttribute(r, originalFontKey, QVariant::fromValue(old));
        text.setFont(r, replacement);
    });
}

// Sets line height and spacing on the paragraphs the range touches. A range that is empty or runs
// past the end is ignored. The first character gives the style to start from and the font size to
// judge by.
inline void applyParagraphRhythm(MutableAttributedText &text, Range range, const NoteAppearance &appearance)
{
    if (range.isEmpty() || range.end() > text.length())
        return;
    TextWalk::editParagraphs(text, range, [&](MutableAttributedText &t, Range paragraph) {
        const Attributes first = t.attributesAt(paragraph.location);
        ParagraphStyle style = EditorTypography::paragraph(appearance, first.paragraphStyle);
        // One photo anywhere in the paragraph puts its line height back to 1.0, whatever the
        // appearance asks for.
        bool photo = false;
        t.enumerateRuns(paragraph, [&](const Range &, const Attributes &a) { photo = photo || isPhoto(a); });
        if (photo)
            style.lineHeightMultiple = 1.0;
        style.paragraphSpacing = TextWalk::trimmed(t.string().mid(paragraph.location, paragraph.length)).isEmpty() ? 0 : appearance.paragraphSpacing;
        // Large text gets a minimum space below. At size 15 the limit is 15.75 and the minimum is
        // 9.75 rounded up, so 10. This comes after the blank line rule and can lift its zero
        // again.
        if (first.font && first.font->pointSize > double(appearance.fontSize) * 1.05)
            style.paragraphSpacing = std::max(style.paragraphSpacing, std::ceil(double(appearance.fontSize) * 0.65));
        t.setParagraphStyle(paragraph, style);
    });
}

// Runs the passes that set sizes, fonts and spacing. Markers are rewritten first because that can
// change the length of the text, and links are compacted last for the same reason.
inline void sizingDisplay(MutableAttributedText &text, const NoteAppearance &appearance)
{
    normalizeImportedMarkers(text);
    if (!text.isEmpty())
        repairPhotoTypingFallback(text);
    {
        // Imported runs are brought to the base size in the system style, because styledDisplay
        // below applies the real scale and font to the whole text.
        NoteAppearance stored = appearance;
        stored.fontSize = qint64(baseSize);
        stored.fontStyle = NoteFontStyle::system;
        const AttributedString snapshot = text.snapshot();
        // The ranges come from the snapshot while the text is being edited, so this loop relies on
        // normalizeImportedContent keeping the length as it is.
        snapshot.enumerateRuns(Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
            if (a.backgroundColor && !a.attachment && !hasDisplayKey(a, NoteCodeBlockPresentation::blockKey)
                && !NoteCodeBlockPresentation::isStorageMarker(a.backgroundColor))
                normalizeImportedContent(text, r, stored);
        });
    }
    styledDisplay(text, scale(appearance), appearance.fontStyle);
    if (text.isEmpty())
        return;
    const bool codex = appearance.usesRurerTypography && appearance.fontStyle == NoteFontStyle::system;
    const AttributedString snapshot = text.snapshot();
    {
        RichText::EditBatch batch(text);
        snapshot.enumerateRuns(Range{0, snapshot.length()}, [&](const Range &r, const Attributes &a) {
            // Every value below comes from the run as it was: one edit per run sets them all.
            std::optional<Font> body;
            if (codex && a.font && !hasDisplayKey(a, NoteCodeBlockPresentation::blockKey) && a.font->family.startsWith(Font::SystemFamily)) {
                body = EditorTypography::bodyFont(appearance, a.font->pointSize, a.font->isBold() ? Font::Bold : Font::Regular);
                body->italic = a.font->italic;
            }
            const QVariant kern = a.kern ? QVariant(*a.kern) : absent();
            const QVariant paragraph = a.paragraphStyle ? QVariant::fromValue(*a.paragraphStyle) : absent();
            ParagraphStyle style = a.paragraphStyle.value_or(ParagraphStyle{});
            style.lineHeightMultiple = appearance.lineHeight;
            text.modifyAttributes(r, [&](Attributes &b) {
                if (body) {
                    // Nothing saved by styledDisplay is overwritten: a body font is set here for
                    // the system style alone, and for that style it returned early.
                    b.display.insert(originalFontKey, QVariant::fromValue(*a.font));
                    b.font = *body;
                }
                b.display.insert(originalKernKey, kern);
                // Saved before the rhythm below changes the paragraph style, so it holds the style
                // from before the line height was set.
                b.display.insert(originalParagraphKey, paragraph);
                b.paragraphStyle = style;
                b.kern = appearance.letterSpacing;
            });
        });
    }
    applyParagraphRhythm(text, Range{0, text.length()}, appearance);
    // Chips copy the attributes they find, so running last gives them the finished font, kern and
    // rhythm.
    compact(text);
}

// A quote's look as it was set: the key over the whole quote, then each stretch of one paragraph
// style given its saved style and the quote's, edit by edit.
inline void applyQuoteStyle(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    // Runs and saved styles are read from this copy, while the edits go to the text. Its positions
    // start at zero and are shifted back by range.location.
    const AttributedString before = text.substring(range);
    RichText::EditBatch batch(text);
    text.setDisplayAttribute(range, blockKey, true);
    before.enumerateAttribute(RichText::AttributeKey::ParagraphStyle, Range{0, range.length}, [&](const Range &local, const Attributes &a) {
        const Range r{local.location + range.location, local.length};
        // The indent is added to the saved style, not to the current one, so styling the same
        // quote twice does not move it in twice.
        QVariant saved = before.attributesAt(local.location).display.value(NoteQuotePresentation::visualParagraphKey);
        if (!saved.isValid()) {
            // A null pointer value is still a valid QVariant. It records that the paragraph had no
            // style, and the next call will not save again.
            saved = a.paragraphStyle ? QVariant::fromValue(*a.paragraphStyle) : QVariant::fromValue(nullptr);
            text.setDisplayAttribute(r, NoteQuotePresentation::visualParagraphKey, saved);
        }
        ParagraphStyle style = saved.userType() == qMetaTypeId<ParagraphStyle>() ? saved.value<ParagraphStyle>() : ParagraphStyle{};
        style.firstLineHeadIndent += indentStep;
        style.headIndent += indentStep;
        style.paragraphSpacingBefore = std::max(style.paragraphSpacingBefore, 10.0);
        style.paragraphSpacing = std::max(style.paragraphSpacing, 10.0);
        text.setParagraphStyle(r, style);
    });
}

inline void quoteDisplay(MutableAttributedText &text)
{
    // Gathered first, since styling a quote changes the attributes being walked.
    QList<Range> quotes;
    text.enumerateDisplayKey(blockKey, Range{0, text.length()}, [&](const Range &r, const QVariant &v) {
        if (v.isValid() && !v.isNull())
            quotes.append(r);
    });
    RichText::EditBatch batch(text);
    for (const Range &r : quotes)
        applyQuoteStyle(text, r);
}

// Finds quotes by the style of a paragraph's first character, then trades the indent for the quote
// key.
inline void recognizeStoredQuotes(MutableAttributedText &text)
{
    QList<Range> quotes;
    TextWalk::allParagraphs(text, [&](const Range &paragraph) {
        const Attributes first = text.attributesAt(paragraph.location);
        // The storage marker is checked as well as the key, because codeDisplay turns markers into
        // keys later on.
        if (TextWalk::hasDisplayKey(first, NoteCodeBlockPresentation::blockKey) || NoteCodeBlockPresentation::isStorageMarker(first.backgroundColor))
            return;
        if (looksLikeQuote(first.paragraphStyle))
            quotes.append(paragraph);
    });
    if (quotes.isEmpty())
        return;
    RichText::EditBatch batch(text);
    for (const Range &paragraph : quotes) {
        // Relies on looksLikeQuote having accepted a paragraph that does have a style.
        ParagraphStyle original = *text.attributesAt(paragraph.location).paragraphStyle;
        // quoteDisplay adds this step again at the end. In between, sizing saves and changes the
        // style without the quote's own indent.
        original.firstLineHeadIndent -= indentStep;
        original.headIndent -= indentStep;
        text.setParagraphStyle(paragraph, original);
        text.setDisplayAttribute(paragraph, blockKey, true);
    }
}

// Calls edit with the first character of each divider paragraph. The ranges are gathered
// beforehand and visited front to back, so edit must not change the length of the text.
template <typename Edit>
inline void eachDivider(RichText::MutableAttributedText &text, Edit &&edit)
{
    const QString string = text.string();
    QList<RichText::Range> firsts;
    TextWalk::allParagraphs(text, [&](const RichText::Range &p) {
        if (isDivider(TextWalk::paragraphText(string, p)))
            firsts.append(RichText::Range{p.location, 1});
    });
    RichText::EditBatch batch(text);
    for (const RichText::Range &r : firsts)
        edit(r);
}
inline void dividerStyle(RichText::MutableAttributedText &text)
{
    // The divider's first character becomes invisible but stays in the text.
    eachDivider(text, [&](const RichText::Range &r) { text.setForegroundColor(r, EditorColors::clear()); });
}


// Code blocks as they were styled: block by block, in place.
inline void codeDisplay(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    const Range all{0, text.length()};
    RichText::EditBatch batch(text);
    // Works in two steps: stretches with the marker background get the code key, then the key is
    // walked. That way blocks that already had the key and blocks just marked are styled by the
    // same loop.
    QList<Range> marked;
    text.enumerateAttribute(RichText::AttributeKey::BackgroundColor, all, [&](const Range &r, const Attributes &a) {
        if (NoteCodeBlockPresentation::isStorageMarker(a.backgroundColor))
            marked.append(r);
    });
    for (const Range &r : marked)
        text.setDisplayAttribute(r, NoteCodeBlockPresentation::blockKey, true);
    QList<Range> blocks;
    text.enumerateDisplayKey(NoteCodeBlockPresentation::blockKey, all, [&](const Range &r, const QVariant &v) {
        if (v.isValid() && !v.isNull())
            blocks.append(r);
    });
    // Styling a whole block as one range is what display did for each block.
    for (const Range &block : blocks)
        NoteCodeBlockPresentation::apply(text, block, appearance);
}

// The whole display conversion as it was.
inline void display(MutableAttributedText &text, const NoteAppearance &appearance)
{
    // Holds one batch open around the passes, each of which may open its own inside it.
    EditBatch batch(text);
    recognizeStoredQuotes(text);
    sizingDisplay(text, appearance);
    codeDisplay(text, appearance);
    NoteListPresentation::display(text, appearance);
    // Comes after sizing, because the rhythm sets paragraph spacing anew and would undo the
    // quote's minimum of 10.
    quoteDisplay(text);
    dividerStyle(text);
}

// The stored value is taken as const and the edited text is returned, so a test can go on using
// the stored one.
inline AttributedString displayForm(const AttributedString &stored, const NoteAppearance &appearance)
{
    return edited(stored, [&](MutableAttributedText &text) { display(text, appearance); });
}

}  // namespace EditorTest::Before
