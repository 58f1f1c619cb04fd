// The list display over notes made to find its edges (nesting, numbering, checklists, markers with
// their own attributes, other programs' markers, every paragraph end), at opening and after edits:
// kept as golden files under golden/list-display/, and the live document ending as the value does.

#include "Golden.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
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
namespace Markers = Inkbay::NoteListMarkers;

namespace {


// The attributes come in by value, so the caller's set keeps its own colour and body() can be
// passed directly.
Attributes colored(Attributes a, const Color &color)
{
    a.foregroundColor = color;
    return a;
}

// Sections like those of a long note: heading, body, every list kind, code, a quote, a link, a photo.
AttributedString sections(int count)
{
    Attributes heading = withFont(Font::system(19, Font::Bold));
    // Declared outside the loop and reused: each section overwrites only the link or the
    // attachment, and the rest of the body attributes carries over.
    Attributes link = body();
    Attributes image = body();
    AttributedString s;
    for (int section = 0; section < count; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Plain words of a paragraph.\n"), body());
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body());
        // Only odd sections get code, so sections(3) has one block, in section 1. Its bullet and
        // number lines look like list items but carry stored code attributes, which puts code and
        // real lists in one value.
        if (section % 2 == 1)
            s.append(QStringLiteral("let a = 1\n• not a list\n1. nor this\n"), storedCode());
        s.append(QStringLiteral("A quoted thought\n"), storedQuote());
        // The section number goes into the address, so each link differs, and the same string
        // serves as both the visible text and the target.
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body());
        // The third field is left empty here, while the photo in notes() is given a 20 by 10
        // rectangle, so both forms pass through the display.
        image.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), twoPixelPng(), {}};
        s.append(QString(QChar(AttachmentCharacter)), image);
        s.append(QStringLiteral("\n"), body());
    }
    return s;
}

// Each name picks the golden file of its note through goldenName() and labels its sections in the
// shared files. Renaming a note therefore makes the tests look for another file, and two names
// with the same slug would be held to one file.
QList<std::pair<const char *, AttributedString>> notes()
{
    Attributes bold = withFont(Font::system(15, Font::Bold));
    Attributes red = colored(body(), Color::srgb(1, 0, 0));
    Attributes blue = colored(body(), Color::srgb(0, 0, 1));
    Attributes kerned = body();
    kerned.kern = 2;
    Attributes noColor = body();
    // Reset leaves the run with no foreground colour at all, which is a different case from a run
    // holding the body colour.
    noColor.foregroundColor.reset();
    Attributes struck = body();
    // The strike has a green colour of its own, so a golden shows whether a line already in the
    // note was kept, recoloured or removed.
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
    // Two lists on one paragraph describe a decimal list nested in a disc list. The same style is
    // put on paragraphs of either kind and on a plain one, so the style and the typed marker can
    // disagree.
    listed.textLists = {TextList{QStringLiteral("{disc}"), 1, false}, TextList{QStringLiteral("{decimal}."), 1, false}};
    listed.headIndent = 36;
    Attributes listedBody = body();
    listedBody.paragraphStyle = listed;

    // Many cases sit at a limit. 9223372036854775807 is the largest signed 64-bit number, the line
    // after it is one below, and the twenty nines before it do not fit at all. U+0661 is a digit
    // in Unicode but not in ASCII. One marker can also span several runs: "1" in red, "2." in blue
    // and a kerned space together spell "12. ". When adding a note, keep such run borders, since
    // joining the runs would lose the case.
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
    // The three rules run in one edit and in this order, each on what the one before it left. Two
    // of them take the appearance, so the result belongs to that appearance and has to be made
    // again for another.
    return RichText::edited(stored, [&](MutableAttributedText &t) {
        Inkbay::NoteQuotePresentation::recognizeStoredQuotes(t);
        Inkbay::NoteTextForms::sized(t, a);
        Inkbay::NoteCodeBlockPresentation::display(t, a);
    });
}

// A live document keeps carriage returns only as far as its own edits go: notes with them are compared
// on values only.
bool fitsADocument(const AttributedString &s)
{
    // Any carriage return rules a note out, including one that is half of a CR LF pair. The note
    // "paragraph ends" is left out this way, while U+2029 alone would not exclude a note.
    return !s.string().contains(u'\r');
}

// The rule receives the live text through the same interface that RichText::edited hands out, so
// one rule can be run on a value and on a document and the two results compared. The result is
// read back before the local document goes away.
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

