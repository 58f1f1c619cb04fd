// The list display built in one pass per paragraph gives exactly what the step-by-step styling gave:
// the step-by-step rules are kept here, unchanged, as the reference, and both run over the same notes
// on a value and on a live document.

#include "DisplayFormBefore.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QMap>
#include <QRegularExpression>
#include <QTextDocument>

#include <limits>

using namespace EditorTest;
namespace List = Inkbay::NoteListPresentation;

// ---- the step-by-step list styling, as the reference -------------------------------------------

namespace Reference {

using namespace Inkbay;
using List::ListMarker;
using List::MarkerKind;
using List::NumberingEdit;
using RichText::MutableAttributedText;

// The first character speaks for the whole paragraph. The bound matters for an empty paragraph at
// the very end, which starts where no character is.
bool isCodeParagraph(const MutableAttributedText &text, qsizetype start)
{
    return start < text.length() && TextWalk::hasDisplayKey(text.attributesAt(start), NoteCodeBlockPresentation::blockKey);
}

// A tab counts as four columns wherever it stands and any other character as one, with no rounding
// to tab stops: a tab and a space make 5, two spaces and a tab make 6. Four spaces and one tab are
// therefore the same level.
int numberingColumns(const QString &indentation)
{
    int columns = 0;
    for (const QChar c : indentation)
        columns += c == u'\t' ? 4 : 1;
    return columns;
}

// Walks the paragraphs once and keeps a count for each indentation. The edits come out in text
// order with offsets into the unchanged text, so they have to be applied from the last to the
// first. Given a position, only the run of numbered paragraphs that holds it is returned.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around = std::nullopt)
{
    QList<NumberingEdit> result;
    QList<NumberingEdit> run;
    // Maps an indentation in columns to the last number given at it. The map is sorted, which lets
    // everything deeper than a column be dropped in one erase.
    QMap<int, qint64> counters;
    bool targetInRun = false;
    // A position outside the text is moved to the nearest character, or to 0 in an empty text, so
    // a caret at the very end still finds the last paragraph.
    std::optional<qsizetype> target;
    if (around)
        target = std::clamp<qsizetype>(*around, 0, std::max<qsizetype>(text.length() - 1, 0));
    // Closes a run: its edits are kept when no position was asked for or when the run holds it.
    // The counters go too, so the next run starts from its own first number.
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
        // Any paragraph that is code or has no readable number ends the run, a blank line or a
        // bullet included. Numbering does not carry on across it.
        if (isCodeParagraph(text, paragraph.location) || !own) {
            endRun();
            return;
        }
        if (target && *target >= paragraph.location && *target < paragraph.end())
            targetInRun = true;
        const int column = numberingColumns(indentation);
        // Going back to a shallower level forgets the deeper counts, so the next nested list
        // starts at 1 again. For "3. 1. [tab]5. [tab]1. 2." the numbers become 3, 4, then 1, 2 in
        // the nested list, then 5.
        counters.erase(counters.upperBound(column), counters.end());
        // The first number of a run keeps its own value, and this also applies when the erase
        // above has just emptied the map: a run that opens indented and then moves left takes the
        // value written there. Later numbers count up by one, a new deeper level starts at 1, and
        // a count at the largest qint64 stays there instead of overflowing.
        if (counters.isEmpty())
            counters[column] = *own;
        else if (counters.contains(column))
            counters[column] = counters[column] == std::numeric_limits<qint64>::max() ? counters[column] : counters[column] + 1;
        else
            counters[column] = 1;
        // The marker is compared as text and not by value, so one with leading zeros is replaced
        // by the plain number even when the count agrees.
        const QString expected = QString::number(counters[column]) + QStringLiteral(". ");
        if (marker != expected)
            run.append(NumberingEdit{Range{paragraph.location + indentation.size(), marker.size()}, expected});
    });
    // The last run has no paragraph after it to end it.
    endRun();
    return result;
}

const QString bulletPrefix = QStringLiteral("• ");
const QString openPrefix = QStringLiteral("☐ ");
const QString tickedPrefix = QStringLiteral("☑ ");

// A missing colour is saved as a null variant instead of nothing. The display key is then present
// either way, which tells "had no colour" from "not saved yet".
QVariant colorValue(const std::optional<Color> &color)
{
    return color ? QVariant::fromValue(*color) : QVariant::fromValue(nullptr);
}

