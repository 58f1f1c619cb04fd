/*
 * Turns lists between a text form, with markers such as "2. ", "• " or "☐ " typed into the
 * paragraph, and a display form with hanging indents, box attachments, marker fonts and struck
 * ticked items. Styling stores what it overrides, such as paragraph styles and colours, under
 * display keys on the same characters, and the way back to text form reads those keys and then
 * removes them. Numbering is worked out first as a list of edits against unchanged text, applied
 * from the last to the first, and styling follows because its indents depend on the final markers.
 * Imported markers are rewritten into the text form by a separate step.
 */
#include "Inkbay/Editor/NoteListPresentation.h"

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/Editor/EditorTypography.h"
#include "Inkbay/Editor/RichTextSizing.h"
#include "Inkbay/Library/ChecklistAttachment.h"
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
// A tab counts as four columns and other characters as one, so one tab and four spaces give the
// same nesting level for numbering.
int numberingColumns(const QString &indentation)
{
    int columns = 0;
    for (const QChar c : indentation)
        columns += c == u'\t' ? 4 : 1;
    return columns;
}

bool isCodeParagraph(const MutableAttributedText &text, qsizetype start)
{
    // An empty last paragraph starts at the text's length and has no character to ask, so it
    // counts as not code.
    return start < text.length() && TextWalk::hasDisplayKey(text.attributesAt(start), NoteCodeBlockPresentation::blockKey);
}
}  // namespace

// Walks the paragraphs with one counter per indentation column and collects the markers that
// differ from the expected number. The ranges refer to the text as passed in, so a caller must
// apply them from the last to the first. With `around`, only the run of numbered paragraphs
// holding that position is returned.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around)
{
    QList<NumberingEdit> result;
    QList<NumberingEdit> run;
    QMap<int, qint64> counters;
    bool targetInRun = false;
    std::optional<qsizetype> target;
    // A caret after the last character would lie in no paragraph's half-open range, so it is moved
    // back onto that character; the inner max keeps the bounds valid for empty text.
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
        // A code paragraph or one without a readable number ends the run, so the next numbered
        // paragraph starts counting afresh.
        if (isCodeParagraph(text, paragraph.location) || !own) {
            endRun();
            return;
        }
        if (target && *target >= paragraph.location && *target < paragraph.end())
            targetInRun = true;
        const int column = numberingColumns(indentation);
        // Counters deeper than this column are dropped, so a nested list starts at 1 again after
        // its parent moves on. "1. a", "1. b", "    7. c", "5. d" become 1, 2, nested 1 and 3.
        counters.erase(counters.upperBound(column), counters.end());
        // The first item of a run keeps its own number, so a list may start at 5 and go on with 6.
        // This also holds when a run starts indented and then moves out to a smaller column, as
        // the erase above has emptied the map.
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
    // Inside the walk a run is closed only by a paragraph that is not numbered, so a run reaching
    // the end of the text is closed here.
    endRun();
    return result;
}

