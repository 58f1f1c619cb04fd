/*
 * Checks the rich text reader and writer against each other, against RTF of other programs and
 * against input that has to be refused. Most round trips build an AttributedString, write it, read
 * it back and compare text, runs and attributes; many then write the result once more and compare
 * bytes, which shows that the writer's output is stable. The reading tests use literal RTF or
 * fixture files and compare with spelled-out results, while the refusal tests expect a
 * RichTextError with a given code. The tests share no changing state of their own and can run in
 * any order; their sample notes come from StoredForm.
 */
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include "StoredForm.h"
#include "TableRows.h"

#include <QFile>
#include <QStringDecoder>

#include <functional>
#include <initializer_list>
#include <iterator>

#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

// The path is built from the source directory compiled in as a macro, so the tests find their
// files from any working directory. A file that can't be opened gives an empty array, not a
// failure here. A caller then fails on its own check or in readRtf, which answers empty input with
// MalformedRtf.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(QUILLNEST_SOURCE_DIR "/tests/richtext/fixtures/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Finds the range of the first occurrence of a text.
Range find(const AttributedString &s, const QString &text)
{
    const qsizetype at = s.string().indexOf(text);
    // A text that isn't found gives a default Range. Its location is still a usable index, so a
    // caller that must not go on with the wrong place has to check for this first.
    return at < 0 ? Range{} : Range{at, text.size()};
}

// Compares piece by piece rather than with one ==, so that a failure tells which run differs and
// whether its range or its attributes changed. Equal attributes cut into different runs count as a
// difference too.
void expectSame(const AttributedString &actual, const AttributedString &expected)
{
    EXPECT_EQ(actual.string(), expected.string());
    // This has to be an ASSERT: the loop indexes both run lists with one counter and would read
    // past the end of a shorter expected list. It leaves this helper only, and the calling test
    // goes on.
    ASSERT_EQ(actual.runs().size(), expected.runs().size());
    for (qsizetype i = 0; i < actual.runs().size(); ++i) {
        EXPECT_EQ(actual.runs().at(i).range, expected.runs().at(i).range) << "run " << i;
        // The run's own text goes into the message, because a failed EXPECT_TRUE on a comparison
        // prints none of the attribute values.
        EXPECT_TRUE(actual.runs().at(i).attributes == expected.runs().at(i).attributes)
            << "run " << i << " «" << actual.string().mid(actual.runs().at(i).range.location, actual.runs().at(i).range.length).toStdString() << "»";
    }
}

}  // namespace

TEST(RtfRoundTrip, StoredFormNoteComesBackEqual)
{
    // The argument false gives the note without its picture. Plain RTF leaves attachments out, so
    // the note with one could not come back equal here.
    const AttributedString note = StoredForm::note(false);
    const QByteArray rtf = writeRtf(note);
    expectSame(readRtf(rtf), note);
    // The writer is deterministic: equal values, equal bytes, also after a round trip.
    EXPECT_EQ(writeRtf(StoredForm::note(false)), rtf);
    // Comparing bytes after a round trip also catches differences that comparing values would
    // miss, such as tables that grow or change their order with each save.
    EXPECT_EQ(writeRtf(readRtf(rtf)), rtf);
    // Looks like what the other platform writes, so that its reader takes it.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\cocoartf"));
    // The font table entry carries the system font's special name with its leading dot, the name
    // that the reader maps back to Font::system.
    EXPECT_TRUE(rtf.contains("\\f0\\fnil\\fcharset0 .AppleSystemUIFont;"));
    // Components in this table count in steps of 1/100000, so c13700 stands for 0.137 and c84706
    // in the next check for an alpha of 0.84706.
    EXPECT_TRUE(rtf.contains("\\csgenericrgb\\c13700\\c29100\\c71900\\c0;"));  // the code marker, alpha 0
    EXPECT_TRUE(rtf.contains("\\cssrgb\\c0\\c0\\c0\\c84706\\cname labelColor;"));
    // Font sizes in RTF are half points, so 23 pt is written as 23 * 2 = 46.
    EXPECT_TRUE(rtf.contains("\\fs46\\b\\cf2 Heading one"));  // heading 1: 23 pt bold
    // 55357 is 0xD83D and 56832 is 0xDE00, which together make U+1F600. The space after each
    // number ends the control word and is not part of the text.
    EXPECT_TRUE(rtf.contains("\\u55357 \\u56832 "));  // the emoji as an unsigned surrogate pair
    // The quote inside the address is escaped twice. The field instruction needs a backslash
    // before it, and RTF needs that backslash doubled, so the bytes are two backslashes and a
    // quote. With one level missing the address would end at the inner quote.
    EXPECT_TRUE(rtf.contains("{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/path?q=1&r=\\\\\"x\\\\\"#frag\"}}"));
    // Lines of the file end in a bare line feed. A carriage return that belongs to the text is
    // written with control words instead.
    EXPECT_FALSE(rtf.contains('\r'));
}

TEST(RtfRoundTrip, EveryAttributeComesBackEqual)
{
    // Each variant gets a document of its own, so that a lost attribute is reported under its name
    // and can't be hidden by a neighbour that differs as well.
    for (const auto &[name, changed] : StoredForm::attributeVariants()) {
        SCOPED_TRACE(name);
        const AttributedString s = StoredForm::withChangedParagraph(changed);
        const QByteArray rtf = writeRtf(s);
        expectSame(readRtf(rtf), s);
        EXPECT_EQ(writeRtf(readRtf(rtf)), rtf);
    }
}

TEST(RtfRoundTrip, RunsWithoutAttributesAndUnusualCharacters)
{
    // The first stretch has no attributes at all and must come back that way. A reader that filled
    // in RTF's default font here would fail the comparison of the runs.
    AttributedString s(QStringLiteral("no font at all "));
    Attributes a;
    a.font = Font::system(15);
    s.append(QStringLiteral("then a font"), a);
    // Control characters, a lone surrogate, U+2028/U+2029, CR and a stray object character.
    s.append(QString::fromUtf16(u"\u0001\u001f\x7f \xd800 x\u2028y\u2029z\r\n\uFFFC"), Attributes{});
    // Two paragraph ends in a row make an empty paragraph, which has no text to carry its format
    // and so depends on the format of the paragraph end alone.
    s.append(QStringLiteral("\n\n"), a);
    expectSame(readRtf(writeRtf(s)), s);
    // The empty text still has to give a complete document, since readRtf refuses empty input with
    // an error.
    EXPECT_TRUE(readRtf(writeRtf(AttributedString())).isEmpty());
}