// The inverse of colorValue: whatever is not a Color, the null variant included, comes back as no
// colour.
std::optional<Color> savedColor(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<Color>())
        return v.value<Color>();
    return std::nullopt;
}

// Counts the space after the marker as well, so a bullet gives 2 and "12. " gives 4. Boxes drawn
// as attachments are not recognised here, because only the text is looked at.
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

using List::checklistAttachment;

// Finds the marker after the indentation and gives its place in the whole text. Numbers are tried
// first, then a box held as an attachment, then the written bullet and box characters. For "12. "
// the glyph length is 3, with the space reported separately.
std::optional<ListMarker> marker(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return std::nullopt;
    const QString line = TextWalk::paragraphText(text.string(), paragraph);
    const QString indentation = NoteBlockPatterns::indentation(line);
    const QString rest = line.mid(indentation.size());
    const qsizetype location = paragraph.location + indentation.size();
    const QString number = NoteBlockPatterns::numberMarker(rest);
    if (!number.isEmpty())
        return ListMarker{MarkerKind::numbered, location, number.size() - 1, true};
    if (!rest.isEmpty()) {
        // The state of an attached box comes from its attributes, as its character is the same
        // whether ticked or not. It is also the one marker accepted without a space after it; a
        // written bullet or box needs one.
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

// Puts back the colour that ticking a task replaced, in each run that saved one, and leaves other
// runs alone. The key goes with it, so a second call changes nothing.
void restoreCheckedTextColor(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    // The runs are gathered first and changed afterwards, because changing attributes during the
    // walk would alter the very runs being walked.
    QList<std::pair<Range, QVariant>> saved;
    text.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        if (a.display.contains(List::visualCheckedTextKey))
            saved.append({r, a.display.value(List::visualCheckedTextKey)});
    });
    for (const auto &[r, v] : saved) {
        const auto color = savedColor(v);
        text.modifyAttributes(r, [&](Attributes &a) {
            a.foregroundColor = color;
            a.display.remove(List::visualCheckedTextKey);
        });
    }
}

// A paragraph also counts when its marker is gone but a saved paragraph style remains. It has to
// reach style() once more to get its own look back.
bool isStyled(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return false;
    return marker(text, paragraph) || text.displayValue(List::visualParagraphKey, paragraph.location).userType() == qMetaTypeId<ParagraphStyle>();
}

