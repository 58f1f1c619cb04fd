// The display form of texts made to find the edges of every opening pass (lists, quotes, code, links,
// photos, imported runs, every paragraph end), kept as golden files under golden/display-form/ and read
// line by line: the value and the live document must both come out as written there.

#include "Golden.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QTextDocument>

using namespace EditorTest;

namespace {

Attributes bold(double size = 15) { return withFont(Font::system(size, Font::Bold)); }

// The seed changes the file name and nothing else; the picture is the same two pixels. With
// fallbackFont the photo carries 12 pt Helvetica and no text colour, the same look
// photosAndImports gives to the words typed next to it.
Attributes photo(int seed, bool fallbackFont)
{
    Attributes a = body();
    if (fallbackFont) {
        a.font = Font{QStringLiteral("Helvetica"), 12, Font::Regular, false};
        a.foregroundColor.reset();
    }
    // The name starts with the image prefix, unlike the checkbox attachment in photosAndImports,
    // which is an attachment without it.
    a.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(seed), twoPixelPng(), {}};
    return a;
}

// A few sections of the note the opening benchmark uses.
AttributedString benchSections()
{
    // Six short sections that each mix a heading, list lines, a quote, a link and a photo, so that
    // the passes meet one another's output within a few lines.
    Attributes code = storedCode();
    AttributedString s;
    for (int section = 0; section < 6; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), bold(19));
        s.append(QStringLiteral("Plain words of a paragraph.\n• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body());
        // True for sections 1 and 4, so code blocks stand between sections that have none.
        if (section % 3 == 1)
            s.append(QStringLiteral("let a = 1\nlet b = 2\nlet c = 3\nlet d = 4\nlet e = 5\nlet f = 6\n"), code);
        s.append(QStringLiteral("A quoted thought\n"), storedQuote());
        Attributes link = body();
        // The link's text is its own address, which is the case that can be shown as a compact
        // chip. The section number keeps the six addresses different.
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body());
        s.append(QString(QChar(AttachmentCharacter)), photo(section, false));
        s.append(QStringLiteral("\n"), body());
    }
    return s;
}

// Markers as other programs write them, set beside near misses. Some have a tab after the marker,
// some a space, and one paragraph belongs to a real list in its style.
AttributedString importedLists()
{
    ParagraphStyle listed;
    // Two nested lists, so the depth has to come from the style: the line itself starts with "•"
    // and has no indentation.
    listed.textLists = {TextList{QStringLiteral("{disc}")}, TextList{QStringLiteral("{circle}")}};
    listed.headIndent = 36;
    listed.firstLineHeadIndent = 18;
    Attributes inList = body();
    inList.paragraphStyle = listed;
    // Used for the "1" alone, while its full stop and tab are plain. One marker therefore spans
    // two runs with different fonts and kerns.
    Attributes boldMarker = bold();
    boldMarker.kern = 2;
    return text({{QStringLiteral("•\tdisc by tab\n◦\tcircle\n  ▪\tsquare indented\n1)\tparen number\n2.\tdot number\n"), body()},
                 {QStringLiteral("3.1\tsub number\n12 no tab after number\n● listed\n"), body()},
                 {QStringLiteral("• item of a real list\n"), inList},
                 {QStringLiteral("☐\topen imported\n☑\tticked imported\n"), body()},
                 {QStringLiteral("1"), boldMarker},
                 {QStringLiteral(".\tbold number\n"), body()},
                 {QStringLiteral("1.a not a marker\n12.5x not either\n‣\t\ttwo tabs\n"), body()},
                 {QStringLiteral("\t\t• deep\n    1. four spaces\n"), body()}});
}