// Whatever the writer writes, the reader takes back whole: long formatted notes (pasted pages
// change formatting every few words), many tab stops, deep lists and a list with no marker.
TEST(RtfRoundTrip, LongAndDeepNotesComeBackWhole)
{
    // Plain and bold take turns, so no two neighbours have equal attributes and could be joined. A
    // count of 100000 therefore gives 100000 runs of three characters, 300000 characters in all.
    const auto manyRuns = [](int count) {
        AttributedString s;
        Attributes plain = StoredForm::body();
        Attributes bold = plain;
        bold.font = Font::system(15, Font::Bold);
        for (int i = 0; i < count; ++i)
            s.append(QStringLiteral("w%1 ").arg(i % 10), i % 2 ? bold : plain);
        return s;
    };
    // Puts the style under test on two paragraphs between two without it. A style that leaks
    // forwards or backwards then shows as a difference in the neighbours, not just in the styled
    // text.
    const auto withStyle = [](const std::function<void(ParagraphStyle &)> &set) {
        ParagraphStyle style;
        set(style);
        Attributes a = StoredForm::body();
        a.paragraphStyle = style;
        AttributedString s(QStringLiteral("before\n"), StoredForm::body());
        s.append(QStringLiteral("\t•\tstyled\n\t•\tagain\n"), a);
        s.append(QStringLiteral("after"), StoredForm::body());
        return s;
    };
    const struct Case {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"100,000 runs", manyRuns(100000)},
        {"300 tab stops", withStyle([](ParagraphStyle &p) {
             // The stops lie at 7, 14 and so on up to 2100 points, and each third one is
             // right-aligned. A stop that is dropped, moved or given the kind of its neighbour is
             // noticed.
             for (int i = 1; i <= 300; ++i)
                 p.tabStops.append(TabStop{i * 7.0, i % 3 ? TabStop::Kind::Left : TabStop::Kind::Right});
         })},
        {"12 list levels", withStyle([](ParagraphStyle &p) {
             // Markers take turns and the second value runs from 1 to 12, so that levels which are
             // swapped or cut off can't look alike.
             for (int i = 0; i < 12; ++i)
                 p.textLists.append(TextList{i % 2 ? QStringLiteral("{decimal}.") : QStringLiteral("{circle}"), 1 + i, false});
         })},
        {"an empty list marker", withStyle([](ParagraphStyle &p) { p.textLists = {TextList{QString(), 1, false}}; })},
        {"an empty marker under a disc", withStyle([](ParagraphStyle &p) {
             // Here the empty marker is the inner of two levels. It must stay a level of its own
             // and not vanish, which would leave the disc as the paragraph's innermost list.
             p.textLists = {TextList{QStringLiteral("{disc}"), 1, false}, TextList{QString(), 3, false}};
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Catching inside the loop turns a refusal into a failure with its description under the
        // case's name, and the remaining cases still run.
        try {
            const QByteArray rtf = writeRtf(c.text);
            expectSame(readRtf(rtf), c.text);
            EXPECT_EQ(writeRtf(readRtf(rtf)), rtf);
            // The same text goes through RTFD as well, whose reader and writer have to cope with
            // the same run counts and depths.
            expectSame(readRtfd(writeRtfd(c.text)), c.text);
        } catch (const RichTextError &error) {
            ADD_FAILURE() << error.description().toStdString();
        }
    }
}

// Formatting that costs far more memory than its bytes is refused for what it costs, with a
// clear error, however the cost is made up.
TEST(RtfReading, FormattingIsBoundedByWhatItCosts)
{
    ReadLimits small;
    // 4 << 20 is 4194304 bytes, far below what the three inputs need once read, though the inputs
    // themselves are well under that size as files.
    small.maximumMemory = 4 << 20;
    // Three ways to make memory grow faster than the file. The first switches bold on and off and
    // makes 200000 one-letter runs from 900000 bytes.
    QByteArray alternating = "{\\rtf1 ";
    QByteArray growingTabs = "{\\rtf1 ";
    QByteArray deepList = "{\\rtf1{\\*\\listtable{\\list";
    for (int i = 0; i < 100000; ++i)
        alternating += "\\b a\\b0 b";
    // No \pard stands between the paragraphs, so tab stops add up: paragraph i carries i + 1 of
    // them. Over 2000 paragraphs that is 2000 * 2001 / 2 = 2001000 stops from a few dozen
    // kilobytes of text. The same loop gives one list 2000 levels.
    for (int i = 0; i < 2000; ++i) {
        growingTabs += "\\tx" + QByteArray::number(i) + " a\\par ";
        deepList += "{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}";
    }
    deepList += "\\listid1}}";
    // Paragraph i asks for level i of that one list, each a level deeper than the one before and
    // the last at 1999, so a style that holds the levels above its own grows with i.
    for (int i = 0; i < 2000; ++i)
        deepList += "\\pard\\ls1\\ilvl" + QByteArray::number(i) + " x\\par ";
    // The closing brace is added here. The documents are complete, so the small memory limit is
    // the one reason left for an error.
    for (const QByteArray &rtf : {alternating + "}", growingTabs + "}", deepList + "}"}) {
        try {
            readRtf(rtf, small);
            ADD_FAILURE() << "read " << rtf.left(40).constData();
        } catch (const RichTextError &error) {
            // The code must be LimitExceeded. MalformedRtf would blame the file for something that
            // a larger limit accepts, as the next check shows by reading the same bytes.
            EXPECT_EQ(error.errorCode(), RichTextErrorCode::LimitExceeded);
        }
        EXPECT_NO_THROW(readRtf(rtf)) << rtf.left(40).constData();  // within the default memory
    }
}

// A list marker of any length comes back as it was written; one that costs more than the memory for
// formatting is refused, never cut.
TEST(RtfRoundTrip, ListMarkersOfAnyLengthComeBackWhole)
{
    // The {decimal}. part has 10 characters, so 117, 118 and 119 letters before it give markers of
    // 127, 128 and 129 characters. The number format stands at the end, where a cut would take it
    // away first.
    const struct Case {
        const char *name;
        QString marker;
    } cases[] = {
        {"a bullet", QStringLiteral("{disc}")},
        {"127 characters", QString(117, u'a') + QStringLiteral("{decimal}.")},
        {"128 characters", QString(118, u'b') + QStringLiteral("{decimal}.")},
        {"129 characters", QString(119, u'c') + QStringLiteral("{decimal}.")},
        {"300 characters beyond Latin-1", QString(290, QChar(0x2192)) + QStringLiteral("{decimal}.")},
        {"5000 characters", QStringLiteral("(") + QString(4990, u'd') + QStringLiteral("{lower-roman})")},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        ParagraphStyle style;
        // Two levels, the inner one with 8 characters more than the outer. Both differ in marker,
        // second value and flag, so a mix-up of the levels fails the comparison.
        style.textLists = {TextList{c.marker, 1, false}, TextList{QStringLiteral("{hyphen}") + c.marker, 3, true}};
        Attributes item = StoredForm::body();
        item.paragraphStyle = style;
        AttributedString s(QStringLiteral("before\n"), StoredForm::body());
        s.append(QStringLiteral("\t1.\titem\n"), item);
        s.append(QStringLiteral("after"), StoredForm::body());
        const QByteArray rtf = writeRtf(s);
        const AttributedString read = readRtf(rtf);
        expectSame(read, s);
        // The text before the item has 7 characters, so index 8 is the digit behind the item's
        // first tab. The ASSERT keeps the next line from looking into a missing style.
        ASSERT_TRUE(read.attributesAt(8).paragraphStyle);
        // expectSame has compared the marker already. Comparing its length once more makes a cut
        // visible as two numbers.
        EXPECT_EQ(read.attributesAt(8).paragraphStyle->textLists.constFirst().markerFormat.size(), c.marker.size());
        EXPECT_EQ(writeRtf(read), rtf);
    });
    ReadLimits small;
    // 64 << 10 is 65536 bytes. The marker below has 100009 characters, which take 200018 bytes as
    // UTF-16, so it alone goes beyond the limit.
    small.maximumMemory = 64 << 10;
    ParagraphStyle huge;
    huge.textLists = {TextList{QString(100000, u'x') + QStringLiteral("{decimal}"), 1, false}};
    Attributes item = StoredForm::body();
    item.paragraphStyle = huge;
    try {
        // The writer runs with its default limits, so the refusal has to come from the reader. An
        // error from a writer that finds the note too big has the code TooLarge and would fail the
        // check below.
        readRtf(writeRtf(AttributedString(QStringLiteral("item\n"), item)), small);
        ADD_FAILURE() << "read";
    } catch (const RichTextError &error) {
        EXPECT_EQ(error.errorCode(), RichTextErrorCode::LimitExceeded);
    }
}

TEST(RtfRoundTrip, ImportedListMarkersStayText)
{
    // A list item from elsewhere keeps its marker between tabs as real text, and the writer puts
    // it into \listtext so that list-aware readers can leave it out.
    ParagraphStyle style;
    style.textLists = {TextList{QStringLiteral("{disc}"), 1, false}};
    style.headIndent = 36;
    style.firstLineHeadIndent = 0;
    Attributes a;
    a.font = Font::system(12);
    a.paragraphStyle = style;
    // The marker is ordinary text here: tab, bullet, tab. The paragraph style names the list as
    // well, so the same marker is known twice and must neither be doubled nor dropped on reading.
    AttributedString s(QStringLiteral("\t•\tFirst\n\t•\tSecond\n"), a);
    const QByteArray rtf = writeRtf(s);
    // Both tabs belong to the \listtext group, and 8226 is the bullet U+2022. A reader that draws
    // its own markers can skip the whole group and is left with the item's text.
    EXPECT_TRUE(rtf.contains("{\\listtext\t\\u8226 \t}First")) << rtf.constData();
    // The braces of the marker format are escaped, since bare ones would open and close a group
    // within the file.
    EXPECT_TRUE(rtf.contains("{\\*\\levelmarker \\{disc\\}}"));
    expectSame(readRtf(rtf), s);
}

TEST(RtfRoundTrip, AttachmentsAreLeftOutOfPlainRtfAndNamedInRtfdText)
{
    // With the argument true the note contains one picture, which the two ways of writing below
    // treat differently.
    const AttributedString note = StoredForm::note(true);
    const QByteArray plain = writeRtf(note);
    EXPECT_FALSE(plain.contains("NeXTGraphic"));
    // Without its group the placeholder character has to go too. Left in the text, it would stand
    // for an attachment that nothing describes.
    EXPECT_FALSE(readRtf(plain).string().contains(QChar(AttachmentCharacter)));

    // The first option is what puts attachments into the text, in the form that RTFD uses.
    const QByteArray withAttachments = writeRtf(note, RtfWriteOptions{true});
    // Sizes are in twentieths of a point: a picture of 120 by 60 points gives 120 * 20 = 2400 and
    // 60 * 20 = 1200.
    EXPECT_TRUE(withAttachments.contains("{{\\NeXTGraphic quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png \\width2400 \\height1200 "));
    const AttributedString read = readRtf(withAttachments);
    const qsizetype at = read.string().indexOf(QChar(AttachmentCharacter));
    // The lookup gives -1 when the character is missing, and the test must stop before that is
    // used as an index.
    ASSERT_GE(at, 0);
    EXPECT_EQ(read.string().count(QChar(AttachmentCharacter)), 1);
    const Attributes attributes = read.attributesAt(at);
    ASSERT_TRUE(attributes.attachment);
    EXPECT_EQ(attributes.attachment->fileName, QStringLiteral("quillnest-image-6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B44.png"));
    EXPECT_EQ(attributes.attachment->bounds, QRectF(0, 0, 120, 60));
    EXPECT_TRUE(attributes.attachment->contents.isEmpty());  // plain RTF holds no file contents
}

TEST(RtfReading, AttachmentGroupsOfTheOtherPlatform)
{
    // Four ways to write an attachment: a group followed by the raw byte 0xAC, the same with extra
    // control words, the byte written as a hex escape, and no byte at all. That byte is a
    // placeholder and must not appear as a character of the text. A backslash before a line feed
    // ends a paragraph.
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf1265\\cocoasubrtf190\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                           "\\pard\\f0\\fs24 Before\\\n"
                           "{{\\NeXTGraphic Pasted Graphic 3.tiff \\width15640 \\height14240\n}\xac}\\\n"
                           "{{\\NeXTGraphic 1__#$!@%!#__Pasted Graphic.png \\width2400 \\height1200 \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n}\xac}"
                           "{{\\NeXTGraphic caf\\'c3\\'a9 ../../etc/passwd}\\'ac}"
                           "{{\\NeXTGraphic \\uc0\\u8203 }}After}";
    const AttributedString s = readRtf(rtf);
    // Each group leaves exactly one object character. They stand at index 7 and, side by side, at
    // 9, 10 and 11.
    EXPECT_EQ(s.string(), QString::fromUtf16(u"Before\n\uFFFC\n\uFFFC\uFFFC\uFFFCAfter"));
    QStringList names;
    // Collecting names run by run also shows that the three neighbouring attachments stay separate
    // runs; joined ones would give fewer names.
    for (const auto &run : s.runs()) {
        if (run.attributes->attachment)
            names << run.attributes->attachment->fileName;
    }
    // Of the third name just the last path component is kept, so a stored name can't point into
    // another directory. The fourth consists of the invisible character U+200B, which leaves
    // nothing to show, and gets the name Attachment instead.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Pasted Graphic 3.tiff"), QStringLiteral("1__#$!@%!#__Pasted Graphic.png"),
                                  QStringLiteral("passwd"), QStringLiteral("Attachment")}));
    // 15640 / 20 = 782 and 14240 / 20 = 712. The index 7 is the first attachment, right after the
    // six letters and the paragraph end.
    EXPECT_EQ(s.attributesAt(7).attachment->bounds, QRectF(0, 0, 782, 712));
}