// Styles one paragraph in place, and gives the same result when run again. With a marker, it
// cleans the item text, works out the columns, then sets the paragraph style, indentation, box,
// glyph, space and ticked look in that order. Without one, it undoes an earlier list style. The
// paragraph's length does not change, so ranges of other paragraphs stay good.
void style(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance)
{
    using namespace List;
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return;
    const auto found = marker(text, paragraph);
    if (!found) {
        // The marker was deleted since the last styling. The style saved then is brought to the
        // present appearance, the key removed so that this happens once, and the rhythm applied
        // again.
        const QVariant saved = text.displayValue(visualParagraphKey, paragraph.location);
        if (saved.userType() == qMetaTypeId<ParagraphStyle>()) {
            text.setParagraphStyle(paragraph, EditorTypography::paragraph(appearance, saved.value<ParagraphStyle>()));
            text.removeDisplayAttribute(paragraph, visualParagraphKey);
            RichTextSizing::applyParagraphRhythm(text, paragraph, appearance);
        }
        return;
    }
    const ListMarker m = *found;
    // Taken before the box is put in below, and still good afterwards, because that replaces one
    // character by one and no offset moves.
    const QString string = text.string();
    const qsizetype textEnd = paragraph.location + TextWalk::paragraphText(string, paragraph).size();
    const Font body = EditorTypography::bodyFont(appearance);

    if (m.end() < textEnd) {
        // Text typed right behind a marker can inherit the marker's attributes. Here the item text
        // gets the body font and normal letter spacing back before anything is measured or saved.
        const Range item{m.end(), textEnd - m.end()};
        // Walks a copy, because the callback changes the text itself. The offsets in the copy
        // start at 0 and are moved by the item's location.
        const RichText::AttributedString snapshot = text.substring(item);
        snapshot.enumerateRuns(Range{0, item.length}, [&](const Range &local, const Attributes &a) {
            const Range r{local.location + item.location, local.length};
            // The two keys are handled separately because the space after a marker carries only
            // the kern key. Text that inherited from the space needs its spacing put right but not
            // its font.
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
        // Centres the bullet where a checkbox would have its middle. With an inset of 30, a gap of
        // 6 and a box of 16, a box starts at 8 and has its middle at 16; a bullet 6 wide starts at
        // 13 and has the same middle.
        firstLine = column - metrics.gap - metrics.checkboxSide * 0.5 - w * 0.5;
        break;
    case MarkerKind::numbered: {
        w = EditorTypography::textWidth(markerFont, string.mid(m.location, m.glyphLength));
        const double r = EditorTypography::textWidth(markerFont, QStringLiteral("99."));
        // Numbers no wider than "99." share one text column, and a wider one pushes its own text
        // to the right. With an inset of 30, a gap of 6, an extra of 2 and "99." 20 wide, the
        // column is 30; a number 25 wide moves it to 33 and starts at 2. Numbers end one gap
        // before the text, so they line up on the right.
        column = std::max({metrics.textInset, extra + r + metrics.gap, extra + w + metrics.gap});
        firstLine = column - metrics.gap - w;
        break;
    }
    }

    const QString indentation = string.mid(paragraph.location, m.location - paragraph.location);
    const std::optional<ParagraphStyle> current = text.attributesAt(m.location).paragraphStyle;
    // The paragraph's own style is saved only the first time. Styled again, the paragraph already
    // has the list style, and saving that would lose the original.
    const bool keepOwnStyle = !text.attributesAt(paragraph.location).display.contains(visualParagraphKey);
    // A paragraph without a style saves a default one, so the type test for a saved style succeeds
    // later.
    const QVariant ownStyle = keepOwnStyle ? QVariant::fromValue(current.value_or(ParagraphStyle{})) : QVariant();
    ParagraphStyle p = EditorTypography::paragraph(appearance, current);
    // An imported paragraph may bring text lists and indents of its own. Those of this styling
    // take their place, while the saved style keeps the originals.
    p.textLists.clear();
    p.firstLineHeadIndent = firstLine;
    // Wrapped lines have no indentation characters in front of them, so the nesting is added here.
    // The first line leaves it out, since its own tabs and spaces take up that room.
    p.headIndent = column + metrics.indentation(indentation);
    p.paragraphSpacing = appearance.listSpacing;
    p.defaultTabInterval = metrics.nestingStep;
    const int depth = metrics.depth(indentation);
    p.tabStops.clear();
    // The stops start from the marker's position, so each leading tab moves the marker by one
    // nesting step: with a first line at 8 and a step of 24 they stand at 32, 56 and so on. Depth
    // 0 gets two stops and each deeper level one more.
    for (int i = 1; i <= std::max(depth + 2, 2); ++i)
        p.tabStops.append(RichText::TabStop{firstLine + i * metrics.nestingStep, RichText::TabStop::Kind::Left});
    text.modifyAttributes(paragraph, [&](Attributes &a) {
        if (keepOwnStyle)
            a.display.insert(visualParagraphKey, ownStyle);
        a.paragraphStyle = p;
    });

    // The indentation carries both marker keys, so if it ever ends up in item text, the cleaning
    // above gives it ordinary attributes again.
    if (!indentation.isEmpty()) {
        const double kern = metrics.spaceKern();
        text.modifyAttributes(Range{paragraph.location, indentation.size()}, [&](Attributes &a) {
            a.font = body;
            a.kern = kern;
            a.display.insert(visualMarkerKey, true);
            a.display.insert(visualMarkerKernKey, true);
        });
    }

    if (checklist) {
        const double cap = EditorTypography::capHeight(body);
        const auto box = checklistAttachment(text, m.location);
        bool reuse = false;
        if (box) {
            // A box already there is kept when its side and cap height agree within 0.01. Missing
            // values read as 0 and so force a new box. The ticked state needs no comparison,
            // because the marker's kind was read from this same box.
            const QVariantMap values = box->display.value(ChecklistAttachment::displayKey).toMap();
            reuse = std::abs(values.value(QStringLiteral("side")).toDouble() - metrics.checkboxSide) <= 0.01
                && std::abs(values.value(QStringLiteral("capHeight")).toDouble() - cap) <= 0.01;
        }
        if (!reuse && m.location < text.length()) {
            // The new box takes over the attributes of the character it replaces, without the old
            // attachment and its values. This is also where a written ☐ or ☑ turns into an
            // attachment.
            Attributes base = text.attributesAt(m.location);
            base.attachment.reset();
            base.display.remove(ChecklistAttachment::displayKey);
            const Attributes boxAttributes = ChecklistAttachment::attributes(m.kind == MarkerKind::ticked, metrics.checkboxSide, cap, base);
            text.replaceCharacters(Range{m.location, 1}, RichText::AttributedString(QString(QChar(RichText::AttachmentCharacter)), boxAttributes));
        }
    }

    const Range glyph{m.location, m.glyphLength};
    // Read after the box is in place, so the colour saved is that of the character which stays. As
    // with the paragraph style, it is saved only when no earlier styling has done so.
    const Attributes atGlyph = text.attributesAt(m.location);
    const bool keepOwnColor = !atGlyph.display.contains(visualMarkerForegroundKey);
    const QVariant ownColor = keepOwnColor ? colorValue(atGlyph.foregroundColor) : QVariant();
    // The kern is set to 0 because the width used for the columns was measured without any. A
    // bullet is given the clear colour: its character keeps its width in the line but is not seen.
    text.modifyAttributes(glyph, [&](Attributes &a) {
        if (keepOwnColor)
            a.display.insert(visualMarkerForegroundKey, ownColor);
        a.font = markerFont;
        a.kern = 0;
        a.foregroundColor = m.kind == MarkerKind::bullet ? EditorColors::clear() : EditorColors::label();
        a.display.insert(visualMarkerKey, true);
        a.display.insert(visualMarkerKernKey, true);
    });
    if (m.hasSpace) {
        // Stretches the space so that the text starts exactly at the column. With the column at
        // 30, a box 16 wide starting at 8 and a space 4 wide, the kern is 2; a bullet 6 wide
        // starting at 13 needs 7.
        const double spaceKern = column - firstLine - w - EditorTypography::textWidth(metrics.font, QStringLiteral(" "));
        text.modifyAttributes(Range{glyph.end(), 1}, [&](Attributes &a) {
            a.font = body;
            a.kern = spaceKern;
            a.display.insert(visualMarkerKernKey, true);
        });
    }

    if (checklist) {
        // The marker itself is never struck through, whatever the state of its task.
        const Range markerRange{m.location, m.end() - m.location};
        restoreCheckedTextColor(text, markerRange);
        text.modifyAttributes(markerRange, [](Attributes &a) {
            a.strikethroughStyle = RichText::LineStyle::None;
            a.strikethroughColor.reset();
        });
        if (m.end() < textEnd) {
            const Range item{m.end(), textEnd - m.end()};
            // An open task drops the ticked look: the saved colours return and the strikethrough
            // goes, including one the text had before.
            if (m.kind == MarkerKind::open) {
                restoreCheckedTextColor(text, item);
                text.modifyAttributes(item, [](Attributes &a) { a.strikethroughStyle = RichText::LineStyle::None; });
            } else {
                text.modifyAttributes(item, [](Attributes &a) {
                    // Saves the colour once. A second styling would otherwise take the grey of a
                    // ticked task for the text's own colour, and unticking could not bring the
                    // original back.
                    if (!a.display.contains(visualCheckedTextKey))
                        a.display.insert(visualCheckedTextKey, colorValue(a.foregroundColor));
                    a.foregroundColor = EditorColors::secondaryLabel();
                    a.strikethroughStyle = RichText::LineStyle::Single;
                });
            }
        }
    }
}

// Renumbers first and looks for the paragraphs afterwards, because a new number may be longer or
// shorter than the old and would put earlier ranges off.
void renumberAndStyleAll(MutableAttributedText &text, const QList<NumberingEdit> &edits, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    // From the last edit to the first: when "9. " becomes "10. " everything behind it moves by
    // one, but the edits still to come lie in front. The new number takes the attributes of the
    // old marker's first character.
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        text.replaceCharacters(it->range, it->text, text.attributesAt(it->range.location));
    if (text.isEmpty())
        return;
    // The paragraphs are listed before any of them is styled, so the walk does not run over text
    // that is changing.
    QList<Range> styled;
    TextWalk::allParagraphs(text, [&](const Range &p) {
        if (isStyled(text, p))
            styled.append(p);
    });
    TextWalk::editParagraphs(text, styled, [&](MutableAttributedText &t, Range p) { style(t, p, appearance); });
}

// The order matters: nesting written behind a marker is moved in front of it first, because the
// numbering reads the level from the indentation. Numbering comes next, and styling last, since it
// measures the final numbers.
void display(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    RichText::EditBatch batch(text);
    EditorTest::moveNestingBeforeMarkers(text, [](const QString &line) { return textMarkerLength(line); });
    renumberAndStyleAll(text, numberedReplacements(text), appearance);
}

}  // namespace Reference

// ---- notes to compare over ---------------------------------------------------------------------

namespace {

// Registered while the program's globals are set up, so that it is in place before the first test
// runs. GoogleTest owns the environment from then on, and the pointer is kept only so that the
// call has something to initialise.
const ::testing::Environment *const gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

Attributes colored(Attributes a, const Color &color)
{
    a.foregroundColor = color;
    return a;
}

// Sections like those of a long note: heading, body, every list kind, code, a quote, a link, a photo.
AttributedString sections(int count)
{
    Attributes heading = withFont(Font::system(19, Font::Bold));
    Attributes link = body();
    Attributes image = body();
    AttributedString s;
    for (int section = 0; section < count; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Plain words of a paragraph.\n"), body());
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body());
        // Only odd sections have code, so three sections give one block, in section 1. Its lines
        // look like a bullet and a number on purpose and must be left as they are.
        if (section % 2 == 1)
            s.append(QStringLiteral("let a = 1\n• not a list\n1. nor this\n"), storedCode());
        s.append(QStringLiteral("A quoted thought\n"), storedQuote());
        // The attributes are reused with a new address in each section, and the address is also
        // the run's text, as a chip needs.
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body());
        image.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), twoPixelPng(), {}};
        s.append(QString(QChar(AttachmentCharacter)), image);
        s.append(QStringLiteral("\n"), body());
    }
    return s;
}