// Numbers out of order, nested by tabs and by spaces and broken by an empty line, then checkboxes
// with and without words. Several markers end exactly where a run ends.
AttributedString listsAndChecklists()
{
    // Goes on the word after a ticked box, so the strike is already there before the list pass
    // looks at the line.
    Attributes struck = body();
    struck.strikethroughStyle = LineStyle::Single;
    Attributes italicMarker = withFont(Font::system(15, Font::Regular, true));
    return text({{QStringLiteral("3. three\n1. one\n7. seven\n\t2. nested\n\t\t9. deeper\n    5. spaces\n10. ten\n\n4. after a gap\n"), body()},
                 {QStringLiteral("☐ \n☑ \n☐ open\n☑ "), body()},
                 {QStringLiteral("done"), struck},
                 {QStringLiteral("\n\t☐ nested open\n"), body()},
                 {QStringLiteral("•"), italicMarker},
                 {QStringLiteral(" odd marker\n- dash\n* star\n"), body()},
                 {QStringLiteral("1. "), bold()},
                 {QStringLiteral("bold number\n"), body()}});
}

// Addresses in running text, set against links that are already there. It covers text that equals
// its link, text that repeats it, text that differs from it, and code.
AttributedString linksAndCode()
{
    Attributes linked = body();
    linked.link = QStringLiteral("https://qt.io/a");
    // Used on the address written twice in a row, which is one link range holding two addresses.
    // It is used again on the first part of an address that ends in another run.
    Attributes twice = body();
    twice.link = QStringLiteral("https://example.com");
    Attributes other = body();
    other.link = QStringLiteral("https://example.com/other");
    Attributes mixed = twice;
    mixed.kern = 1;
    // A link that is already set, with a scheme other than http, https or mailto.
    Attributes notWeb = body();
    notWeb.link = QStringLiteral("ftp://files.example.org/x");
    Attributes codeLinked = storedCode();
    codeLinked.link = QStringLiteral("https://in.code/x");
    Attributes partLinked = body();
    partLinked.link = QStringLiteral("https://a.com");
    // The second line tests where an address may begin: after a letter or an underscore there is
    // no word boundary, after a quotation mark or "<" there is. The "ſ" in "httpſ" is U+017F,
    // which equals "s" when case is ignored under Unicode rules.
    return text({{QStringLiteral("Visit https://example.org/path?q=1, www.qt.io. and (http://a.b/c_(d)) or mail me@example.com!\n"), body()},
                 {QStringLiteral("xhttp://c.org _www.d.org httpſ://e.org Http://F.org/x WWW.G.ORG \"http://h.org\" <www.i.org>\n"), body()},
                 {QStringLiteral("https://a.com"), partLinked},
                 {QStringLiteral("http://b.org and "), body()},
                 {QStringLiteral("https://a.com"), partLinked},
                 {QStringLiteral("/www.inside.org"), [&] { Attributes a = partLinked; a.link = QStringLiteral("https://other.org"); return a; }()},
                 {QStringLiteral("\n"), body()},
                 {QStringLiteral("https://a.com"), partLinked},
                 {QStringLiteral("<http://j.org>\"www.k.org\n"), body()},
                 {QStringLiteral("HTTPS://UPPER.CASE/x and https:// alone and www. alone\n"), body()},
                 {QStringLiteral("https://qt.io/a"), linked},
                 {QStringLiteral(" then "), body()},
                 {QStringLiteral("https://example.comhttps://example.com"), twice},
                 {QStringLiteral(" and "), body()},
                 {QStringLiteral("label text"), other},
                 {QStringLiteral(" and "), body()},
                 {QStringLiteral("https://example."), twice},
                 {QStringLiteral("com"), mixed},
                 {QStringLiteral(" "), body()},
                 {QStringLiteral("ftp://files.example.org/x"), notWeb},
                 {QStringLiteral("\n"), body()},
                 {QStringLiteral("code https://not.linked/in/code\n"), storedCode()},
                 {QStringLiteral("https://in.code/x"), codeLinked},
                 {QStringLiteral("\n"), storedCode()},
                 {QStringLiteral("after code www.example.net/path)."), body()}});
}