namespace {

// Without a part the name is that of the opening golden. A part adds a suffix, as in "-edited",
// which keeps the goldens of two tests over the same note in separate files.
QString goldenName(const char *note, const char *part = nullptr)
{
    return QStringLiteral("list-display/") + Golden::slug(QString::fromUtf8(note)) + (part ? QStringLiteral("-") + QLatin1String(part) : QString());
}

// A value's text read into a live document and back: what a rule run on the document must leave.
AttributedString throughADocument(const AttributedString &value)
{
    // The rule does nothing, so whatever the trip through a document changes by itself is in the
    // expected value too, and a comparison shows only what the rule did differently.
    return onDocument(value, [](MutableAttributedText &) {});
}

}  // namespace

TEST(ListDisplayGolden, OpeningGivesTheGolden)
{
    for (const auto &[name, stored] : notes()) {
        Golden::Sections sections;
        for (const auto &[look, a] : goldenAppearances()) {
            // The display runs on the stored note as it is and again after the earlier rules, so a
            // change in the golden can be traced to the list display alone or to its work with the
            // others.
            for (const bool prepared : {false, true}) {
                const AttributedString start = prepared ? beforeListDisplay(stored, a) : stored;
                sections.add(QString::fromUtf8(look) + (prepared ? QStringLiteral(", after the rules before it") : QString()), List::display(start, a));
            }
        }
        // Called once per note, after every look has been added. The file holds the looks in the
        // order of goldenAppearances(), so reordering them changes every file.
        Golden::expectFile(goldenName(name), sections.text());
    }
}

TEST(ListDisplayGolden, TheLiveDocumentEndsAsTheValue)
{
    // The look is picked by position, so at least four appearances are needed and a reordering
    // would silently test another one. The editing test below uses the same index.
    const NoteAppearance a = goldenAppearances().at(3).second;  // the one with a semibold marker font
    for (const auto &[name, stored] : notes()) {
        if (!fitsADocument(stored))
            continue;
        const AttributedString start = beforeListDisplay(stored, a);
        // Both sides begin from the same start: here the rule runs on the value and the result
        // then goes through a document, below the rule runs inside the document.
        const AttributedString expected = throughADocument(List::display(start, a));
        const AttributedString actual = onDocument(start, [&](MutableAttributedText &t) { List::display(t, a); });
        EXPECT_EQ(actual, expected) << name << "\n" << firstDifference(actual, expected);
    }
}

namespace {

// Edits made to a note in display form before its paragraphs are styled again.
using Edit = std::function<void(AttributedString &)>;

// Paragraphs without a marker are left out. The ranges are positions in the text as it is now, so
// an edit that changes its length makes those behind it stale.
QList<std::pair<Range, List::ListMarker>> markers(AttributedString &s)
{
    AttributedStringText t(s);
    QList<std::pair<Range, List::ListMarker>> found;
    Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) {
        if (const auto m = List::marker(t, p))
            found.append({p, *m});
    });
    return found;
}

// Each edit changes the note in place and finds its markers afresh. The names become section
// labels in the golden files.
QList<std::pair<const char *, Edit>> edits()
{
    return {
        {"nothing", [](AttributedString &) {}},
        {"every box turned over", [](AttributedString &s) {
             // Going forward is fine here because only attributes change: no character is added or
             // removed, so the positions found at the start stay right.
             for (const auto &[p, m] : markers(s)) {
                 if (m.kind != List::MarkerKind::open && m.kind != List::MarkerKind::ticked)
                     continue;
                 Attributes box = s.attributesAt(m.location);
                 // An open or ticked kind alone is not enough: the character must also carry the
                 // drawn box, because the flag to turn over lives in that box's display values.
                 if (!Inkbay::ChecklistAttachment::isChecklistBox(box))
                     continue;
                 // toMap() gives a copy, so the changed map has to be put back under its key and
                 // the attributes set again on the box's one character. A missing flag reads as
                 // false and so becomes true.
                 QVariantMap values = box.display.value(Inkbay::ChecklistAttachment::displayKey).toMap();
                 values.insert(QStringLiteral("isChecked"), !values.value(QStringLiteral("isChecked")).toBool());
                 box.display.insert(Inkbay::ChecklistAttachment::displayKey, values);
                 s.setAttributes(Range{m.location, 1}, box);
             }
         }},
        {"text typed right after every marker", [](AttributedString &s) {
             const auto found = markers(s);
             // Working from the last marker to the first keeps the earlier positions valid. With
             // markers ending at 2 and 7, inserting "xy" at 7 first leaves 2 right, while starting
             // at 2 would move the other end to 9. The new text takes the attributes of the
             // marker's first character, not those of the item's words.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.replaceCharacters(Range{it->second.end(), 0}, AttributedString(QStringLiteral("xy"), s.attributesAt(it->second.location)));
         }},
        {"every marker deleted", [](AttributedString &s) {
             const auto found = markers(s);
             // Last to first again, since each deletion pulls everything behind it forward.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.deleteCharacters(Range{it->second.location, it->second.end() - it->second.location});
         }},
        {"indentation added before every marker", [](AttributedString &s) {
             const auto found = markers(s);
             // The tab goes in at the start of the paragraph rather than at the marker, so it
             // comes ahead of any indentation already there, with the attributes of the marker's
             // first character.
             for (auto it = found.crbegin(); it != found.crend(); ++it)
                 s.replaceCharacters(Range{it->first.location, 0}, AttributedString(QStringLiteral("\t"), s.attributesAt(it->second.location)));
         }},
    };
}