namespace {
bool isImportedBullet(QChar c)
{
    switch (c.unicode()) {
    case 0x2022: case 0x25E6: case 0x25AA: case 0x25CF: case 0x25CB: case 0x2023: case 0x2610: case 0x2611: return true;
    default: return false;
    }
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLineBlank(QChar c) { return c == u' ' || c == u'\t'; }

struct ImportedMarker {
    qsizetype leading;  // spaces and tabs before the token
    qsizetype length;   // indentation, token and the spaces and tabs after it
    bool tabbed;        // a bullet or terminated number followed directly by a tab
};

// The marker other programs start list lines with: spaces and tabs, a bullet or box, or a number
// ("3", "1.2", "4." or "5)"), then at least one space or tab. Read character by character, as most
// paragraphs are ruled out by their first one.
std::optional<ImportedMarker> importedMarker(QStringView line)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isLineBlank(line[i]))
        ++i;
    const qsizetype leading = i;
    if (i == n)
        return std::nullopt;
    // Bullets count as terminated; a number does so only with "." or ")" after it. A plain "3
    // apples" is still reported as a marker, but never as tabbed, which leaves the decision to the
    // caller.
    bool terminated = true;
    if (isImportedBullet(line[i])) {
        ++i;
    } else if (isAsciiDigit(line[i])) {
        while (i < n && isAsciiDigit(line[i]))
            ++i;
        // A dot belongs to the number only when a digit follows; the dot of "4." is left for the
        // terminator test below.
        while (i + 1 < n && line[i] == u'.' && isAsciiDigit(line[i + 1])) {
            i += 2;
            while (i < n && isAsciiDigit(line[i]))
                ++i;
        }
        terminated = i < n && (line[i] == u'.' || line[i] == u')');
        if (terminated)
            ++i;
    } else {
        return std::nullopt;
    }
    // A blank must follow the token, which rules out text such as "1.5kg" and a number standing
    // alone on its line.
    if (i == n || !isLineBlank(line[i]))
        return std::nullopt;
    const bool tabbed = terminated && line[i] == u'\t';
    while (i < n && isLineBlank(line[i]))
        ++i;
    // For a tab, "1.2)", a tab and then text, this gives a leading of 1, a length of 6 and tabbed
    // set.
    return ImportedMarker{leading, i, tabbed};
}
}  // namespace

// Rewrites imported list markers into the text form and takes the list structure out of the
// paragraph styles. The edits are collected first, so the string and ranges they come from stay
// valid during the walk.
void normalizeImportedMarkers(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    struct Edit {
        Range prefix;
        QString replacement;
        // Empty when the paragraph had no style; the style is then left alone.
        std::optional<ParagraphStyle> style;
    };
    QList<Edit> edits;
    const QString string = text.string();
    RichTextSizing::eachParagraph(text, string, [&](const Range &paragraph) {
        // The paragraph's break is neither a space nor a tab, so the marker never reaches it.
        const auto marker = importedMarker(QStringView(string).mid(paragraph.location, paragraph.length));
        if (!marker)
            return;
        const RichText::Attributes first = text.attributesAt(paragraph.location);
        if (TextWalk::hasDisplayKey(first, NoteCodeBlockPresentation::blockKey))
            return;
        const std::optional<ParagraphStyle> style = first.paragraphStyle;
        const bool hasLists = style && !style->textLists.isEmpty();
        // Without lists in the paragraph style, only a tab after a bullet or terminated number is
        // evidence of a list; "3 apples" in ordinary text must stay as it is.
        if (!marker->tabbed && !hasLists)
            return;
        const QString prefix = string.mid(paragraph.location, marker->length);
        const QString leading = prefix.left(marker->leading);
        QString indentation;
        // The number of nested lists gives the depth, at four spaces for each level below the
        // first: two lists give four spaces. Without lists, one leading tab is taken off, so a
        // bullet behind two tabs keeps one.
        if (hasLists)
            indentation = QStringLiteral("    ").repeated(style->textLists.size() - 1);
        else
            indentation = leading.startsWith(u'\t') ? leading.mid(1) : leading;
        QString token = prefix.trimmed();
        if (!token.isEmpty() && token.at(0).isDigit()) {
            // "5)" becomes "5." and "3" becomes "3."; the space is added when the edit is made.
            token.replace(u')', u'.');
            if (!token.endsWith(u'.'))
                token += u'.';
        } else if (token != QStringLiteral("☐") && token != QStringLiteral("☑")) {
            token = QStringLiteral("•");
        }
        std::optional<ParagraphStyle> flattened;
        if (style) {
            // The marker now stands in the text, so the list entries and indents would show the
            // nesting a second time; the rest of the style is kept.
            flattened = *style;
            flattened->textLists.clear();
            flattened->firstLineHeadIndent = 0;
            flattened->headIndent = 0;
        }
        edits.append(Edit{Range{paragraph.location, prefix.size()}, indentation + token + u' ', flattened});
    });
    RichText::EditBatch batch(text);
    // Going backwards keeps the earlier ranges valid when a replacement changes the length.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        const RichText::Attributes attributes = text.attributesAt(it->prefix.location);
        text.replaceCharacters(it->prefix, it->replacement, attributes);
        // The paragraph is looked up again because its length may have changed with the prefix.
        if (it->style)
            text.setParagraphStyle(text.paragraphRange(Range{it->prefix.location, 0}), *it->style);
    }
}

}  // namespace Inkbay::NoteListPresentation