// Brings together the ways a paragraph can end: CR LF, U+2029, LF, a lone CR and no end at all.
// Quotes, code and dividers sit right at those ends, where a range that is off by one would show.
AttributedString quotesDividersAndEnds()
{
    // Whether a paragraph is a quote is read from its style, not from its words. Here the two
    // indents differ, 24 and 22, while notQuote below has an even but smaller 11 and 11.
    ParagraphStyle nearQuote;
    nearQuote.firstLineHeadIndent = 24;
    nearQuote.headIndent = 22;
    Attributes quoteLike = body();
    quoteLike.paragraphStyle = nearQuote;
    ParagraphStyle notQuote;
    notQuote.firstLineHeadIndent = 11;
    notQuote.headIndent = 11;
    Attributes almost = body();
    almost.paragraphStyle = notQuote;
    // Code that also has a quote's indents, so both the code rule and the quote rule have a reason
    // to claim the paragraph.
    Attributes codeQuote = storedCode();
    codeQuote.paragraphStyle = storedQuote().paragraphStyle;
    // Has no text colour of its own, so the colour a divider gets is set where there was none, not
    // put over another.
    Attributes dividerLine = body();
    dividerLine.foregroundColor.reset();
    // The divider lines come alone, with spaces around, with text behind and doubled, followed by
    // empty and blank lines. One quote further down is split over two fonts, so a paragraph's
    // style spans more than one run.
    return text({{QStringLiteral("first\r\nsecond\r\n"), body()},
                 {QStringLiteral("quoted\r\n"), storedQuote()},
                 {QStringLiteral("near quote\u2029"), quoteLike},
                 {QStringLiteral("not a quote\u2029"), almost},
                 {QStringLiteral("code quote\n"), codeQuote},
                 {QStringLiteral("─\n  ─  \n"), dividerLine},
                 {QStringLiteral("─ text\n──\n\n\n   \n\t\n"), body()},
                 {QStringLiteral("quote "), storedQuote()},
                 {QStringLiteral("with bold"), [] { Attributes a = bold(); a.paragraphStyle = storedQuote().paragraphStyle; return a; }()},
                 {QStringLiteral("\rlast line without end"), body()}});
}

// Photos with words on the same line, highlighted runs as they come from other programs, and a
// paragraph with no attributes at all.
AttributedString photosAndImports()
{
    // Matches the font and missing colour of the photo made with fallbackFont, so the photo and
    // the words after it look the same to the repair step.
    Attributes fallbackText = body();
    fallbackText.font = Font{QStringLiteral("Helvetica"), 12, Font::Regular, false};
    fallbackText.foregroundColor.reset();
    Attributes highlighted = body();
    // A background colour on ordinary text. Stored code is also known by its background, so the
    // passes have to tell the two apart.
    highlighted.backgroundColor = Color::srgb(1, 1, 0);
    Attributes bigImported = highlighted;
    bigImported.font = Font{QStringLiteral("Times"), 30, Font::Bold, false};
    // Left empty on purpose of the fixture: a pass that reads the font has to cope with there
    // being none.
    Attributes noFont;
    Attributes big = body(24);
    // An attachment whose name lacks the image prefix, to set a box against a photo.
    Attributes checkbox = body();
    checkbox.attachment = Attachment{QStringLiteral("checkbox.png"), twoPixelPng(), {}};
    return text({{QStringLiteral("Body before\n"), body()},
                 {QString(QChar(AttachmentCharacter)), photo(1, true)},
                 {QStringLiteral(" typed next to it"), fallbackText},
                 {QStringLiteral("\n"), body()},
                 {QString(QChar(AttachmentCharacter)), photo(2, false)},
                 {QStringLiteral(" text on the photo line\n"), body()},
                 {QStringLiteral("Imported heading\n"), bigImported},
                 {QStringLiteral("imported body with highlight\n"), highlighted},
                 {QStringLiteral("no font at all\n"), noFont},
                 {QStringLiteral("Big paragraph\n"), big},
                 {QString(QChar(AttachmentCharacter)), checkbox},
                 {QStringLiteral(" box\n"), body()},
                 {QStringLiteral("tail"), body()}});
}