QList<std::pair<const char *, AttributedString>> notes()
{
    Attributes bold = withFont(Font::system(15, Font::Bold));
    Attributes red = colored(body(), Color::srgb(1, 0, 0));
    Attributes blue = colored(body(), Color::srgb(0, 0, 1));
    Attributes kerned = body();
    kerned.kern = 2;
    Attributes noColor = body();
    noColor.foregroundColor.reset();
    Attributes struck = body();
    struck.strikethroughStyle = LineStyle::Single;
    struck.strikethroughColor = Color::srgb(0, 1, 0);
    Attributes linked = body();
    linked.link = QStringLiteral("https://example.org");
    Attributes image = body();
    image.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("x.png"), twoPixelPng(), QRectF(0, 0, 20, 10)};
    ParagraphStyle centered;
    centered.alignment = TextAlignment::Center;
    centered.paragraphSpacing = 6;
    Attributes centeredBody = body();
    centeredBody.paragraphStyle = centered;
    ParagraphStyle listed;
    // Stands for a paragraph from another program: its lists and indent are held in the paragraph
    // style, whether or not the text has a marker.
    listed.textLists = {TextList{QStringLiteral("{disc}"), 1, false}, TextList{QStringLiteral("{decimal}."), 1, false}};
    listed.headIndent = 36;
    Attributes listedBody = body();
    listedBody.paragraphStyle = listed;

    // In the numbers, 9223372036854775807 is the largest qint64, so what follows shows that
    // counting stops there, and the 20-digit number above it does not fit at all. Other notes give
    // marker and space different attributes, mix the kinds of paragraph end, or leave a marker
    // with nothing after it.
    return {
        {"sections", sections(3)},
        {"golden note", goldenNote()},
        {"nesting by tabs and spaces",
         text({{QStringLiteral("• a\n\t• b\n    • c\n\t\t• d\n  • two spaces\n \t• mixed\n\t    ☐ deep\n"), body()}})},
        {"numbers out of order",
         text({{QStringLiteral("3. c\n1. a\n\t5. x\n\t1. y\n2. b\n\n7. z\n1.2. dotted\n1.2.3. more\n00. zero\n"
                               "99999999999999999999. huge\n9223372036854775807. max\n9223372036854775806. below\n5. after\n"
                               "\t\t1. skipped a level\n\t2. back\n12.5 not\n4.not\n1.. double dot\n1.2.x\n1 . spaced\n+1. signed\n"
                               "\u0661. arabic digit\n12.\n3.\t tab\n007. leading zeros\n1.02. zero group\n"),
                body()}})},
        {"checklists", text({{QStringLiteral("☐ open\n☑ "), body()},
                             {QStringLiteral("done"), struck},
                             {QStringLiteral("\n☐ \n☑ \n☐\n☑\n☐\tx\n☑ "), body()},
                             {QStringLiteral("red done"), red},
                             {QStringLiteral("\n☐ "), body()},
                             {QStringLiteral("open struck"), struck},
                             {QStringLiteral("\n☐ "), struck},
                             {QStringLiteral("struck open marker\n"), body()},
                             {QStringLiteral("☑"), struck},
                             {QStringLiteral(" "), red},
                             {QStringLiteral("struck done marker\n"), red}})},
        {"markers with their own attributes",
         text({{QStringLiteral("•"), bold},
               {QStringLiteral(" "), red},
               {QStringLiteral("bold bullet\n"), body()},
               {QStringLiteral("1"), red},
               {QStringLiteral("2."), blue},
               {QStringLiteral(" "), kerned},
               {QStringLiteral("two-coloured number\n"), body()},
               {QStringLiteral("☐ "), noColor},
               {QStringLiteral("colourless box\n"), noColor},
               {QStringLiteral("\t"), kerned},
               {QStringLiteral("☑"), linked},
               {QStringLiteral(" linked box\n"), linked},
               {QStringLiteral("• "), struck},
               {QStringLiteral("struck bullet\n"), struck}})},
        {"whitespace after markers",
         text({{QStringLiteral("•\titem\n• \t\ttwo tabs\n1.     four spaces\n☐ \tx\n•    three\n2.\t\n☑      five\n"), body()}})},
        {"paragraph ends", text({{QStringLiteral("• a\r\n• b\r\n1. x\u20292. y\u2029☐ z\r☑ w\n\n• c\n\r• d\r\r\n1. e\r\n\r\n2. f\n\u2029• last"), body()}})},
        {"empty paragraphs and bare markers", text({{QStringLiteral("\n\n• a\n\n\n1. b\n\n• \n1. \n☐ \n•\n"), body()}})},
        {"photos in items",
         text({{QStringLiteral("• "), body()},
               {QString(QChar(AttachmentCharacter)), image},
               {QStringLiteral(" caption\n☑ "), body()},
               {QString(QChar(AttachmentCharacter)), image},
               {QStringLiteral("\n"), body()},
               {QString(QChar(AttachmentCharacter)), image},
               {QStringLiteral(" • not a list\n"), body()}})},
        {"styled paragraphs", text({{QStringLiteral("• centred\n"), centeredBody},
                                    {QStringLiteral("• from another program\n\t1. numbered there\n"), listedBody},
                                    {QStringLiteral("plain centred\n"), centeredBody}})},
        {"markers of other programs", text({{QStringLiteral("◦\titem\n3)\tthree\n\t•\tnested\n‣ arrow\n▪\tsquare\n1.2\tdotted\n"), body()},
                                            {QStringLiteral("● listed\n12 listed number\n  ○ listed circle\nplain listed\n"), listedBody},
                                            {QStringLiteral("◦\tin code\n"), storedCode()},
                                            {QStringLiteral("   \n\t\n◦\n"), body()}})},
        {"one marker", text({{QStringLiteral("•"), body()}})},
        {"no list at all", text({{QStringLiteral("just words\nand more"), body()}})},
    };
}