// ---- display form -----------------------------------------------------------------------------

namespace Inkbay::NoteListPresentation {

using RichText::Attributes;
using RichText::Color;
using RichText::Font;

namespace {
const QString bulletPrefix = QStringLiteral("• ");
const QString openPrefix = QStringLiteral("☐ ");
const QString tickedPrefix = QStringLiteral("☑ ");

QVariant colorValue(const std::optional<Color> &color)
{
    // A missing colour is stored as a null pointer value, so the key is still present and tells
    // that the original was already saved.
    return color ? QVariant::fromValue(*color) : QVariant::fromValue(nullptr);
}

std::optional<Color> savedColor(const QVariant &v)
{
    // Anything but a Color, including the null marker, reads back as no colour.
    if (v.userType() == qMetaTypeId<Color>())
        return v.value<Color>();
    return std::nullopt;
}

// Text-form markers only (the box of the display form is an attachment).
qsizetype textMarkerLength(const QString &rest)
{
    const QString number = NoteBlockPatterns::numberMarker(rest);
    if (!number.isEmpty())
        return number.size();
    for (const QString &prefix : {bulletPrefix, openPrefix, tickedPrefix})
        if (rest.startsWith(prefix))
            return prefix.size();
    return 0;
}
}  // namespace

std::optional<Attributes> checklistAttachment(const MutableAttributedText &text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return std::nullopt;
    const Attributes a = text.attributesAt(index);
    if (!ChecklistAttachment::isChecklistBox(a))
        return std::nullopt;
    return a;
}

// Finds the marker behind the indentation, in text form or as a box attachment. The location is a
// position in the whole text, not in the paragraph.
std::optional<ListMarker> marker(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return std::nullopt;
    const QString line = TextWalk::paragraphText(text.string(), paragraph);
    const QString indentation = NoteBlockPatterns::indentation(line);
    const QString rest = line.mid(indentation.size());
    const qsizetype location = paragraph.location + indentation.size();
    const QString number = NoteBlockPatterns::numberMarker(rest);
    // The glyph length leaves out the space: "12. " has 3 glyph characters, and the space is
    // reported by the last field.
    if (!number.isEmpty())
        return ListMarker{MarkerKind::numbered, location, number.size() - 1, true};
    if (!rest.isEmpty()) {
        // The space after an attachment may have been deleted, so it is checked here; the text
        // prefixes below contain it and need no check.
        if (const auto box = checklistAttachment(text, location))
            return ListMarker{ChecklistAttachment::isChecked(*box) ? MarkerKind::ticked : MarkerKind::open, location, 1,
                              rest.size() > 1 && rest.at(1) == u' '};
    }
    if (rest.startsWith(bulletPrefix))
        return ListMarker{MarkerKind::bullet, location, 1, true};
    if (rest.startsWith(openPrefix))
        return ListMarker{MarkerKind::open, location, 1, true};
    if (rest.startsWith(tickedPrefix))
        return ListMarker{MarkerKind::ticked, location, 1, true};
    return std::nullopt;
}

void restoreCheckedTextColor(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    // The runs are gathered before any change, since restoring colours and removing the key alters
    // the very runs being walked.
    QList<std::pair<Range, QVariant>> saved;
    text.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        if (a.display.contains(visualCheckedTextKey))
            saved.append({r, a.display.value(visualCheckedTextKey)});
    });
    for (const auto &[r, v] : saved) {
        const auto color = savedColor(v);
        text.modifyAttributes(r, [&](Attributes &a) {
            a.foregroundColor = color;
            a.display.remove(visualCheckedTextKey);
        });
    }
}