TEST(RtfReading, FixtureWithListsLinksAndTabStops)
{
    const QByteArray rtf = fixture("macai-credits-cocoartf2867.rtf");
    // Stops here when the fixture can't be read, which is clearer than the parse error that empty
    // input would give.
    ASSERT_FALSE(rtf.isEmpty());
    const AttributedString s = readRtf(rtf);
    EXPECT_TRUE(s.string().startsWith(QStringLiteral("Project homepage: https://macai.chat\n\nThird-party dependencies:\n\t▪\tAttributedText\n")))
        << s.string().left(120).toStdString();
    const Range homepage = find(s, QStringLiteral("https://macai.chat"));
    EXPECT_EQ(s.attributesAt(homepage.location).link, QStringLiteral("https://macai.chat"));
    // The link has to cover exactly the address: one character more or less on either side changes
    // this range.
    EXPECT_EQ(s.effectiveRange(AttributeKey::Link, homepage.location), homepage);
    EXPECT_EQ(s.attributesAt(homepage.location).underlineStyle, LineStyle::Single);
    EXPECT_FALSE(s.attributesAt(0).link);
    const Attributes body = s.attributesAt(0);
    ASSERT_TRUE(body.font);
    EXPECT_EQ(body.font->family, QStringLiteral("Helvetica"));
    EXPECT_EQ(body.font->pointSize, 12);
    EXPECT_EQ(body.foregroundColor, Color::srgb(0, 0, 0));
    ASSERT_TRUE(body.paragraphStyle);
    EXPECT_EQ(body.paragraphStyle->tabStops.size(), 12);
    EXPECT_EQ(body.paragraphStyle->defaultTabInterval, 1);

    const Range item = find(s, QStringLiteral("\t▪\tAttributedText"));
    // An item starts with tab, marker, tab. So + 1 is the marker itself and + 3 below is the first
    // letter of the item's text, which may have another font and the link.
    const Attributes marker = s.attributesAt(item.location + 1);
    EXPECT_EQ(marker.font.value().family, QStringLiteral("LucidaGrande"));  // the marker switches font
    const Attributes itemAttributes = s.attributesAt(item.location + 3);
    EXPECT_EQ(itemAttributes.link, QStringLiteral("https://github.com/gonzalezreal/AttributedText"));
    ASSERT_TRUE(itemAttributes.paragraphStyle);
    EXPECT_EQ(itemAttributes.paragraphStyle->textLists, (QList<TextList>{TextList{QStringLiteral("{square}"), 1, false}}));
    // Indents are stored in twentieths of a point, so 637 gives 31.85. Writing the division out
    // yields the same double that dividing the stored number by 20 does, and the comparison can be
    // exact.
    EXPECT_EQ(itemAttributes.paragraphStyle->headIndent, 637 / 20.0);
    EXPECT_EQ(itemAttributes.paragraphStyle->firstLineHeadIndent, 0);
}

TEST(RtfReading, FixtureWithNamedColourFontFacesAndCodePage)
{
    const AttributedString s = readRtf(fixture("vienna-credits-cocoartf2761.rtf"));
    const Range team = find(s, QStringLiteral("Vienna development team"));
    // find gives an empty range when the text is missing, and the checks below would then look at
    // the start of the document and compare the wrong run.
    ASSERT_FALSE(team.isEmpty());
    const Attributes bold = s.attributesAt(team.location);
    // The family is expected without a face suffix, and the weight in a field of its own. The
    // regular text at index 0 has the same family and differs in weight alone.
    EXPECT_EQ(bold.font, (Font{QStringLiteral("Helvetica"), 11, Font::Bold, false}));
    // A named colour keeps its name together with plain components, so it can follow the theme and
    // still has a value where the name isn't known. Comparing with a plain black would fail.
    EXPECT_EQ(bold.foregroundColor, Color::named(QStringLiteral("textColor"), 0, 0, 0));
    EXPECT_EQ(s.attributesAt(0).font, (Font{QStringLiteral("Helvetica"), 11, Font::Regular, false}));
    // Letters beyond ASCII show whether bytes and escapes were decoded with the right character
    // set; a wrong one would still give text, but with other letters.
    EXPECT_TRUE(s.string().contains(QStringLiteral("\t•\tMichael Ströck\n")));
    EXPECT_TRUE(s.string().contains(QStringLiteral("Boris Dušek")));
    const Range link = find(s, QStringLiteral("Dave Gand"));
    EXPECT_EQ(s.attributesAt(link.location).link, QStringLiteral("https://fontawesome.io"));
}

TEST(RtfReading, OlderFixtureWithThreeLists)
{
    const AttributedString s = readRtf(fixture("vienna-credits-cocoartf1504.rtf"));
    ASSERT_FALSE(s.isEmpty());
    QSet<QString> formats;
    int items = 0;
    // Counts list items by the line feeds inside runs that have a list. An item cut into several
    // runs by links or fonts still counts once, as just one of its runs contains the paragraph
    // end.
    for (const auto &run : s.runs()) {
        if (run.attributes->paragraphStyle && !run.attributes->paragraphStyle->textLists.isEmpty()) {
            // The last entry of textLists is the innermost level, the one whose marker the
            // paragraph shows.
            formats.insert(run.attributes->paragraphStyle->textLists.constLast().markerFormat);
            items += int(s.string().mid(run.range.location, run.range.length).count(u'\n'));
        }
    }
    EXPECT_TRUE(formats.contains(QStringLiteral("{disc}")));
    EXPECT_TRUE(formats.contains(QStringLiteral("{decimal}.")));
    // A lower bound, not an exact count: the point is that the lists were recognised at all, and
    // the checks around it look at their kinds and markers.
    EXPECT_GE(items, 8);
    EXPECT_TRUE(s.string().contains(QStringLiteral("\n\t1.\t"))) << s.string().left(400).toStdString();
    EXPECT_TRUE(s.string().contains(QStringLiteral("\n\t•\t")));
}

TEST(RtfReading, SystemFontNamesMapToTheSystemFont)
{
    // The name gives family, weight and slant, and \b and \i must not override what it says more
    // exactly: a Semibold face with \b stays Semibold. In the variable font's name wght1770000
    // gives the weight 177, while the size comes from \fs and not from opsz. A suffix that isn't a
    // known face, as in TimesNewRomanPSMT, stays part of the family.
    struct Case { const char *name; const char *words; Font expected; } cases[] = {
        {".AppleSystemUIFont", "", Font::system(12)},
        {".AppleSystemUIFont", "\\b", Font::system(12, Font::Bold)},
        {".SFNS-Semibold", "\\b", Font::system(12, Font::Semibold)},
        {".SFNS-RegularItalic", "", Font::system(12, Font::Regular, true)},
        {".SFNS-Regular_wdth_opsz110000_GRAD_wght1770000", "", Font::system(12, 177)},
        {".AppleSystemUIFontMonospaced-Regular", "\\i", Font::systemMonospaced(12, Font::Regular, true)},
        {"Helvetica", "", Font{QStringLiteral("Helvetica"), 12, Font::Regular, false}},
        {"Helvetica-BoldOblique", "\\b\\i", Font{QStringLiteral("Helvetica"), 12, Font::Bold, true}},
        {"Menlo-Regular", "", Font{QStringLiteral("Menlo"), 12, Font::Regular, false}},
        {"TimesNewRomanPSMT", "", Font{QStringLiteral("TimesNewRomanPSMT"), 12, Font::Regular, false}},
    };
    for (const Case &c : cases) {
        // \fs24 is 12 points. The space before x ends the last control word, whether that is \fs24
        // or one from the row, and doesn't become text.
        const QByteArray rtf = QByteArray("{\\rtf1\\ansi{\\fonttbl\\f0\\fnil\\fcharset0 ") + c.name + ";}\\f0\\fs24" + c.words + " x}";
        const AttributedString s = readRtf(rtf);
        EXPECT_EQ(s.attributesAt(0).font, c.expected) << c.name;
    }
}