// The list display of a note as the note's opening gives it: after the rules that run before it.
AttributedString beforeListDisplay(const AttributedString &stored, const NoteAppearance &a)
{
    // Code is displayed before the lists because the list styling tells a code paragraph by a
    // display key, which stored text need not carry.
    return RichText::edited(stored, [&](MutableAttributedText &t) {
        Inkbay::NoteQuotePresentation::recognizeStoredQuotes(t);
        Inkbay::RichTextSizing::display(t, a);
        Inkbay::NoteCodeBlockPresentation::display(t, a);
    });
}

// A live document keeps carriage returns only as far as its own edits go: notes with them are compared
// on values only.
bool fitsADocument(const AttributedString &s)
{
    return !s.string().contains(u'\r');
}

// The document is declared before the adapter and so outlives it. The result is returned as a
// value, since both are gone when the function ends.
template <typename Rule>
AttributedString onDocument(const AttributedString &start, Rule &&rule)
{
    QTextDocument document;
    DocumentBridge::setDocumentText(document, start);
    Inkbay::DocumentText live(document);
    rule(live);
    return live.value();
}

}  // namespace

TEST(ListDisplayEquivalence, OpeningGivesTheReferenceResult)
{
    for (const auto &[name, stored] : notes()) {
        for (const auto &[look, a] : goldenAppearances()) {
            // Runs once on the stored text as it is and once after the earlier display rules, so
            // agreement does not hang on what those rules leave behind.
            for (const bool prepared : {false, true}) {
                const AttributedString start = prepared ? beforeListDisplay(stored, a) : stored;
                const AttributedString expected = RichText::edited(start, [&](MutableAttributedText &t) { Reference::display(t, a); });
                const AttributedString actual = List::display(start, a);
                EXPECT_EQ(actual, expected) << name << ", " << look << (prepared ? ", prepared" : "") << "\n" << firstDifference(actual, expected);
            }
        }
    }
}