bool isStyled(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return false;
    // A saved paragraph style without a marker means that the marker was deleted since the last
    // styling; such a paragraph still has to go through style() to lose its list indents.
    return marker(text, paragraph) || text.displayValue(visualParagraphKey, paragraph.location).userType() == qMetaTypeId<ParagraphStyle>();
}

// Lays out one list paragraph, or undoes the list layout when its marker is gone. It can be run
// repeatedly: originals are saved only when their key is absent, and the indents are set from the
// metrics, not added to the old ones.
void style(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return;
    const auto found = marker(text, paragraph);
    if (!found) {
        const QVariant saved = text.displayValue(visualParagraphKey, paragraph.location);
        if (saved.userType() == qMetaTypeId<ParagraphStyle>()) {
            text.setParagraphStyle(paragraph, EditorTypography::paragraph(appearance, saved.value<ParagraphStyle>()));
            // Without removing the key, later calls would take the paragraph for a former list
            // item again and overwrite its style each time.
            text.removeDisplayAttribute(paragraph, visualParagraphKey);
            RichTextSizing::applyParagraphRhythm(text, paragraph, appearance);
        }
        return;
    }
    const ListMarker m = *found;
    const QString string = text.string();
    const qsizetype textEnd = paragraph.location + TextWalk::paragraphText(string, paragraph).size();
    const Font body = EditorTypography::bodyFont(appearance);

    // Text typed right after a marker inherits the marker's attributes: give it back to body text.
    if (m.end() < textEnd) {
        const Range item{m.end(), textEnd - m.end()};
        // The changes below go to the live text while the runs are read from a copy whose
        // positions start at 0, hence the shift by the item's location.
        const RichText::AttributedString snapshot = text.substring(item);
        snapshot.enumerateRuns(Range{0, item.length}, [&](const Range &local, const Attributes &a) {
            const Range r{local.location + item.location, local.length};
            // The two keys are handled apart because the space after a marker carries only the
            // kerning key, and text typed behind it can inherit that one alone.
            if (a.display.contains(visualMarkerKernKey))
                text.modifyAttributes(r, [&](Attributes &b) {
                    b.kern = appearance.letterSpacing;
                    b.display.remove(visualMarkerKernKey);
                });
            if (a.display.contains(visualMarkerKey))
                text.modifyAttributes(r, [&](Attributes &b) {
                    b.font = body;
                    b.display.remove(visualMarkerKey);
                    b.display.remove(visualMarkerForegroundKey);
                });
        });
    }

    const EditorTypography::ListMetrics metrics(appearance);
    const bool checklist = m.kind == MarkerKind::open || m.kind == MarkerKind::ticked;
    const Font markerFont = appearance.usesRurerTypography ? EditorTypography::bodyFont(appearance, std::nullopt, Font::Semibold) : body;
    const double extra = appearance.usesRurerTypography ? 0 : 2;
    double w = 0;
    // `column` is where the item's text begins and `firstLine` where its marker begins. With an
    // inset of 30, a gap of 6 and a box side of 16, a box starts at 8.
    double column = metrics.textInset;
    double firstLine = 0;
    switch (m.kind) {
    case MarkerKind::open:
    case MarkerKind::ticked:
        w = metrics.checkboxSide;
        firstLine = column - metrics.gap - metrics.checkboxSide;
        break;
    case MarkerKind::bullet:
        w = EditorTypography::textWidth(markerFont, QStringLiteral("•"));
        // Centres the bullet where a box would have its middle. With the same numbers and a bullet
        // 6 wide it starts at 13, so its centre is at 16.
        firstLine = column - metrics.gap - metrics.checkboxSide * 0.5 - w * 0.5;
        break;
    case MarkerKind::numbered: {
        w = EditorTypography::textWidth(markerFont, string.mid(m.location, m.glyphLength));
        const double r = EditorTypography::textWidth(markerFont, QStringLiteral("99."));
        // Markers no wider than "99." share one text column; a wider one pushes the column out, so
        // that the marker never starts before `extra`.
        column = std::max({metrics.textInset, extra + r + metrics.gap, extra + w + metrics.gap});
        firstLine = column - metrics.gap - w;
        break;
    }
    }

    const QString indentation = string.mid(paragraph.location, m.location - paragraph.location);
    const std::optional<ParagraphStyle> current = text.attributesAt(m.location).paragraphStyle;
    // The paragraph's own style is kept once, on first styling, so that the text form can get it back.
    const bool keepOwnStyle = !text.attributesAt(paragraph.location).display.contains(visualParagraphKey);
    // On a later pass `current` already holds the list indents, so saving it again would lose the
    // original. A paragraph without a style saves a default one, because restoring tests for the
    // ParagraphStyle type.
    const QVariant ownStyle = keepOwnStyle ? QVariant::fromValue(current.value_or(ParagraphStyle{})) : QVariant();
    ParagraphStyle p = EditorTypography::paragraph(appearance, current);
    p.textLists.clear();
    p.firstLineHeadIndent = firstLine;
    // The indentation characters take up their own width on the first line, so only the indent of
    // wrapped lines adds it.
    p.headIndent = column + metrics.indentation(indentation);
    p.paragraphSpacing = appearance.listSpacing;
    p.defaultTabInterval = metrics.nestingStep;
    const int depth = metrics.depth(indentation);
    p.tabStops.clear();
    // Stops lie one nesting step apart, counted from the marker's start, and reach two steps past
    // the current depth: depth 0 gets two stops, depth 3 gets five.
    for (int i = 1; i <= std::max(depth + 2, 2); ++i)
        p.tabStops.append(RichText::TabStop{firstLine + i * metrics.nestingStep, RichText::TabStop::Kind::Left});
    text.modifyAttributes(paragraph, [&](Attributes &a) {
        if (keepOwnStyle)
            a.display.insert(visualParagraphKey, ownStyle);
        a.paragraphStyle = p;
    });

    if (!indentation.isEmpty()) {
        const double kern = metrics.spaceKern();
        text.modifyAttributes(Range{paragraph.location, indentation.size()}, [&](Attributes &a) {
            a.font = body;
            a.kern = kern;
            // Marked like the marker itself, so that canonical() resets the font and kerning here
            // too. No colour is saved, as none is changed.
            a.display.insert(visualMarkerKey, true);
            a.display.insert(visualMarkerKernKey, true);
        });
    }

    if (checklist) {
        const double cap = EditorTypography::capHeight(body);
        const auto box = checklistAttachment(text, m.location);
        bool reuse = false;
        if (box) {
            const QVariantMap values = box->display.value(ChecklistAttachment::displayKey).toMap();
            // An existing box is kept when its side and cap height match the current metrics
            // within 0.01; a text glyph or a box of another size is replaced.
            reuse = std::abs(values.value(QStringLiteral("side")).toDouble() - metrics.checkboxSide) <= 0.01
                && std::abs(values.value(QStringLiteral("capHeight")).toDouble() - cap) <= 0.01;
        }
        if (!reuse && m.location < text.length()) {
            Attributes base = text.attributesAt(m.location);
            base.attachment.reset();
            base.display.remove(ChecklistAttachment::displayKey);
            const Attributes boxAttributes = ChecklistAttachment::attributes(m.kind == MarkerKind::ticked, metrics.checkboxSide, cap, base);
            // One character replaces one character, so the marker location and text end computed
            // above still hold.
            text.replaceCharacters(Range{m.location, 1}, RichText::AttributedString(QString(QChar(RichText::AttachmentCharacter)), boxAttributes));
        }
    }

    const Range glyph{m.location, m.glyphLength};
    const Attributes atGlyph = text.attributesAt(m.location);
    // As with the paragraph style, the colour is saved on the first pass only; afterwards the
    // glyph already has its display colour.
    const bool keepOwnColor = !atGlyph.display.contains(visualMarkerForegroundKey);
    const QVariant ownColor = keepOwnColor ? colorValue(atGlyph.foregroundColor) : QVariant();
    text.modifyAttributes(glyph, [&](Attributes &a) {
        if (keepOwnColor)
            a.display.insert(visualMarkerForegroundKey, ownColor);
        a.font = markerFont;
        a.kern = 0;
        // The bullet character gets the clear colour but still takes up its width in the line.
        a.foregroundColor = m.kind == MarkerKind::bullet ? EditorColors::clear() : EditorColors::label();
        a.display.insert(visualMarkerKey, true);
        a.display.insert(visualMarkerKernKey, true);
    });
    if (m.hasSpace) {
        // Stretches the space so that the text begins exactly at `column`. With column 30, marker
        // start 8, marker width 16 and a space 4 wide, the kerning is 2.
        const double spaceKern = column - firstLine - w - EditorTypography::textWidth(metrics.font, QStringLiteral(" "));
        text.modifyAttributes(Range{glyph.end(), 1}, [&](Attributes &a) {
            a.font = body;
            a.kern = spaceKern;
            a.display.insert(visualMarkerKernKey, true);
        });
    }

    if (checklist) {
        const Range markerRange{m.location, m.end() - m.location};
        // The strike and dimmed colour belong to the item's text; a marker that picked them up is
        // put back.
        restoreCheckedTextColor(text, markerRange);
        text.modifyAttributes(markerRange, [](Attributes &a) {
            a.strikethroughStyle = RichText::LineStyle::None;
            a.strikethroughColor.reset();
        });
        if (m.end() < textEnd) {
            const Range item{m.end(), textEnd - m.end()};
            if (m.kind == MarkerKind::open) {
                restoreCheckedTextColor(text, item);
                text.modifyAttributes(item, [](Attributes &a) { a.strikethroughStyle = RichText::LineStyle::None; });
            } else {
                text.modifyAttributes(item, [](Attributes &a) {
                    // Saving only when the key is absent keeps a second pass from storing the
                    // dimmed colour as the original.
                    if (!a.display.contains(visualCheckedTextKey))
                        a.display.insert(visualCheckedTextKey, colorValue(a.foregroundColor));
                    a.foregroundColor = EditorColors::secondaryLabel();
                    a.strikethroughStyle = RichText::LineStyle::Single;
                });
            }
        }
    }
}