// Quotes in a row whose paragraphs differ (depth, spacing, runs with their own kern or link), so
// that one quote holds stretches of several paragraph styles.
AttributedString quotesInARow()
{
    ParagraphStyle deeper;
    deeper.firstLineHeadIndent = 30;
    deeper.headIndent = 30;
    Attributes deep = body();
    deep.paragraphStyle = deeper;
    // Copies the style out of the temporary's optional, so the changes below do not touch what
    // later calls of storedQuote return.
    ParagraphStyle spacedStyle = *storedQuote().paragraphStyle;
    // Set on both sides of the quote's minimum of 10. Applied straight to the stored text, the 14
    // stays and the 3 is raised to 10.
    spacedStyle.paragraphSpacing = 14;
    spacedStyle.paragraphSpacingBefore = 3;
    spacedStyle.alignment = TextAlignment::Center;
    Attributes spaced = body();
    spaced.paragraphStyle = spacedStyle;
    // These two share the quote's paragraph style and differ in link or kern, so the runs are
    // shorter than the stretches of one paragraph style.
    Attributes linked = storedQuote();
    linked.link = QStringLiteral("https://example.org/quoted");
    Attributes kerned = storedQuote();
    kerned.kern = 1.5;
    return text({{QStringLiteral("first quote\n"), storedQuote()},
                 {QStringLiteral("deeper quote\n"), deep},
                 {QStringLiteral("spaced quote\r\n"), spaced},
                 {QStringLiteral("• quoted item\n1. quoted number\n"), storedQuote()},
                 {QStringLiteral("https://example.org/quoted"), linked},
                 {QStringLiteral(" linked\u2029"), storedQuote()},
                 {QStringLiteral("kerned"), kerned},
                 {QStringLiteral(" quote\n"), storedQuote()},
                 {QStringLiteral("between\n\n"), body()},
                 {QStringLiteral("─\n"), body()},
                 {QStringLiteral("last quote"), storedQuote()}});
}

// Code that shares its paragraphs with other text or other code, at the very start and end, across
// CR LF and U+2029 ends, folded into one paragraph with a quote.
AttributedString codeSharingParagraphs()
{
    // Differs from the plain code in font alone. Where the two meet, one code block holds two
    // runs.
    Attributes boldCode = storedCode();
    boldCode.font = Font::systemMonospaced(13.2, Font::Bold);
    Attributes quotedCode = storedCode();
    quotedCode.paragraphStyle = storedQuote().paragraphStyle;
    // Starts and ends with code, the end having no newline. In between, code stands in the middle
    // of a line of words, fills whole lines and takes a quote's indents, so block ranges do not
    // line up with paragraphs.
    return text({{QStringLiteral("let start = 0\n"), storedCode()},
                 {QStringLiteral("words then "), body()},
                 {QStringLiteral("inline code"), storedCode()},
                 {QStringLiteral(" and "), body()},
                 {QStringLiteral("more code"), boldCode},
                 {QStringLiteral(" in one line\n"), body()},
                 {QStringLiteral("a = 1\r\nb = 2\u2029c = 3\n"), storedCode()},
                 {QStringLiteral("d = 4\n"), boldCode},
                 {QStringLiteral("\n"), body()},
                 {QStringLiteral("one line\n"), storedCode()},
                 {QStringLiteral("quoted code\n"), quotedCode},
                 {QStringLiteral("tail "), body()},
                 {QStringLiteral("x\ny\nz"), storedCode()}});
}

// The name is the label in failure messages and, through goldenName, also the golden file's name.
// Two fixtures whose names give the same slug would share one file.
struct Fixture {
    const char *name;
    AttributedString stored;
};