TEST(ListDisplayEquivalence, OnTheLiveDocumentToo)
{
    const NoteAppearance a = goldenAppearances().at(3).second;  // the one with a semibold marker font
    for (const auto &[name, stored] : notes()) {
        if (!fitsADocument(stored))
            continue;
        // Prepared as a value, so both documents start from the same text and only the list rule
        // runs on the live one.
        const AttributedString start = beforeListDisplay(stored, a);
        const AttributedString expected = onDocument(start, [&](MutableAttributedText &t) { Reference::display(t, a); });
        const AttributedString actual = onDocument(start, [&](MutableAttributedText &t) { List::display(t, a); });
        EXPECT_EQ(actual, expected) << name << "\n" << firstDifference(actual, expected);
    }
}

namespace {

// Edits made to a note in display form before its paragraphs are styled again.
using Edit = std::function<void(AttributedString &)>;

// Uses the reference to find the markers, so the edits built on it do not depend on the code being
// compared. The places are good only until the first change of length.
QList<std::pair<Range, List::ListMarker>> markers(AttributedString &s)
{
    AttributedStringText t(s);
    QList<std::pair<Range, List::ListMarker>> found;
    Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) {
        if (const auto m = Reference::marker(t, p))
            found.append({p, *m});
    });
    return found;
}