namespace {
// Applies numbering edits from the last to the first, then styles every paragraph.
void renumberAndStyleAll(MutableAttributedText &text, const QList<NumberingEdit> &edits, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        text.replaceCharacters(it->range, it->text, text.attributesAt(it->range.location));
    if (text.isEmpty())
        return;
    QList<Range> styled;
    TextWalk::allParagraphs(text, [&](const Range &p) {
        // Paragraphs are chosen after the numbering edits, when the positions are final. Those
        // that are neither list items nor former ones are not touched.
        if (isStyled(text, p))
            styled.append(p);
    });
    TextWalk::editParagraphs(text, styled, [&](MutableAttributedText &t, Range p) { style(t, p, appearance); });
}
}  // namespace

// Brings text-form lists into display form: nesting whitespace is moved first, then the numbers
// are corrected, then the paragraphs are styled.
void display(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    static const QRegularExpression nesting(QStringLiteral("^(?:\\t| {4})+"));
    RichText::EditBatch batch(text);
    // Whitespace right after a marker is nesting: move it in front of the marker.
    {
        QList<Range> paragraphs;
        TextWalk::allParagraphs(text, [&](const Range &p) { paragraphs.append(p); });
        const QString string = text.string();
        for (const Range &p : paragraphs) {
            const QString line = TextWalk::paragraphText(string, p);
            const QString indentation = NoteBlockPatterns::indentation(line);
            const qsizetype markerLength = textMarkerLength(line.mid(indentation.size()));
            if (markerLength == 0)
                continue;
            // Only whole levels of a tab or four spaces move. A bullet, its space and four more
            // spaces before "x" become four spaces, the bullet, one space and "x"; two stray
            // spaces stay.
            const auto match = nesting.match(line.mid(indentation.size() + markerLength));
            if (!match.hasMatch())
                continue;
            const qsizetype markerAt = p.location + indentation.size();
            const Range moved{markerAt + markerLength, match.capturedLength()};
            const RichText::AttributedString whitespace = text.substring(moved);
            // Removing before inserting keeps `moved` valid, since the insertion point lies in
            // front of it. The paragraph's length is unchanged in the end, so the loop can run
            // forwards with positions taken before the first move.
            text.replaceCharacters(moved, RichText::AttributedString());
            text.replaceCharacters(Range{markerAt, 0}, whitespace);
        }
    }
    // The numbers are computed only now, because the moved whitespace decides which column an item
    // counts in.
    renumberAndStyleAll(text, numberedReplacements(text), appearance);
}