// The first test gets this whole list because a fixture read back from RTFD is looked up against
// the others. The small ones at the end cover empty text, a lone newline and a list line without
// an end.
QList<Fixture> fixtures()
{
    return {{"golden note", goldenNote()},
            {"bench sections", benchSections()},
            {"bench sections read back", readRtfd(writeRtfd(benchSections()))},
            {"imported lists", importedLists()},
            {"lists and checklists", listsAndChecklists()},
            {"links and code", linksAndCode()},
            {"quotes, dividers, CRLF and U+2029", quotesDividersAndEnds()},
            {"photos and imports", photosAndImports()},
            {"quotes in a row", quotesInARow()},
            {"code sharing paragraphs", codeSharingParagraphs()},
            {"code sharing paragraphs read back", readRtfd(writeRtfd(codeSharingParagraphs()))},
            {"quotes in a row read back", readRtfd(writeRtfd(quotesInARow()))},
            {"empty", AttributedString()},
            {"one newline", text({{QStringLiteral("\n"), body()}})},
            {"no newline", text({{QStringLiteral("• a"), body()}})},
            {"everything joined", [] {
                 AttributedString s = goldenNote();
                 for (const AttributedString &part : {importedLists(), listsAndChecklists(), linksAndCode(), quotesDividersAndEnds(), photosAndImports(),
                                                      quotesInARow(), codeSharingParagraphs()}) {
                     // Some parts end without a newline, so one is put in between. Otherwise the
                     // last paragraph of one part and the first of the next would become one.
                     // Where a part does end in a newline this leaves an empty paragraph.
                     s.append(QStringLiteral("\n"), body());
                     s.append(part);
                 }
                 return s;
             }()}};
}

// The golden appearances and one that draws the text at half opacity.
QList<std::pair<const char *, NoteAppearance>> appearances()
{
    // Adding an appearance here adds a section to the golden file of each fixture that has one, so
    // those files change with it.
    auto all = goldenAppearances();
    NoteAppearance faded = appearance(17, NoteFontStyle::serif);
    faded.contentOpacity = 0.5;
    faded.letterSpacing = 0.4;
    all.append({"17 pt serif at half opacity", faded});
    return all;
}


}  // namespace

namespace {

// The slug is made from the fixture's name, so renaming a fixture means renaming its golden file
// too.
QString goldenName(const char *fixture) { return QStringLiteral("display-form/") + Golden::slug(QString::fromUtf8(fixture)); }

// A quote's look as the rule reads, run by run: the run's paragraph style as it was before any
// quote (saved once, the first time), moved in by one step, with at least 10 pt above and below.
AttributedString quoteStyledRunByRun(const AttributedString &start, Range range)
{
    using namespace Inkbay::NoteQuotePresentation;
    // The edits made through t land in out, which is what gets returned. The start stays as it
    // was.
    AttributedString out = start;
    AttributedStringText t(out);
    // Walks the runs of start and not those of out, because the edits below change the runs of out
    // while the loop is going.
    for (const AttributedString::Run &run : start.runs()) {
        // The part of the run that lies inside the range. A run over 0 to 10 and a range over 4 to
        // 20 give location 4 and length 6.
        const Range r{std::max(run.range.location, range.location), std::min(run.range.end(), range.end()) - std::max(run.range.location, range.location)};
        if (r.isEmpty())
            continue;
        const Attributes &a = run.attributes;
        QVariant saved = a.display.value(visualParagraphKey);
        if (!saved.isValid())
            saved = a.paragraphStyle ? QVariant::fromValue(*a.paragraphStyle) : QVariant::fromValue(nullptr);
        ParagraphStyle style = saved.userType() == qMetaTypeId<ParagraphStyle>() ? saved.value<ParagraphStyle>() : ParagraphStyle{};
        style.firstLineHeadIndent += indentStep;
        style.headIndent += indentStep;
        style.paragraphSpacingBefore = std::max(style.paragraphSpacingBefore, 10.0);
        style.paragraphSpacing = std::max(style.paragraphSpacing, 10.0);
        // Key, saved style and new style go in together for one run. Nothing is shared between
        // runs, which keeps this slow but plain enough to check the faster way against.
        t.modifyAttributes(r, [&](Attributes &b) {
            b.display.insert(blockKey, true);
            b.display.insert(visualParagraphKey, saved);
            b.paragraphStyle = style;
        });
    }
    return out;
}

}  // namespace

TEST(DisplayFormGolden, EveryFixtureInEveryAppearanceShowsItsGolden)
{
    const QList<Fixture> all = fixtures();
    for (const Fixture &f : all) {
        // A fixture that was written and read back is held against its original in each
        // appearance. It then skips the golden file, so one text does not need two files.
        if (const auto original = Golden::readBackOf(all, f)) {
            Golden::expectShownAlike(f, *original, appearances());
            continue;
        }
        // One file per fixture with one section per appearance, so a difference points to both.
        Golden::Sections sections;
        for (const auto &[name, a] : appearances())
            sections.add(QString::fromUtf8(name), Inkbay::NoteTextForms::display(f.stored, a).text);
        Golden::expectFile(goldenName(f.name), sections.text());
    }
}