QList<std::pair<const char *, Edit>> edits()
{
    return {
        {"nothing", [](AttributedString &) {}},
        {"every box turned over", [](AttributedString &s) {
             for (const auto &[p, m] : markers(s)) {
                 if (m.kind != List::MarkerKind::open && m.kind != List::MarkerKind::ticked)
                     continue;
                 Attributes box = s.attributesAt(m.location);
                 if (!Inkbay::ChecklistAttachment::isChecklistBox(box))
                     continue;
                 // Turns over the ticked state and keeps the box's measures. Styled in the same
                 // appearance, the box is then reused, and the colour and strikethrough of the
                 // text have to follow.
                 QVariantMap values = box.display.value(Inkbay::ChecklistAttachment::displayKey).toMap();
                 values.insert(QStringLiteral("isChecked"), !values.value(QStringLiteral("isChecked")).toBool());
                 box.display.insert(Inkbay::ChecklistAttachment::displayKey, values);
                 s.setAttributes(Range{m.location, 1}, box);
             }
         }},
        {"text typed right after every marker", [](AttributedString &s) {
             const auto found = markers(s);
             // Goes from the last marker to the first, so that each insertion leaves the places
             // still to come unmoved. The new text takes the marker's own attributes, which
             // styling has to clear from it.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.replaceCharacters(Range{it->second.end(), 0}, AttributedString(QStringLiteral("xy"), s.attributesAt(it->second.location)));
         }},
        {"every marker deleted", [](AttributedString &s) {
             const auto found = markers(s);
             // What is left of the paragraph still has its saved style but no marker, which leads
             // styling to the branch that gives the old look back.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.deleteCharacters(Range{it->second.location, it->second.end() - it->second.location});
         }},
        {"indentation added before every marker", [](AttributedString &s) {
             const auto found = markers(s);
             // The tab goes in at the start of the paragraph with the attributes of the marker, so
             // the nesting level changes after the paragraph was already styled.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.replaceCharacters(Range{it->first.location, 0}, AttributedString(QStringLiteral("\t"), s.attributesAt(it->second.location)));
         }},
    };
}