// The ranges are gathered before any styling, so the walk never runs over text that is being
// changed. They are not adjusted afterwards: a styleOne that changed the text's length would leave
// the later ranges pointing at the wrong place.
void styleEach(MutableAttributedText &t, const NoteAppearance &a, void (*styleOne)(MutableAttributedText &, Range, const NoteAppearance &))
{
    QList<Range> paragraphs;
    Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) { paragraphs.append(p); });
    for (const Range &p : paragraphs)
        styleOne(t, p, a);
}

}  // namespace

TEST(ListDisplayGolden, StylingAgainAfterEditsGivesTheGolden)
{
    const auto looks = goldenAppearances();
    for (const auto &[name, stored] : notes()) {
        Golden::Sections sections;
        for (const auto &[editName, edit] : edits()) {
            for (const auto &[look, a] : {looks.at(0), looks.at(3)}) {
                // The start is always displayed with the first look, even when the fourth is used
                // for restyling, so that pass also covers a change of appearance. It is built anew
                // on each turn because the edit changes it in place.
                AttributedString start = List::display(beforeListDisplay(stored, looks.at(0).second), looks.at(0).second);
                edit(start);
                const QString label = QStringLiteral("%1, %2").arg(QString::fromUtf8(editName), QString::fromUtf8(look));
                // The result is a separate value, so start stays as the edit left it for the whole
                // display and the live document below.
                const AttributedString styled = RichText::edited(start, [&](MutableAttributedText &t) { styleEach(t, a, List::style); });
                sections.add(label + QStringLiteral(", each paragraph styled"), styled);
                // The whole display again, as a note whose appearance changed gets it.
                sections.add(label + QStringLiteral(", whole display"), List::display(start, a));
                // Checked only after both sections are added, so notes with carriage returns still
                // have their edited goldens and miss just the document comparison.
                if (!fitsADocument(start))
                    continue;
                const AttributedString live = onDocument(start, [&](MutableAttributedText &t) { styleEach(t, a, List::style); });
                EXPECT_EQ(live, throughADocument(styled)) << name << ", " << label.toStdString() << " (document)\n" << firstDifference(live, throughADocument(styled));
            }
        }
        Golden::expectFile(goldenName(name, "edited"), sections.text());
    }
}

namespace {

// One line per edit: replacing 2 characters at 5 begins "  5+2 -> " and ends with the quoted new
// text. The text is filled in last, so a percent sign in it cannot be taken for a placeholder. No
// edits give an empty string.
QString numbering(const QList<Markers::NumberingEdit> &edits)
{
    QString out;
    for (const Markers::NumberingEdit &e : edits)
        out += QStringLiteral("  %1+%2 -> %3\n").arg(e.range.location).arg(e.range.length).arg(Golden::quoted(e.text));
    return out;
}

}  // namespace

// The numbers every note's lists are given, for the whole note and around every seventh character.
TEST(ListDisplayGolden, NumberingEditsAreTheGolden)
{
    Golden::Sections sections;
    for (const auto &[name, stored] : notes()) {
        // The text wrapper needs a value it may change, and the notes are const here, so it works
        // on a copy.
        AttributedString s = stored;
        AttributedStringText t(s);
        sections.add(QString::fromUtf8(name), numbering(Markers::numberedReplacements(t)));
        // Positions 0, 7, 14 and so on fall inside markers, words and paragraph ends alike. The
        // edits are only listed and not applied, so each position is asked about the same
        // numbering.
        for (qsizetype at = 0; at < s.length(); at += 7)
            sections.add(QStringLiteral("%1 around %2").arg(QString::fromUtf8(name)).arg(at), numbering(Markers::numberedReplacements(t, at)));
    }
    Golden::expectFile(QStringLiteral("list-display/numbering"), sections.text());
}

// Every note goes through the rewriting, not only the one with other programs' markers, so the
// golden also shows what happens to markers already in the usual form and to look-alikes in code.
TEST(ListDisplayGolden, ImportedMarkersAreRewrittenAsTheGoldenHolds)
{
    Golden::Sections sections;
    for (const auto &[name, stored] : notes())
        sections.add(QString::fromUtf8(name), RichText::edited(stored, [](MutableAttributedText &t) { Markers::normalizeImportedMarkers(t); }));
    Golden::expectFile(QStringLiteral("list-display/imported-markers"), sections.text());
}