// On the live document the rules take their generic road, where a block holds one paragraph style
// (a paragraph shared by code and words takes the code's): golden/display-form/documents.txt.
TEST(DisplayFormGolden, TheLiveDocumentGetsItsGolden)
{
    // A single file holds the results for all fixtures, unlike the test above. The title joins
    // fixture and appearance so that a section can be found again.
    Golden::Sections sections;
    for (const Fixture &f : fixtures()) {
        for (const auto &[name, a] : {std::pair{"18 pt serif", appearance(18, NoteFontStyle::serif)}, std::pair{"15 pt system codex", appearance(15, NoteFontStyle::system, true)}}) {
            // A new document for each pair, so nothing from one appearance is left when the next
            // is shown.
            QTextDocument now;
            DocumentBridge::setDocumentText(now, f.stored);
            Inkbay::DocumentText nowText(now);
            Inkbay::NoteTextForms::display(nowText, a);
            // Read back from the document as a value, so the golden file records what the document
            // really holds after the edits.
            sections.add(QStringLiteral("%1 / %2").arg(QString::fromUtf8(f.name), QString::fromUtf8(name)), DocumentBridge::attributedString(now));
        }
    }
    Golden::expectFile(QStringLiteral("display-form/documents"), sections.text());
}

// While typing the rhythm is set on a few paragraphs only: the paragraphs the range touches come out
// as golden/display-form/rhythm.txt holds, on the value and on the document, and no other changes.
TEST(DisplayFormGolden, ParagraphRhythmOverPartsOfTheText)
{
    const NoteAppearance a = appearance(16, NoteFontStyle::dmSans, true);
    Golden::Sections sections;
    for (const Fixture &f : fixtures()) {
        // The shown text with every paragraph style taken off, so that the rhythm has work to do.
        const AttributedString shown = RichText::edited(Inkbay::NoteTextForms::display(f.stored, a).text, [](MutableAttributedText &t) {
            // Attributes alone are changed, so the length and paragraph ranges taken from shown
            // below still fit.
            t.modifyAttributes(Range{0, t.length()}, [](Attributes &b) { b.paragraphStyle.reset(); });
        });
        const qsizetype length = shown.length();
        // The whole text, one character, a stretch from a quarter on, and the last two characters.
        // For a length of 90 these are 0+90, 30+1, 22+30 and 88+2.
        for (const Range range : {Range{0, length}, Range{length / 3, 1}, Range{length / 4, length / 3}, Range{std::max<qsizetype>(length - 2, 0), 2}}) {
            // Short fixtures give ranges that are empty or reach past the end. At length 1 the
            // last range would be 0+2, and it is skipped.
            if (range.isEmpty() || range.end() > length)
                continue;
            AttributedString value = shown;
            AttributedStringText valueText(value);
            Inkbay::RichTextSizing::applyParagraphRhythm(valueText, range, a);
            // Rhythm is set on whole paragraphs, so the range is widened to them. It is worked out
            // on shown and used on value too, since both have the same characters.
            const Range touched = shown.paragraphRange(range);
            sections.add(QStringLiteral("%1 at %2+%3, paragraphs %4+%5").arg(f.name).arg(range.location).arg(range.length).arg(touched.location).arg(touched.length),
                         value.substring(touched));
            // The text before the touched paragraphs, and after them in the next check, has to be
            // equal in its attributes as well as its characters.
            EXPECT_EQ(value.substring(Range{0, touched.location}), shown.substring(Range{0, touched.location})) << f.name;
            EXPECT_EQ(value.substring(Range{touched.end(), length - touched.end()}), shown.substring(Range{touched.end(), length - touched.end()})) << f.name;

            QTextDocument document;
            DocumentBridge::setDocumentText(document, shown);
            Inkbay::DocumentText documentText(document);
            Inkbay::RichTextSizing::applyParagraphRhythm(documentText, range, a);
            // The expected value also goes through a document. Whatever the trip into a document
            // and back changes then happens on both sides, and a difference comes from the rhythm
            // itself.
            QTextDocument fromValue;
            DocumentBridge::setDocumentText(fromValue, value);
            EXPECT_EQ(DocumentBridge::attributedString(document), DocumentBridge::attributedString(fromValue)) << f.name << " at " << range.location;
        }
    }
    Golden::expectFile(QStringLiteral("display-form/rhythm"), sections.text());
}