// Takes the styling as a function pointer so that the reference and the real one go through the
// same loop. The ranges are gathered beforehand and stay good because styling a paragraph keeps
// its length.
void styleEach(MutableAttributedText &t, const NoteAppearance &a, void (*styleOne)(MutableAttributedText &, Range, const NoteAppearance &))
{
    QList<Range> paragraphs;
    Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) { paragraphs.append(p); });
    for (const Range &p : paragraphs)
        styleOne(t, p, a);
}

}  // namespace

TEST(ListDisplayEquivalence, StylingAgainAfterEditsGivesTheReferenceResult)
{
    const auto looks = goldenAppearances();
    for (const auto &[name, stored] : notes()) {
        for (const auto &[editName, edit] : edits()) {
            // Every start is displayed in the first appearance. Styling it with that one again
            // tests a repeat; styling it with the other tests a change of appearance, where old
            // measures and saved values have to be replaced.
            for (const auto &[look, a] : {looks.at(0), looks.at(3)}) {
                AttributedString start = RichText::edited(beforeListDisplay(stored, looks.at(0).second),
                                                          [&](MutableAttributedText &t) { Reference::display(t, looks.at(0).second); });
                edit(start);
                const std::string label = std::string(name) + ", " + editName + ", " + look;
                const AttributedString expected = RichText::edited(start, [&](MutableAttributedText &t) { styleEach(t, a, Reference::style); });
                const AttributedString actual = RichText::edited(start, [&](MutableAttributedText &t) { styleEach(t, a, List::style); });
                EXPECT_EQ(actual, expected) << label << "\n" << firstDifference(actual, expected);
                // The whole display again, as a note whose appearance changed gets it.
                const AttributedString again = List::display(start, a);
                const AttributedString againExpected = RichText::edited(start, [&](MutableAttributedText &t) { Reference::display(t, a); });
                EXPECT_EQ(again, againExpected) << label << " (whole display)\n" << firstDifference(again, againExpected);
                // Asked of the edited text, not the stored note, as it is the text that goes into
                // the document.
                if (!fitsADocument(start))
                    continue;
                const AttributedString live = onDocument(start, [&](MutableAttributedText &t) { styleEach(t, a, List::style); });
                const AttributedString liveExpected = onDocument(start, [&](MutableAttributedText &t) { styleEach(t, a, Reference::style); });
                EXPECT_EQ(live, liveExpected) << label << " (document)\n" << firstDifference(live, liveExpected);
            }
        }
    }
}

TEST(ListDisplayEquivalence, NumberingEditsAreTheReferenceEdits)
{
    for (const auto &[name, stored] : notes()) {
        // A copy, because the wrapper needs a string it may change.
        AttributedString s = stored;
        AttributedStringText t(s);
        EXPECT_EQ(List::numberedReplacements(t), Reference::numberedReplacements(t)) << name;
        // Asks around every seventh character, which lands inside, between and outside numbered
        // runs without trying every position of each note.
        for (qsizetype at = 0; at < s.length(); at += 7)
            EXPECT_EQ(List::numberedReplacements(t, at), Reference::numberedReplacements(t, at)) << name << " around " << at;
    }
}

TEST(ListDisplayEquivalence, ImportedMarkersAsTheReferenceRewritesThem)
{
    for (const auto &[name, stored] : notes()) {
        // Here the reference is the earlier rule in the Before namespace, not the one above. Both
        // start from the stored note, since imported markers are rewritten before any display form
        // exists.
        const AttributedString expected = RichText::edited(stored, [](MutableAttributedText &t) { EditorTest::Before::normalizeImportedMarkers(t); });
        const AttributedString actual = RichText::edited(stored, [](MutableAttributedText &t) { List::normalizeImportedMarkers(t); });
        EXPECT_EQ(actual, expected) << name << "\n" << firstDifference(actual, expected);
    }
}