TEST(RtfReading, GenericRtfFromOtherPrograms)
{
    // What word processors on Linux write: \plain, code pages, highlights, tables, hidden
    // destinations, pictures as binary data, old-style paragraph numbering.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1{\\fonttbl{\\f0\\froman\\fprq2\\fcharset204 Liberation Serif{\\*\\falt Times New Roman};}"
        "{\\f1\\fswiss\\fcharset0 Arial;}}"
        "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue0;}"
        "{\\stylesheet{\\s0 Normal;}}{\\info{\\author Someone}{\\creatim\\yr2024}}{\\*\\generator LibreOffice}"
        "\\pard\\plain \\s0\\ql\\f0\\fs24 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 {\\highlight2 marked}\\line next\\par"
        "\\trowd\\cellx1000\\cellx2000 \\pard\\intbl A\\cell B\\cell\\row"
        "\\pard\\plain {\\*\\bkmkstart x}{\\pict\\pngblip\\picw1\\pich1 89504e47}{\\*\\shppict{\\pict\\bin4 }}}{}}after \\u8364?"
        "{\\object\\objdata\\bin3 {}}x}"
        "\\tab\\emdash\\~\\_ end{\\v  hidden}\\par}";
    // The binary data contains braces on purpose: the four bytes after \bin4 are three closing
    // braces and an opening one. A reader that parsed them instead of skipping by count would lose
    // its place in the groups, and the text after the picture would be missing or wrong.
    const AttributedString s = readRtf(rtf);
    EXPECT_EQ(s.string(), QString::fromUtf16(u"Привет marked\u2028next\nA\tB\t\nafter €\t\u2014\u00a0\u2011 end\n"));
    const Range marked = find(s, QStringLiteral("marked"));
    // Colour numbers count from the empty entry at the front of the table, which is 0. Number 2 is
    // therefore the third entry, with red and green 255 and blue 0, read as 1, 1, 0.
    EXPECT_EQ(s.attributesAt(marked.location).backgroundColor, Color::srgb(1, 1, 0));
    EXPECT_FALSE(s.attributesAt(0).backgroundColor);
    // The alternative font name is a group nested inside the entry and must not end up in the
    // family name.
    EXPECT_EQ(s.attributesAt(0).font.value().family, QStringLiteral("Liberation Serif"));
    // \ql asks for left alignment, which is kept apart from Natural, the alignment that follows
    // the direction of the text.
    EXPECT_EQ(s.attributesAt(0).paragraphStyle->alignment, TextAlignment::Left);
    const Range after = find(s, QStringLiteral("after"));
    EXPECT_FALSE(s.attributesAt(after.location).font);  // \plain without \f or \fs
}

// A note of the program's own holds ASCII bytes only (its other characters are \u escapes): reading it
// opens no code-page converter, whose tables would otherwise stay in memory from the first card drawn.
// Bytes beyond ASCII still go through the code page they are written in.
TEST(RtfReading, OnlyBytesBeyondAsciiOpenACodePageConverter)
{
    struct Row {
        const char *name;
        QByteArray rtf;
        QString expected;
        // Whether reading the row has to open a converter. The expected text alone couldn't tell,
        // since ASCII reads the same with or without one.
        bool opensConverter;
    };
    const auto own = [](const AttributedString &note) { return writeRtf(note); };
    Attributes code;
    code.font = Font::systemMonospaced(13);
    // Accents, four scripts and emoji, so that any character the writer put out as a raw byte
    // instead of an escape would make the reader open a converter.
    AttributedString accented(QStringLiteral("Café crème — Zürich, Łódź 会議 北京 회의 🚀 ✅\n"), Attributes{});
    accented.append(QStringLiteral("let total = 1\n"), code);
    const std::initializer_list<Row> rows = {
        {"the stored-form note", own(StoredForm::note(false)), StoredForm::note(false).string(), false},
        {"accented, CJK and emoji text with code", own(accented), accented.string(), false},
        {"a font table of another program", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica-Bold;}\\f0 plain}",
         QStringLiteral("plain"), false},
        {"escaped ASCII bytes", "{\\rtf1\\ansi\\ansicpg1251 a\\'41\\'7e}", QStringLiteral("aA~"), false},
        {"Western bytes", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", QStringLiteral("café"), true},
        {"Cyrillic bytes", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QStringLiteral("При"), true},
        {"a font name in Shift_JIS", "{\\rtf1\\ansi\\ansicpg932{\\fonttbl\\f0\\fnil\\fcharset128 \\'82\\'a0;}\\f0 x}",
         QStringLiteral("x"), true},
    };
    forEachRow(rows, [](const Row &row) {
        SCOPED_TRACE(row.name);
        // Compares the counter before and after this one read. Its absolute value depends on what
        // other tests in the same process have read.
        const int before = codePageConvertersOpened();
        EXPECT_EQ(readRtf(row.rtf).string(), row.expected);
        EXPECT_EQ(codePageConvertersOpened() > before, row.opensConverter);
    });
}

// ASCII is read without a converter: every code page the reader names reads every ASCII byte as that
// character, as its converter does.
TEST(RtfReading, AsciiBytesReadAsEveryCodePageReadsThem)
{
    // The two arrays belong together by index, 19 entries each: the number is what the file names
    // and the string is what Qt calls the same code page. The loop takes its length from the
    // first, so a new code page needs an entry in both at the same place.
    const int codePages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 10000, 437, 850, 852, 866};
    const char *const names[] = {"windows-874", "Shift_JIS", "GBK", "EUC-KR", "Big5", "windows-1250", "windows-1251",
                                 "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
                                 "windows-1258", "macintosh", "IBM437", "IBM850", "IBM852", "IBM866"};
    QByteArray ascii;
    // The 95 printable characters from the space, 0x20, to the tilde, 0x7e. Control characters are
    // left out because several of them have a meaning of their own in RTF.
    for (int b = 0x20; b < 0x7f; ++b)
        ascii += char(b);
    QByteArray escaped;
    // Escaping each byte lets braces and the backslash pass as text and sends the bytes down the
    // path that depends on the code page. The letter A becomes \'41. The cast avoids a negative
    // number where char is signed.
    for (char b : ascii)
        escaped += QByteArray("\\'") + QByteArray::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0');
    for (size_t i = 0; i < std::size(codePages); ++i) {
        SCOPED_TRACE(names[i]);
        QStringDecoder converter(names[i], QStringDecoder::Flag::Stateless);
        // A Qt build that doesn't know the name gives an invalid decoder, whose output would say
        // nothing about the reader.
        ASSERT_TRUE(converter.isValid());
        const QString expected = converter.decode(ascii);
        // Tests the assumption itself: the real converter must agree that these bytes are plain
        // ASCII. Together with the check below, this is what allows the reader to skip the
        // converter.
        EXPECT_EQ(expected, QString::fromLatin1(ascii));
        // The space after the number ends \ansicpg. Without it the first escape would still end
        // the word, but the digits and the text would be hard to tell apart.
        const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(codePages[i]) + " " + escaped + "}";
        EXPECT_EQ(readRtf(rtf).string(), expected);
    }
}