RichText::AttributedString display(const RichText::AttributedString &stored, const NoteAppearance &appearance)
{
    return RichText::edited(stored, [&](MutableAttributedText &text) { display(text, appearance); });
}

// Turns the display form back into text form. With `restoreParagraphStyle` false the paragraphs
// keep their current styles, but the saved ones are dropped all the same and cannot be restored
// later.
void canonical(MutableAttributedText &text, bool restoreParagraphStyle)
{
    const Range all{0, text.length()};
    RichText::EditBatch batch(text);
    if (restoreParagraphStyle) {
        const RichText::AttributedString snapshot = text.snapshot();
        snapshot.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
            const QVariant saved = a.display.value(visualParagraphKey);
            if (saved.userType() == qMetaTypeId<ParagraphStyle>())
                text.setParagraphStyle(r, saved.value<ParagraphStyle>());
        });
    }
    text.removeDisplayAttribute(all, visualParagraphKey);
    QList<std::pair<qsizetype, Attributes>> boxes;
    text.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
        if (ChecklistAttachment::isChecklistBox(a))
            for (qsizetype i = r.location; i < r.end(); ++i)
                boxes.append({i, a});
    });
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it) {
        Attributes a = it->second;
        const bool checked = ChecklistAttachment::isChecked(a);
        a.attachment.reset();
        a.display.remove(ChecklistAttachment::displayKey);
        // The character keeps the box's other display keys, from which the marker pass below
        // restores its colour.
        text.replaceCharacters(Range{it->first, 1}, checked ? QStringLiteral("☑") : QStringLiteral("☐"), a);
    }
    if (text.isEmpty())
        return;
    const Range whole{0, text.length()};
    // Done before the marker pass, so that where a run has both saved colours the marker's own one
    // wins.
    restoreCheckedTextColor(text, whole);
    const RichText::AttributedString snapshot = text.snapshot();
    snapshot.enumerateRuns(whole, [&](const Range &r, const Attributes &a) {
        if (a.display.contains(visualMarkerKey)) {
            text.modifyAttributes(r, [&](Attributes &b) {
                // The marker's earlier font and kerning were not saved, so the font goes to the
                // base size and the kerning is removed; only the colour is brought back.
                b.font = Font::system(RichTextSizing::baseSize);
                if (a.display.contains(visualMarkerForegroundKey))
                    b.foregroundColor = savedColor(a.display.value(visualMarkerForegroundKey));
            });
        }
        if (a.display.contains(visualMarkerKernKey))
            text.removeAttribute(RichText::AttributeKey::Kern, r);
    });
    for (const QString &key : {visualMarkerKey, visualMarkerForegroundKey, visualMarkerKernKey})
        text.removeDisplayAttribute(whole, key);
}