// A quote's look is set in one edit per stretch of one paragraph style: the same as the rule read run
// by run, over any range of any text.
TEST(DisplayFormGolden, QuoteStylingIsTheRuleReadRunByRun)
{
    const NoteAppearance a = appearance(15);
    for (const Fixture &f : fixtures()) {
        // The stored text has quotes without saved styles. The shown text already carries them
        // from the display pass, so the second start checks that a saved style is used again and
        // not saved anew.
        for (const AttributedString &start : {f.stored, Inkbay::NoteTextForms::display(f.stored, a).text}) {
            QList<Range> ranges;
            // The paragraph walk takes a mutable text, so it is given a copy and start stays
            // untouched.
            AttributedString copy = start;
            AttributedStringText t(copy);
            Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) { ranges.append(p); });
            const qsizetype length = start.length();
            // Besides the single paragraphs these cut across them: for a length of 30 they are
            // 0+30, 10+10 and 1+28. The last two can begin or end in the middle of a paragraph or
            // run.
            ranges.append({Range{0, length}, Range{length / 3, length / 3}, Range{1, std::max<qsizetype>(length - 2, 0)}});
            for (const Range &range : std::as_const(ranges)) {
                if (range.isEmpty() || range.end() > length)
                    continue;
                const AttributedString expected = quoteStyledRunByRun(start, range);
                // Both ways begin from the same start, so the comparison covers the whole text and
                // would also show an edit outside the range.
                const AttributedString actual = RichText::edited(start, [&](MutableAttributedText &m) { Inkbay::NoteQuotePresentation::applyVisualStyle(m, range); });
                EXPECT_EQ(actual, expected) << f.name << " at " << range.location << "+" << range.length << "\n" << firstDifference(actual, expected);
            }
        }
    }
}

// The paragraphs a string's characters give are the text's own paragraph ranges, whether its lines end
// in line feeds alone or in any mix of ends.
TEST(DisplayFormGolden, ParagraphsOfAStringAreTheTextsParagraphs)
{
    // Mixes the ends, with CR LF pairs, lone CRs and U+2029, with and without one at the very end.
    // U+2028 is in the list too, as a character that breaks a line but is not one of those ends.
    // The long line has 400 characters before its newline.
    const QStringList strings = {QString(), QStringLiteral("\n"), QStringLiteral("\n\n\n"), QStringLiteral("one"), QStringLiteral("one\n"),
                                 QStringLiteral("one\ntwo"), QStringLiteral("one\n\ntwo\n"), QStringLiteral("a\r\nb\rc\u2029d\n"),
                                 QStringLiteral("\r\n\r\n"), QStringLiteral("\r\r\n\n"), QStringLiteral("end\r"), QStringLiteral("\u2029"),
                                 QStringLiteral("x\u2028y\nz"), QStringLiteral("long line ").repeated(40) + QStringLiteral("\nshort\n"),
                                 goldenNote().string(), readRtfd(writeRtfd(quotesInARow())).string()};
    for (const QString &string : strings) {
        AttributedString s(string, body());
        // The same attributes over the whole string, so the characters alone decide where
        // paragraphs begin and end.
        AttributedStringText t(s);
        QList<Range> expected;
        Inkbay::TextWalk::allParagraphs(t, [&](const Range &p) { expected.append(p); });
        QList<Range> actual;
        // This walk sees just the string, while the expected ranges come from the text object.
        // Order and count have to agree too, as the lists are compared whole.
        Inkbay::TextWalk::eachParagraph(string, [&](const Range &p) { actual.append(p); });
        EXPECT_EQ(actual, expected) << string.left(40).toStdString();
    }
}