TEST(RtfReading, RejectsBadInputWithErrors)
{
    // Most rows end before the document group is closed, or announce more binary data than there
    // is. The length of \bin is checked in a skipped group as well, where the data isn't wanted
    // but its size still decides where the group ends. The 100000 open braces must meet a depth
    // limit before they use up the stack.
    struct Case { const char *name; QByteArray rtf; RichTextErrorCode code; } cases[] = {
        {"not rtf", "hello", RichTextErrorCode::MalformedRtf},
        {"empty", "", RichTextErrorCode::MalformedRtf},
        {"truncated", "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 text", RichTextErrorCode::MalformedRtf},
        {"truncated control word", "{\\rtf1 abc\\", RichTextErrorCode::MalformedRtf},
        {"truncated hex", "{\\rtf1 abc\\'4", RichTextErrorCode::MalformedRtf},
        {"bin past end", "{\\rtf1 \\bin999999 abc}", RichTextErrorCode::MalformedRtf},
        {"negative bin", "{\\rtf1 \\bin-5 abc}", RichTextErrorCode::MalformedRtf},
        {"bin past end in skipped group", "{\\rtf1 {\\*\\x \\bin999 }}", RichTextErrorCode::MalformedRtf},
        {"deep nesting", "{\\rtf1 " + QByteArray(100000, '{'), RichTextErrorCode::LimitExceeded},
    };
    for (const Case &c : cases) {
        try {
            readRtf(c.rtf);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RichTextError &error) {
            EXPECT_EQ(error.errorCode(), c.code) << c.name;
            // Callers tell errors apart by domain and code and show the description, so all three
            // have to be filled in.
            EXPECT_EQ(error.domain(), QStringLiteral("RichText"));
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
    ReadLimits small;
    small.maximumTextLength = 10;
    EXPECT_THROW(readRtf("{\\rtf1 " + QByteArray(100, 'x') + "}", small), RichTextError);
    // Starts again from the defaults. With the text limit of the previous check still in place, an
    // error would not show which limit caused it.
    small = ReadLimits{};
    small.maximumEntries = 5;
    EXPECT_THROW(readRtf("{\\rtf1{\\colortbl;;;;;;;;;;}x}", small), RichTextError);
    // Text after the document group and odd but harmless input are not errors.
    EXPECT_EQ(readRtf("{\\rtf1 ok}\0garbage}}").string(), QStringLiteral("ok"));
    // Out-of-range references are ignored; a negative \u is the unsigned unit; its fallback is skipped.
    EXPECT_EQ(readRtf("{\\rtf1 \\cf99\\f42\\ls7\\ilvl3 \\u-4000 xy}").string(), QString::fromUtf16(u"\uF060y"));
}

TEST(RtfReading, WhatWasReadWritesBackUnchanged)
{
    // Over-long names and links are cut when read; what is left must survive writing and reading.
    const QByteArray longName = QByteArray(1500, 'a') + "\\{b\\}\\'e9 " + QByteArray(1500, 'c');
    const QByteArray inputs[] = {
        "{\\rtf1{\\fonttbl\\f0\\fnil " + longName + ";}\\f0 x}",
        "{\\rtf1{\\fonttbl\\f0\\fnil  Spaced-Bold ;}\\f0 x}",
        "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"" + QByteArray(100000, 'q') + "\\\\\"\"}}{\\fldrslt x}}}",
        "{\\rtf1{{\\NeXTGraphic " + QByteArray(300, 'n') + "  " + QByteArray(250, 'm') + ".png \\width20\n}\xac}}",
        "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"a\xf0\x9f\x98\x80\\'e9\"}}{\\fldrslt x}}}",
        "{\\rtf1{\\colortbl;;\\red1\\green2\\blue3;}{\\*\\expandedcolortbl;;\\cssrgb\\c0\\c1\\c0\\cname lab\xe9l\\'e9Color;}\\cf2 x}",
        "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc2{\\leveltext\\'05" + QByteArray(60, 'p') + "\\'00" + QByteArray(60, 's')
            + ";}}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 x}",
        // Indents and spacing at the ends of what the words hold.
        "{\\rtf1\\pard\\li2000000000\\fi2000000000 x\\par\\pard\\li-2000000000\\fi2000000000 y\\par\\pard\\li2000000000\\fi-9999999999 z}",
        "{\\rtf1{\\fonttbl\\f0 A;}\\f0\\expnd2000000000 x\\expnd-2000000000 y\\dn0 z\\up0 w}",
        // 8-bit colours only; a CR paragraph followed by one that starts with a line feed.
        "{\\rtf1{\\colortbl;\\red134\\green44\\blue159;}\\cf1 x}",
        "{\\rtf1\\pard\\qc a\\inkbayparend1\\par\\pard\\qr \\par b\\u13 \\pard\\qj\\u10 c}",
        // An attachment word in the document group itself.
        "{\\rtf1\\pard\\qc x\\NeXTGraphic a.png \\width20\n}",
    };
    // The input is not what the result is compared with, since reading may cut or round it. The
    // comparison starts from what the first read produced, and from there nothing may change any
    // more. In the indent row \li and \fi add up to 4000000000, more than a signed 32-bit number
    // holds, so the sum must be bounded in a way that writing can repeat.
    for (const QByteArray &input : inputs) {
        const AttributedString read = readRtf(input);
        // Attachments are switched on, because the rows with \NeXTGraphic would lose their object
        // character in plain RTF and could not compare equal.
        EXPECT_EQ(readRtf(writeRtf(read, RtfWriteOptions{true})), read) << input.left(60).constData();
    }
}

namespace {

ParagraphStyle styleWith(TextAlignment alignment, double indent)
{
    ParagraphStyle style;
    style.alignment = alignment;
    // With both indents equal the first line starts where the others do, so the whole paragraph
    // moves in, as in a quote.
    style.headIndent = style.firstLineHeadIndent = indent;
    return style;
}

// Turns the exception into a value for use in one expectation. Input that reads without an error
// gives 0, which then shows up as a mismatch with the expected code; exceptions of other types
// pass through to the test framework.
RichTextErrorCode readError(const QByteArray &rtf)
{
    try {
        readRtf(rtf);
    } catch (const RichTextError &error) {
        return error.errorCode();
    }
    return RichTextErrorCode(0);
}

}  // namespace

TEST(RtfRoundTrip, LastParagraphWithoutLineFeedKeepsItsStyle)
{
    ParagraphStyle listItem;
    listItem.textLists = {TextList{QStringLiteral("{disc}"), 1, false}};
    listItem.headIndent = 36;
    // The lambdas run on the spot and give finished attributes. The cases cover alignment, a list
    // and a plain indent, three kinds of style that a paragraph can lose when no line feed carries
    // them.
    const struct Case {
        const char *name;
        Attributes last;
    } cases[] = {
        {"heading", [] { Attributes a = StoredForm::heading(23); a.paragraphStyle = styleWith(TextAlignment::Center, 0); return a; }()},
        {"list item", [&] { Attributes a = StoredForm::body(); a.paragraphStyle = listItem; return a; }()},
        {"quote", [] { Attributes a = StoredForm::body(); a.paragraphStyle = styleWith(TextAlignment::Natural, 24); return a; }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString s(QStringLiteral("first\n"), StoredForm::body());
        s.append(QStringLiteral("\t•\tlast paragraph"), c.last);
        const QByteArray rtf = writeRtf(s);
        expectSame(readRtf(rtf), s);
        // Reopening again and again changes nothing.
        EXPECT_EQ(writeRtf(readRtf(writeRtf(readRtf(rtf)))), rtf);
    }
    // Other programs end the document without \par too.
    const AttributedString read = readRtf("{\\rtf1\\ansi \\pard\\qc\\li720 centred}");
    ASSERT_TRUE(read.attributesAt(0).paragraphStyle);
    EXPECT_EQ(read.attributesAt(0).paragraphStyle->alignment, TextAlignment::Center);
    // \li720 is 720 / 20 = 36 points. The style was set before the text and no paragraph end
    // follows, so the reader has to apply it when the group closes.
    EXPECT_EQ(read.attributesAt(0).paragraphStyle->headIndent, 36);
}

TEST(RtfRoundTrip, EveryParagraphEndKeepsTheStyleOfItsParagraph)
{
    // A paragraph end other than a line feed is written as an ordinary one with a private control
    // word or an escaped CR before it. Programs that don't know the word still see a paragraph end
    // there, and this reader restores the original character.
    const struct Case {
        const char16_t *end;
        const char *written;  // how the end of the first paragraph is written
    } cases[] = {
        {u"\n", "one\\\n"},
        {u"\r", "one\\inkbayparend1\\\n"},
        {u"\r\n", "one\\u13 \\\n"},
        {u"\u2029", "one\\inkbayparend3\\\n"},
    };
    for (const Case &c : cases) {
        const QString end = QString::fromUtf16(c.end);
        SCOPED_TRACE(end.size() == 1 ? std::to_string(end.at(0).unicode()) : std::string("CR LF"));
        AttributedString s;
        Attributes a = StoredForm::body();
        a.paragraphStyle = styleWith(TextAlignment::Center, 0);
        // Three paragraphs with three different settings, centred, right with an indent, and none.
        // A style that moves by one paragraph can't go unnoticed.
        s.append(QStringLiteral("one") + end, a);
        a.paragraphStyle = styleWith(TextAlignment::Right, 10);
        s.append(QStringLiteral("two") + end, a);
        a.paragraphStyle.reset();
        s.append(QStringLiteral("three") + end, a);
        const QByteArray rtf = writeRtf(s);
        EXPECT_TRUE(rtf.contains(c.written)) << rtf.constData();
        expectSame(readRtf(rtf), s);
        // CR LF counts as a single paragraph end: the first paragraph has 3 + 2 = 5 characters
        // with it and 4 with the others.
        EXPECT_EQ(s.paragraphRange(Range{0, 0}), (Range{0, 3 + end.size()}));
    }
    // A CR and the LF after it in different formats.
    AttributedString split(QStringLiteral("a\r"), StoredForm::body());
    // The run boundary falls between the two characters of one paragraph end. Joining them on
    // writing or reading would lose the boundary or one of the formats.
    split.append(QStringLiteral("\nb"), StoredForm::heading(17));
    expectSame(readRtf(writeRtf(split)), split);
}

TEST(RtfRoundTrip, ValuesThatOnceChangedQuietlyComeBackOrAreRefused)
{
    ParagraphStyle list;
    list.textLists = {TextList{QStringLiteral("{disc}"), 1, false}};
    // Several rows keep a set value apart from a missing one: an offset of 0 and an empty link are
    // present, not absent. The font rows use names that collide with the file's syntax or with
    // face names: a semicolon ends a font table entry, and Family-Light must not come back as a
    // light font of the family Family.
    const struct Case {
        const char *name;
        std::function<void(Attributes &)> set;
    } cases[] = {
        {"baseline offset 0", [](Attributes &a) { a.baselineOffset = 0.0; }},
        {"link of 9000 characters", [](Attributes &a) { a.link = QStringLiteral("https://example.org/") + QString(9000, u'x'); }},
        {"empty link", [](Attributes &a) { a.link = QString(); }},
        {"semicolon in a font name", [](Attributes &a) { a.font = Font{QStringLiteral("Odd;Name"), 12, Font::Regular, false}; }},
        {"family named like a face", [](Attributes &a) { a.font = Font{QStringLiteral("Family-Light"), 12, Font::Regular, false}; }},
        {"italic family name, upright", [](Attributes &a) { a.font = Font{QStringLiteral("Serif-BoldItalic"), 12, Font::Light, false}; }},
        {"system face name as a family", [](Attributes &a) { a.font = Font{QStringLiteral(".SFNS-Bold"), 12, Font::Regular, false}; }},
        {"list marker inside a link", [&](Attributes &a) { a.link = QStringLiteral("https://example.org"); a.paragraphStyle = list; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Attributes a = StoredForm::body();
        c.set(a);
        AttributedString s(QStringLiteral("before\n"), StoredForm::body());
        s.append(QStringLiteral("\t•\tchanged\n"), a);
        s.append(QStringLiteral("after"), StoredForm::body());
        const QByteArray rtf = writeRtf(s);
        expectSame(readRtf(rtf), s);
        EXPECT_EQ(writeRtf(readRtf(rtf)), rtf);
    }
    // Two families that are written with one name keep their own font table entries.
    Attributes system, named;
    // A writer that looked up font table entries by the written name would give both runs one
    // entry, and one of them would come back as the other.
    system.font = Font::systemMonospaced(12);
    named.font = Font{QStringLiteral(".AppleSystemUIFontMonospaced-Regular"), 12, Font::Regular, false};
    AttributedString both(QStringLiteral("system "), system);
    both.append(QStringLiteral("named"), named);
    expectSame(readRtf(writeRtf(both)), both);

    // Values with no meaning are refused with a clear error instead of written as something else.
    const std::pair<const char *, std::function<void(Attributes &)>> refused[] = {
        {"NaN colour component", [](Attributes &a) { a.foregroundColor = Color::srgb(std::nan(""), 0, 0); }},
        {"NaN alpha of a grey", [](Attributes &a) { a.backgroundColor = Color::gray(0.5, std::nan("")); }},
        {"infinite kern", [](Attributes &a) { a.kern = std::numeric_limits<double>::infinity(); }},
        {"NaN font size", [](Attributes &a) { a.font->pointSize = std::nan(""); }},
    };
    for (const auto &[name, set] : refused) {
        SCOPED_TRACE(name);
        // The base attributes need a font, since the row for the font size changes it in place
        // through the optional.
        Attributes a = StoredForm::body();
        set(a);
        try {
            // Just the writer runs here. The value must be stopped before it gets into a file,
            // where a number can't express it.
            writeRtf(AttributedString(QStringLiteral("x"), a));
            ADD_FAILURE() << "written";
        } catch (const RichTextError &error) {
            EXPECT_EQ(error.errorCode(), RichTextErrorCode::InvalidValue);
            EXPECT_TRUE(error.description().contains(QStringLiteral("not"))) << error.description().toStdString();
        }
    }
}

TEST(RtfReading, ErrorsInsteadOfInventedCharacters)
{
    const struct Case {
        const char *name;
        QByteArray rtf;
        RichTextErrorCode code;
    } errors[] = {
        {"bad hex digits", "{\\rtf1 a\\'zzb}", RichTextErrorCode::MalformedRtf},
        {"hex escape eating a brace", "{\\rtf1 a\\'4}", RichTextErrorCode::MalformedRtf},
        {"\\u beyond 16 bits", "{\\rtf1 a\\u70000 b}", RichTextErrorCode::MalformedRtf},
        {"\\u below -32768", "{\\rtf1 a\\u-40000 b}", RichTextErrorCode::MalformedRtf},
    };
    for (const Case &c : errors)
        EXPECT_EQ(readError(c.rtf), c.code) << c.name;
    // Lenient where other programs write it, but nothing made up.
    const struct Lenient {
        const char *name;
        QByteArray rtf;
        // The expected text as UTF-16, where -10179 and 55357 are the same unit, 65536 - 10179 =
        // 55357. The byte in the unknown code page becomes U+FFFD, which shows that something was
        // there without guessing a letter.
        const char16_t *text;
    } lenient[] = {
        {"trailing bytes", "{\\rtf1 ok}\r\n\0junk", u"ok"},
        {"unknown code page", "{\\rtf1\\ansi\\ansicpg99999 caf\\'e9}", u"caf\uFFFD"},
        {"signed and unsigned \\u", "{\\rtf1\\uc0 \\u-10179 \\u56832 \\u55357 \\u56832 }", u"😀😀"},
        {"largest \\u", "{\\rtf1\\uc0 \\u65535 \\u-32768 }", u"\uFFFF\u8000"},
    };
    for (const Lenient &c : lenient)
        EXPECT_EQ(readRtf(c.rtf).string(), QString::fromUtf16(c.text)) << c.name;
}

TEST(RtfReading, BulletsAndOutlinesOfWordProcessors)
{
    // Lists as LibreOffice writes them from .docx: Symbol bullets as \u61623 in the marker
    // (often without naming the font) or as \'b7 in a \fcharset2 font; outline numbering of
    // headings as a level without a marker.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\froman\\fcharset2 Symbol;}}"
        "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}\\f1}\\listid1}"
        "{\\list\\listtemplateid2{\\listlevel\\levelnfc255{\\leveltext\\'00;}{\\levelnumbers;}}\\listid2}}"
        "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2\\listoverridecount0\\ls2}}"
        "\\pard\\plain Intro\\par"
        // (LibreOffice's marker starts with a space: the second one after \plain.)
        "\\pard\\plain{\\listtext\\pard\\plain  \\u61623\\'3f\\tab}\\ilvl0\\ls1 \\li360\\fi-360 First\\par"
        "\\pard\\plain{\\listtext\\pard\\plain \\f1 \\'b7\\tab}\\ilvl0\\ls1 \\li360\\fi-360 Second\\par"
        "\\pard\\plain\\ls2\\ilvl0\\outlinelevel0\\b Heading\\par"
        "\\pard\\plain Not a bullet: \\u61623\\'3f\\par}";
    const AttributedString s = readRtf(rtf);
    // 61623 is 0xF0B7, the bullet's place in the Symbol font, and -3913 is the same unit written
    // as a signed number. Inside \listtext it turns into a real bullet. In ordinary text without
    // that font it stays U+F0B7, because there nothing says that a bullet was meant.
    EXPECT_EQ(s.string(), QString::fromUtf16(u"Intro\n •\tFirst\n•\tSecond\nHeading\nNot a bullet: \uF0B7\n"));
    const qsizetype first = s.string().indexOf(QStringLiteral("First"));
    ASSERT_TRUE(s.attributesAt(first).paragraphStyle);
    // The marker comes from the list table, where the level's text is the Symbol bullet, and is
    // read as the format {disc}.
    EXPECT_EQ(s.attributesAt(first).paragraphStyle->textLists, (QList<TextList>{TextList{QStringLiteral("{disc}"), 1, false}}));
    const qsizetype heading = s.string().indexOf(QStringLiteral("Heading"));
    ASSERT_TRUE(s.attributesAt(heading).paragraphStyle);
    // The level of the second list has number format 255 and an empty marker. The heading refers
    // to it but must not become a list item.
    EXPECT_TRUE(s.attributesAt(heading).paragraphStyle->textLists.isEmpty());
}

TEST(RtfWriting, ListsAreMarkedOnceForProgramsThatDrawTheirOwnMarkers)
{
    ParagraphStyle numbered;
    numbered.textLists = {TextList{QStringLiteral("{decimal}."), 1, false}};
    Attributes item = StoredForm::body();
    item.paragraphStyle = numbered;
    AttributedString s;
    // Five paragraphs share one style, yet are written in two lists and in two ways. Another
    // program would number the items itself, so a list word it understands is used just where its
    // number agrees with the text.
    s.append(QStringLiteral("\t1.\tOne\n\t2.\tTwo\n"), item);
    s.append(QStringLiteral("Between\n"), StoredForm::body());
    s.append(QStringLiteral("\t1.\tAgain\n"), item);
    s.append(QStringLiteral("1. typed marker\n"), item);  // no tabs: not the marker others draw
    s.append(QStringLiteral("\t7.\tWrong number\n"), item);
    const QByteArray rtf = writeRtf(s);
    // Separate runs of items are separate lists, numbered from their own start.
    EXPECT_TRUE(rtf.contains("\\ls1\\ilvl0\n\\f0\\fs30\\cf2{\\listtext\t1.\t}One")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\ls2\\ilvl0\n{\\listtext\t1.\t}Again")) << rtf.constData();
    // Items whose text would not match the drawn marker are list items only for us.
    EXPECT_TRUE(rtf.contains("\\inkbayls2\\inkbayilvl0\n1. typed marker")) << rtf.constData();
    // Nothing but the paragraph end stands between these two, so the private list words from the
    // paragraph before still hold. The text 7. is no number that the list would reach here, and it
    // stays plain text outside \listtext.
    EXPECT_TRUE(rtf.contains("1. typed marker\\\n\t7.\tWrong number")) << rtf.constData();
    // One list for the items before the text between, one for those after it. The private words
    // refer to the second and add no entry.
    EXPECT_EQ(rtf.count("{\\listoverride\\listid"), 2);
    expectSame(readRtf(rtf), s);
}

// A field's instruction holds for all of its results: results in a row are one link, an instruction
// after the first result changes nothing, and a field after it reads its own. A note that stores a long
// address once for every stretch of text it covers is read; a file that names it once and has it
// stored thousands of times over is refused.
TEST(RtfReading, AFieldsInstructionHoldsForAllOfItsResults)
{
    const QString address = QStringLiteral("https://example.org/a");
    const AttributedString read = readRtf("{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a\"}}{\\fldrslt one}{\\fldrslt two}"
                                          "{\\*\\fldinst{HYPERLINK \"https://example.org/b\"}}{\\fldrslt three}} four"
                                          "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/c\"}}{\\fldrslt five}}}");
    ASSERT_EQ(read.string(), QStringLiteral("onetwothree fourfive"));
    // The three results of the first field make one run, the text between the fields the second,
    // and the other field the third. The ASSERT guards the access to the first run below.
    ASSERT_EQ(read.runs().size(), 3);
    EXPECT_EQ(read.runs().at(0).range, (Range{0, 11}));
    EXPECT_EQ(read.attributesAt(0).link, address);
    // The linked text takes indexes 0 to 10, so 12 lies in the unlinked text between the fields
    // and 19 is the last letter of the second field's result.
    EXPECT_FALSE(read.attributesAt(12).link.has_value());
    EXPECT_EQ(read.attributesAt(19).link, QStringLiteral("https://example.org/c"));

    const QByteArray longAddress = "https://example.org/" + QByteArray(20000, 'q');
    AttributedString stretches;
    // Unlinked text between the stretches keeps them from joining into one link. The address of
    // 20020 characters is thus written 200 times, about 4 million characters, and the file is as
    // large as what it asks to have stored.
    for (int i = 0; i < 200; ++i) {
        Attributes linked;
        linked.link = QString::fromLatin1(longAddress);
        stretches.append(QStringLiteral("x"), linked);
        stretches.append(i % 2 ? QStringLiteral("y") : QStringLiteral("\n"), Attributes{});
    }
    EXPECT_EQ(readRtf(writeRtf(stretches)), stretches);
    QByteArray once = "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"" + longAddress + "\"}}";
    // Here the file has about 280000 bytes, but 20000 separate runs would hold the address, 20000
    // * 20020 or about 400 million characters. The letter after each result keeps the runs apart.
    for (int i = 0; i < 20000; ++i)
        once += "{\\fldrslt x}y";
    once += "}}";
    try {
        readRtf(once);
        ADD_FAILURE() << "read a link stored 20,000 times over";
    } catch (const RichTextError &error) {
        EXPECT_EQ(error.errorCode(), RichTextErrorCode::LimitExceeded);
    }
}

// A link is written as one field for all of the text it covers, however many paragraphs that is, and
// comes back equal: paragraphs of other styles and lists inside it, a link that starts or ends inside
// a paragraph of a style other than the one before it, every kind of paragraph end, links side by side.
// Files that give every paragraph a field of its own for the same address still read as one link.
TEST(RtfRoundTrip, ALinkOverManyParagraphsIsWrittenOnce)
{
    // The quotes and the backslash need escaping in the field instruction and again in RTF, so
    // each row also checks that both levels are undone in the right order.
    const QString address = QStringLiteral("https://example.org/a\"quoted\"\\path");
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    ParagraphStyle indented;
    indented.headIndent = indented.firstLineHeadIndent = 36;
    ParagraphStyle listed;
    listed.textLists = {TextList{QStringLiteral("{disc}"), 1, false}};
    // The style is assigned even when it is empty, which removes one that the base attributes may
    // have. A missing link leaves the base as it is.
    const auto with = [](Attributes a, const std::optional<QString> &link, const std::optional<ParagraphStyle> &style) {
        if (link)
            a.link = *link;
        a.paragraphStyle = style;
        return a;
    };
    const Attributes body = StoredForm::body();
    struct Piece {
        QString text;
        std::optional<QString> link;
        std::optional<ParagraphStyle> style;
    };
    const QString other = QStringLiteral("mailto:someone@example.org");
    const struct Case {
        const char *name;
        // A paragraph has one style, so pieces that share a paragraph must name the same one. A
        // row that breaks this would describe a text that no file can give back.
        QList<Piece> pieces;
        // The number of HYPERLINK instructions expected in the file. In the last row the first and
        // third address are equal, but another link stands between them, so they count separately
        // and the total is 3.
        int fields;
    } cases[] = {
        {"three plain paragraphs", {{QStringLiteral("one\ntwo\nthree"), address, {}}}, 1},
        {"paragraphs of three styles",
         {{QStringLiteral("before "), {}, centred}, {QStringLiteral("linked\n"), address, centred}, {QStringLiteral("more\n"), address, indented},
          {QStringLiteral("end"), address, listed}, {QStringLiteral(" after\n"), {}, listed}, {QStringLiteral("plain"), {}, {}}},
         1},
        {"ending inside a paragraph of another style",
         {{QStringLiteral("start\n"), address, {}}, {QStringLiteral("in the middle"), address, centred}, {QStringLiteral(" of it\nnext"), {}, centred}},
         1},
        {"list items inside",
         {{QStringLiteral("\t•\tfirst\n"), {}, listed}, {QStringLiteral("\t•\tsecond "), {}, listed}, {QStringLiteral("link\n\t•\tthird\n"), address, listed},
          {QStringLiteral("\t•\tfourth"), {}, listed}},
         1},
        {"every kind of paragraph end", {{QStringLiteral("a\rb\r\nc\u2029d\ne"), address, indented}}, 1},
        {"links side by side", {{QStringLiteral("one\ntwo\n"), address, {}}, {QStringLiteral("three\n"), other, centred}, {QStringLiteral("four"), address, {}}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString text;
        for (const Piece &piece : c.pieces)
            text.append(piece.text, with(body, piece.link, piece.style));
        const QByteArray rtf = writeRtf(text);
        EXPECT_EQ(rtf.count("HYPERLINK"), c.fields) << rtf.constData();
        EXPECT_EQ(readRtf(rtf), text) << rtf.constData();
        EXPECT_EQ(readRtfd(writeRtfd(text)), text);
    }

    // As notes were written before: a field in every paragraph.
    const QByteArray perParagraph = "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Helvetica;}\\f0\\fs24 "
                                    "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/\"}}{\\fldrslt one\\\n}}"
                                    "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/\"}}{\\fldrslt two\\\n}}"
                                    "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/\"}}{\\fldrslt three}}}";
    const AttributedString read = readRtf(perParagraph);
    EXPECT_EQ(read.string(), QStringLiteral("one\ntwo\nthree"));
    // Three fields with one address and one format come back as a single run, paragraph ends
    // included. Writing that run again then gives one field where there were three.
    EXPECT_EQ(read.runs().size(), 1);
    EXPECT_EQ(read.attributesAt(0).link, QStringLiteral("https://example.org/"));
    EXPECT_EQ(writeRtf(read).count("HYPERLINK"), 1);
}

// What the readers would refuse is not written: a text longer than they take, or rich text larger than
// they read, is refused with a message that says so, and a note just within their bounds reads back.
TEST(RtfWriting, ANoteBeyondTheReadersBoundsIsRefusedWithAClearMessage)
{
    const AttributedString text(QString(1000, u'a') + QStringLiteral("\nend"), StoredForm::body());
    // Gives the message when the writer says TooLarge, a fixed text for other codes and an empty
    // string when nothing was refused. A search for the expected words therefore fails in both
    // wrong cases.
    const auto refusal = [](const std::function<void()> &write) -> QString {
        try {
            write();
        } catch (const RichTextError &error) {
            return error.errorCode() == RichTextErrorCode::TooLarge ? error.description() : QStringLiteral("another error");
        }
        return {};
    };
    ReadLimits limits;
    // The text has 1000 + 1 + 3 = 1004 characters. A limit of 1003 refuses it and 1004, set below,
    // accepts it, so the limit itself still belongs to what is allowed.
    limits.maximumTextLength = text.length() - 1;
    EXPECT_TRUE(refusal([&] { writeRtf(text, RtfWriteOptions{false, limits}); }).contains(QStringLiteral("too long")));
    EXPECT_TRUE(refusal([&] { writeRtfd(text, limits); }).contains(QStringLiteral("too long")));
    limits.maximumTextLength = text.length();
    const QByteArray rtf = writeRtf(text, RtfWriteOptions{false, limits});
    EXPECT_EQ(readRtf(rtf, limits), text);
    const QByteArray rtfd = writeRtfd(text, limits);
    EXPECT_EQ(readRtfd(rtfd, limits), text);

    // Now the text length fits and the size of the written bytes decides. The sizes measured above
    // serve as limits, first one byte short and finally exact, and the limit must again be
    // inclusive.
    limits.maximumInputBytes = rtf.size() - 1;
    EXPECT_TRUE(refusal([&] { writeRtf(text, RtfWriteOptions{false, limits}); }).contains(QStringLiteral("too large")));
    limits.maximumInputBytes = rtfd.size() - 1;
    EXPECT_TRUE(refusal([&] { writeRtfd(text, limits); }).contains(QStringLiteral("too large")));
    limits.maximumInputBytes = rtfd.size();
    EXPECT_EQ(readRtfd(writeRtfd(text, limits), limits), text);
}

// A link that runs from one paragraph into the note's last one, with no paragraph end after it, leaves
// that paragraph its own style, in RTF and in RTFD: whether the link reaches the text's end or stops
// inside the paragraph, from a paragraph of another style or a list, over a paragraph between them.
TEST(RtfRoundTrip, ALinkIntoAnOpenLastParagraphKeepsItsStyle)
{
    const QString address = QStringLiteral("https://example.org/goes/on");
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    ParagraphStyle indented;
    indented.headIndent = indented.firstLineHeadIndent = 36;
    ParagraphStyle listed;
    listed.textLists = {TextList{QStringLiteral("{disc}"), 1, false}};
    const auto with = [](Attributes a, const std::optional<QString> &link, const std::optional<ParagraphStyle> &style) {
        if (link)
            a.link = *link;
        a.paragraphStyle = style;
        return a;
    };
    struct Piece {
        QString text;
        std::optional<QString> link;
        std::optional<ParagraphStyle> style;
    };
    const struct Case {
        const char *name;
        QList<Piece> pieces;
    } cases[] = {
        {"to the end, from an indented paragraph into a centred one",
         {{QStringLiteral("first "), {}, indented}, {QStringLiteral("linked\ngoes on"), address, centred}}},
        {"to the end, from a paragraph of no style", {{QStringLiteral("linked\n"), address, {}}, {QStringLiteral("goes on"), address, centred}}},
        {"to the end, over a paragraph between", {{QStringLiteral("a\n"), address, indented}, {QStringLiteral("b\n"), address, {}},
                                                  {QStringLiteral("goes on"), address, centred}}},
        {"to the end, from a list item", {{QStringLiteral("\t•\titem "), {}, listed}, {QStringLiteral("link\n"), address, listed},
                                           {QStringLiteral("goes on"), address, indented}}},
        {"into the middle of it", {{QStringLiteral("linked\ngoes"), address, indented}, {QStringLiteral(" on"), {}, centred}}},
        {"to the end, the last paragraph of no style", {{QStringLiteral("linked\n"), address, centred}, {QStringLiteral("goes on"), address, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString text;
        for (const Piece &piece : c.pieces) {
            // The pieces first get their links and no paragraph style. Styles are added per
            // paragraph in a second pass, once the whole text stands and its paragraph bounds are
            // known.
            AttributedString part(piece.text, with(StoredForm::body(), piece.link, {}));
            text.append(part);
        }
        // Every paragraph in the style of the piece it ends in.
        qsizetype at = 0;
        for (const Piece &piece : c.pieces) {
            // Takes the paragraph that holds the piece's last character. In the first case the
            // pieces have 6 and 14 characters: index 5 lies in the paragraph from 0 to 12 and
            // index 19 in the last one, from 13 to 19. When two pieces end in the same paragraph,
            // the later one decides, which makes the order of this loop matter.
            const Range paragraph = text.paragraphRange(Range{at + piece.text.size() - 1, 0});
            if (piece.style)
                text.setParagraphStyle(paragraph, *piece.style);
            else
                text.removeAttribute(AttributeKey::ParagraphStyle, paragraph);
            at += piece.text.size();
        }
        const QByteArray rtf = writeRtf(text);
        expectSame(readRtf(rtf), text);
        // The open last paragraph is the place where a second save could add a paragraph end or
        // repeat a style, so the bytes are compared again, here and for RTFD below.
        EXPECT_EQ(writeRtf(readRtf(rtf)), rtf);
        const QByteArray rtfd = writeRtfd(text);
        expectSame(readRtfd(rtfd), text);
        EXPECT_EQ(writeRtfd(readRtfd(rtfd)), rtfd);
    }
}

// Past the memory the readers may take for a note of its size, a note is refused with a message that
// says so, however its formatting is made up; what is written reads back within the same bounds, and
// what is refused is what they would refuse. (Bounds scaled down, so that small notes reach them.)
TEST(RtfWriting, ANoteTheReadersWouldRefuseForMemoryIsNotWritten)
{
    ReadLimits limits;
    // Takes away the lower bound on memory, so that it can't lift the small limit for notes this
    // size. The upper bound of 6 << 20 is 6291456 bytes.
    limits.minimumMemory = 0;
    limits.maximumMemory = 6 << 20;
    const auto ownColours = [](qsizetype runs) {
        AttributedString text;
        for (qsizetype i = 0; i < runs; ++i) {
            Attributes a = StoredForm::body();
            // Red counts the thousandths and green the thousands, so run 12345 gets 0.345 and
            // 0.012. No colour repeats before a million runs, and neither runs nor table entries
            // can be shared.
            a.foregroundColor = Color::srgb(double(i % 1000) / 1000, double(i / 1000 % 1000) / 1000, 0.5);
            text.append(i % 50 == 49 ? QStringLiteral("x\n") : QStringLiteral("x"), a);
        }
        return text;
    };
    const auto ownSizes = [](qsizetype runs) {
        AttributedString text;
        for (qsizetype i = 0; i < runs; ++i) {
            Attributes a = StoredForm::body();
            // The sizes go from 8 to 47.999 points in steps of 0.001. They start over after 40000
            // runs, but neighbours still differ, so the runs stay separate.
            a.font->pointSize = double(8000 + i % 40000) / 1000;  // on the grid the stored form keeps
            text.append(QStringLiteral("x"), a);
        }
        return text;
    };
    // The counterpart to the other two: as many runs, but just two formats in turn, which can
    // share their storage.
    const auto plainWords = [](qsizetype runs) {
        AttributedString text;
        Attributes bold = StoredForm::body();
        bold.font->weight = Font::Bold;
        for (qsizetype i = 0; i < runs; ++i)
            text.append(QStringLiteral("word "), i % 2 ? bold : StoredForm::body());
        return text;
    };
    const struct Family {
        const char *name;
        std::function<AttributedString(qsizetype)> make;
        // Whether the sizes below are enough for at least one refusal. It makes sure that the
        // costly families really reach the limit and that the ordinary text doesn't.
        bool reachesTheBound;
    } families[] = {
        {"one-character runs, each its own colour", ownColours, true},
        {"one-character runs, each its own size", ownSizes, true},
        {"words, bold and plain in turn", plainWords, false},
    };
    for (const Family &family : families) {
        SCOPED_TRACE(family.name);
        int written = 0;
        int refused = 0;
        for (const qsizetype runs : {1000, 4000, 8000, 12000, 16000, 24000, 32000, 48000}) {
            SCOPED_TRACE(runs);
            const AttributedString text = family.make(runs);
            bool readerRefuses = false;
            try {
                // The note is written without the small limits and read with them, so this is the
                // reader's verdict alone. The writer's decision is measured against it below.
                readRtf(writeRtf(text), limits);
            } catch (const RichTextError &error) {
                EXPECT_EQ(error.errorCode(), RichTextErrorCode::LimitExceeded);
                readerRefuses = true;
            }
            for (const bool rtfd : {false, true}) {
                SCOPED_TRACE(rtfd ? "RTFD" : "RTF");
                try {
                    // Writing and reading run in one try block on purpose. If the writer lets a
                    // note pass that the reader then refuses, the error arrives with LimitExceeded
                    // and fails the check for TooLarge.
                    const AttributedString back = rtfd ? readRtfd(writeRtfd(text, limits), limits)
                                                       : readRtf(writeRtf(text, RtfWriteOptions{false, limits}), limits);
                    EXPECT_TRUE(back == text);
                    EXPECT_FALSE(readerRefuses) << "written, but the reader refuses it";
                    ++written;
                } catch (const RichTextError &error) {
                    EXPECT_EQ(error.errorCode(), RichTextErrorCode::TooLarge) << error.description().toStdString();
                    EXPECT_TRUE(error.description().contains(QStringLiteral("too large to be stored"))) << error.description().toStdString();
                    // The other direction: the writer may not be stricter than the reader, or
                    // notes would be refused that could be stored and opened.
                    EXPECT_TRUE(readerRefuses) << "refused, but the reader reads it";
                    ++refused;
                }
            }
        }
        // Guards against a test that passes without testing anything. Some notes of each family
        // must have been written, and refusals must occur in just the families that are meant to
        // reach the bound.
        EXPECT_GT(written, 0);
        EXPECT_EQ(refused > 0, family.reachesTheBound);
    }
}