// Restyles the paragraphs near an edit instead of the whole text, then answers with the paragraph
// style for typing at the caret.
TypingParagraph refreshListDisplay(MutableAttributedText &text, qsizetype around, const NoteAppearance &appearance, bool typingCodeBlock)
{
    if (text.isEmpty())
        return {};
    const qsizetype at = std::clamp<qsizetype>(around, 0, text.length() - 1);
    QList<qsizetype> starts;
    auto add = [&](qsizetype location) {
        const Range p = text.paragraphRange(Range{location, 0});
        // The start positions serve as identity, so no paragraph is styled twice.
        if (!starts.contains(p.location))
            starts.append(p.location);
        return p;
    };
    // At most four paragraphs are taken: the current one, the one before it and the two after it.
    const Range current = add(at);
    if (current.location > 0)
        add(current.location - 1);
    if (current.end() < text.length()) {
        const Range next = add(current.end());
        if (next.end() < text.length())
            add(next.end());
    }
    {
        RichText::EditBatch batch(text);
        for (qsizetype start : starts)
            style(text, text.paragraphRange(Range{start, 0}), appearance);
    }
    const qsizetype caret = std::clamp<qsizetype>(around, 0, text.length() - 1);
    const Attributes atCaret = text.attributesAt(caret);
    if (typingCodeBlock || TextWalk::hasDisplayKey(atCaret, QStringLiteral("InkbayCodeBlock"))
        || TextWalk::hasDisplayKey(atCaret, QStringLiteral("InkbayQuoteBlock")))
        return {};
    // Unlike `caret`, this may reach the text's length. For a bullet, a space, "a" and a line
    // break with the caret at 4, it finds the empty last paragraph, which has no attributes to
    // read and gets the body style.
    const Range caretParagraph = text.paragraphRange(Range{std::clamp<qsizetype>(around, 0, text.length()), 0});
    if (caretParagraph.isEmpty())
        return TypingParagraph{true, EditorTypography::paragraph(appearance, std::nullopt)};
    return TypingParagraph{true, text.attributesAt(caretParagraph.location).paragraphStyle};
}

// Maps a position in the text before the edits to the text after them. With "9. " at 4 replaced by
// "10. ", position 10 becomes 11, and position 5, inside the marker, becomes 8, just behind the
// new one.
qsizetype adjusted(qsizetype position, const QList<NumberingEdit> &edits, qsizetype length)
{
    qsizetype result = position;
    for (const NumberingEdit &edit : edits) {
        // Compared with the original position, not the shifted result, as the edit ranges are in
        // old positions too. A caret right before a marker stays there.
        if (edit.range.location >= position)
            continue;
        const qsizetype replacedBefore = std::min(edit.range.end(), position) - edit.range.location;
        result += edit.text.size() - replacedBefore;
    }
    return std::clamp<qsizetype>(result, 0, length);
}

std::optional<Range> renumberNumberedList(MutableAttributedText &text, qsizetype around, Range selection, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return std::nullopt;
    // Only the run around the caret is renumbered. Without edits nothing is styled either, and the
    // empty answer tells the caller to keep its selection.
    const auto edits = numberedReplacements(text, around);
    if (edits.isEmpty())
        return std::nullopt;
    renumberAndStyleAll(text, edits, appearance);
    // The selection is in old positions, while the length used as the upper bound is that of the
    // edited text.
    const qsizetype start = adjusted(selection.location, edits, text.length());
    const qsizetype end = adjusted(selection.end(), edits, text.length());
    return Range{start, std::max<qsizetype>(end - start, 0)};
}

}  // namespace Inkbay::NoteListPresentation
