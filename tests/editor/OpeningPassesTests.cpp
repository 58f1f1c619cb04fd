// The quote and code passes of opening read the runs straight from the value, and the photo header is
// read without the image reader where the file is laid out plainly: the passes over texts made to find
// their edges, kept as golden files under golden/opening-passes/, and the photo header against the
// image reader itself.

#include "Golden.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>

using namespace EditorTest;

namespace {


Attributes indented(double first, double head, Attributes a = body())
{
    // Replaces the whole paragraph style; the other attributes of `a` are kept.
    ParagraphStyle style;
    style.firstLineHeadIndent = first;
    style.headIndent = head;
    a.paragraphStyle = style;
    return a;
}

Attributes withDisplay(Attributes a, const QString &key, const QVariant &value)
{
    // Works on its own copy and returns it, so calls can be nested to set several keys, as for
    // text under both a quote and a code key.
    a.display.insert(key, value);
    return a;
}

struct Case {
    // A bare pointer that owns nothing. The names are string literals, so they stay valid when a
    // case is copied out of a list that is then destroyed.
    const char *name;
    AttributedString text;
};

// Stored texts whose quote paragraphs start and end everywhere a run or a paragraph end can put them.
QList<Case> storedTexts()
{
    // The variants differ from a stored quote in one respect at a time: other indents, a code
    // look, a block key or a bold font. Which paragraphs count as quotes is recorded in the golden
    // file, not here.
    const Attributes quote = storedQuote();
    Attributes deeper = indented(30, 31);
    // Code with a quote's indents, and below it a quote that already has the code block key: two
    // ways in which a paragraph can look like both.
    Attributes codeQuote = storedCode();
    codeQuote.paragraphStyle = quote.paragraphStyle;
    Attributes keyedCode = withDisplay(quote, NoteCodeBlockPresentation::blockKey, true);
    Attributes boldQuote = quote;
    boldQuote.font = Font::system(15, Font::Bold);
    AttributedString joined = goldenNote();
    joined.append(QStringLiteral("\n"), body());
    // The first CR LF is split between two runs, so the line feed has quote attributes while it
    // ends a body paragraph. The golden note in front moves all of this away from location 0.
    joined.append(text({{QStringLiteral("a\r"), body()}, {QStringLiteral("\nq\r\n"), quote}, {QStringLiteral("tail"), body()}}));
    // The cases place run edges at the start, middle and end of paragraphs, and between a CR and
    // its LF. The case with all the paragraph ends has, counting CR LF as one end, seven
    // paragraphs in a single run: a, b, c, d, e, an empty one and f.
    return {{"golden note", goldenNote()},
            {"quote first", text({{QStringLiteral("quoted\nplain\n"), quote}})},
            {"CR LF ends", text({{QStringLiteral("plain\r\n"), body()}, {QStringLiteral("one\r\ntwo\r\n"), quote}, {QStringLiteral("after\r\n"), body()}})},
            {"quote run starts inside a paragraph",
             text({{QStringLiteral("abc"), body()}, {QStringLiteral("def\nghi\n"), quote}, {QStringLiteral("end"), body()}})},
            {"quote paragraph goes on in other runs",
             text({{QStringLiteral("before\n"), body()}, {QStringLiteral("quote"), quote}, {QStringLiteral(" tail\nnext\n"), body()}})},
            {"every paragraph end inside one run",
             text({{QStringLiteral("x\n"), body()}, {QStringLiteral("a\rb\u2029c\r\nd\ne\r\r\nf"), quote}})},
            {"run starts between CR and LF", text({{QStringLiteral("x\r"), body()}, {QStringLiteral("\nq\n"), quote}})},
            {"run starts after a CR alone", text({{QStringLiteral("x\r"), body()}, {QStringLiteral("q\n"), quote}})},
            {"empty paragraphs in a quote", text({{QStringLiteral("x\n"), body()}, {QStringLiteral("\n\n\n"), quote}, {QStringLiteral("y"), body()}})},
            {"quote runs side by side",
             text({{QStringLiteral("one "), quote}, {QStringLiteral("bold"), boldQuote}, {QStringLiteral(" two\n"), deeper}, {QStringLiteral("three\n"), boldQuote}})},
            {"near and not quotes",
             text({{QStringLiteral("near\n"), indented(24, 22)}, {QStringLiteral("far\n"), indented(24, 20)}, {QStringLiteral("small\n"), indented(11, 11)}})},
            {"code is never a quote",
             text({{QStringLiteral("code\n"), codeQuote}, {QStringLiteral("keyed\n"), keyedCode}, {QStringLiteral("quote\n"), quote}})},
            {"ends on a CR", text({{QStringLiteral("a\n"), body()}, {QStringLiteral("q\r"), quote}})},
            {"no paragraph end", text({{QStringLiteral("only a quote"), quote}})},
            {"empty", AttributedString()},
            {"golden note and more", joined},
            {"read back", readRtfd(writeRtfd(text({{QStringLiteral("plain\n"), body()}, {QStringLiteral("q1\nq2\r\n"), quote}, {QStringLiteral("x"), body()}})))}};
}

// Display texts whose quote key holds values that join and part stretches, over runs of several
// paragraph styles, some with their style saved before.
QList<Case> keyedTexts()
{
    using NoteQuotePresentation::blockKey;
    using NoteQuotePresentation::visualParagraphKey;
    // Values for the quote key. False is still a value, an invalid QVariant is stored under the
    // key yet holds nothing, and the nullptr one is valid but null. The passes must tell these
    // apart from each other and from text without the key.
    const Attributes on = withDisplay(body(), blockKey, true);
    const Attributes onDeeper = withDisplay(indented(20, 20), blockKey, true);
    const Attributes two = withDisplay(body(), blockKey, 2);
    const Attributes off = withDisplay(body(), blockKey, false);
    const Attributes invalid = withDisplay(body(), blockKey, QVariant());
    const Attributes null = withDisplay(body(), blockKey, QVariant::fromValue(nullptr));
    const Attributes named = withDisplay(body(), blockKey, QStringLiteral("x"));
    // The saved-style key is tried with a real style and with a null value, so the pass meets the
    // key present both with and without a style behind it.
    ParagraphStyle savedStyle;
    savedStyle.firstLineHeadIndent = 4;
    const Attributes saved = withDisplay(on, visualParagraphKey, QVariant::fromValue(savedStyle));
    const Attributes savedNone = withDisplay(on, visualParagraphKey, QVariant::fromValue(nullptr));
    // The same quote value on runs that differ in kerning, or have no paragraph style: they break
    // the runs, not the quote.
    Attributes kerned = on;
    kerned.kern = 2;
    Attributes noStyle = on;
    noStyle.paragraphStyle.reset();
    return {{"one quote", text({{QStringLiteral("plain\n"), body()}, {QStringLiteral("quoted\n"), on}, {QStringLiteral("after"), body()}})},
            {"styles within a quote",
             text({{QStringLiteral("a "), on}, {QStringLiteral("b "), kerned}, {QStringLiteral("deep\n"), onDeeper}, {QStringLiteral("c\n"), on}, {QStringLiteral("d"), noStyle}})},
            {"values side by side",
             text({{QStringLiteral("t\n"), on}, {QStringLiteral("2\n"), two}, {QStringLiteral("f\n"), off}, {QStringLiteral("x\n"), named}, {QStringLiteral("t\n"), on}})},
            {"absent, invalid and null",
             text({{QStringLiteral("i\n"), invalid}, {QStringLiteral("t\n"), on}, {QStringLiteral("n\n"), null}, {QStringLiteral("a\n"), body()}, {QStringLiteral("i"), invalid}})},
            {"saved styles", text({{QStringLiteral("s\n"), saved}, {QStringLiteral("t\n"), on}, {QStringLiteral("none\n"), savedNone}, {QStringLiteral("end"), on}})},
            {"quote at both ends", text({{QStringLiteral("q\r\n"), on}, {QStringLiteral("mid\u2029"), body()}, {QStringLiteral("q"), on}})},
            {"the golden note shown", NoteTextForms::display(goldenNote(), appearance(15)).text},
            {"the golden note shown large", NoteTextForms::display(goldenNote(), appearance(21, NoteFontStyle::serif)).text}};
}

template <typename Pass>
AttributedString onValue(const AttributedString &start, Pass &&pass)
{
    // The pass gets a mutable text made from `start`, which stays as it was, so a case can be used
    // again.
    return RichText::edited(start, [&](MutableAttributedText &t) { pass(t); });
}

template <typename Pass>
AttributedString onDocument(const AttributedString &start, Pass &&pass)
{
    // Goes from the value into a QTextDocument, runs the pass there through DocumentText, and
    // reads the document back as a value, so that both ways of running a pass can be written down
    // in the same form.
    QTextDocument document;
    DocumentBridge::setDocumentText(document, start);
    Inkbay::DocumentText text(document);
    pass(text);
    return DocumentBridge::attributedString(document);
}

// What a pass leaves of every case, on the value and on a live document, for a golden file.
template <typename Pass>
QString passed(const QList<Case> &cases, Pass &&pass)
{
    // Each case gives two sections, its name and its name with "(document)". The two are not
    // compared with each other here; each is held to its own part of the golden file. The pass
    // runs twice per case, so it must not use itself up.
    Golden::Sections sections;
    for (const Case &c : cases) {
        sections.add(QString::fromUtf8(c.name), onValue(c.text, pass));
        sections.add(QString::fromUtf8(c.name) + QStringLiteral(" (document)"), onDocument(c.text, pass));
    }
    return sections.text();
}

}  // namespace

TEST(OpeningPasses, StoredQuotesAreFoundAsTheGoldenHolds)
{
    Golden::expectFile(QStringLiteral("opening-passes/stored-quotes"),
                       passed(storedTexts(), [](MutableAttributedText &t) { NoteQuotePresentation::recognizeStoredQuotes(t); }));
}

TEST(OpeningPasses, QuotesAreStyledAsTheGoldenHolds)
{
    QList<Case> all = keyedTexts();
    // The stored texts once their quotes are found, as opening hands them on.
    for (const Case &c : storedTexts())
        all.append({c.name, onValue(c.text, [](MutableAttributedText &t) { NoteQuotePresentation::recognizeStoredQuotes(t); })});
    // The quotes were found on the value beforehand, so for those cases the document sections
    // exercise the styling alone.
    Golden::expectFile(QStringLiteral("opening-passes/quote-display"), passed(all, [](MutableAttributedText &t) { NoteQuotePresentation::display(t); }));
}

// The stretches the quote and code passes find by walking the runs are the ranges a text gives for
// the key, for every value the key can hold.
TEST(OpeningPasses, KeyStretchesAreTheTextsDisplayKeyRanges)
{
    QList<Case> all = keyedTexts();
    for (const Case &c : storedTexts())
        all.append({c.name, NoteTextForms::display(c.text, appearance(15)).text});
    // Under the quote key a and c are separate stretches, {0, 1} and {2, 1}, because b lacks that
    // key. Under the code key b stands between them with a value of its own.
    Attributes twoKeys = withDisplay(withDisplay(body(), NoteCodeBlockPresentation::blockKey, 2), NoteQuotePresentation::blockKey, true);
    all.append({"both keys", text({{QStringLiteral("a"), twoKeys}, {QStringLiteral("b"), withDisplay(body(), NoteCodeBlockPresentation::blockKey, true)},
                                   {QStringLiteral("c"), twoKeys}, {QStringLiteral("d"), body()}})});
    for (const Case &c : std::as_const(all)) {
        for (const QString &key : {NoteQuotePresentation::blockKey, NoteCodeBlockPresentation::blockKey}) {
            // The adaptor needs a value it could edit, hence the copy, though nothing is changed
            // through it.
            AttributedString copy = c.text;
            const AttributedStringText t(copy);
            QList<Range> expected;
            // The enumeration also reports stretches where the key is absent, with an invalid
            // value. Those and null values are left out because displayKeyRuns is expected to skip
            // them.
            t.enumerateDisplayKey(key, Range{0, copy.length()}, [&](const Range &r, const QVariant &v) {
                if (v.isValid() && !v.isNull())
                    expected.append(r);
            });
            QList<Range> actual;
            // displayKeyRuns answers in run indexes, with `end` one past the last run, so the last
            // run is at end - 1. For the c in the case with both keys, runs 2 to 3 become location
            // 2 and length 3 - 2 = 1.
            const auto &runs = c.text.runs();
            for (const auto &[first, end] : TextWalk::displayKeyRuns(runs, key))
                actual.append(Range{runs.at(first).range.location, runs.at(end - 1).range.end() - runs.at(first).range.location});
            EXPECT_EQ(actual, expected) << c.name << " / " << key.toStdString();
        }
    }
}

TEST(OpeningPasses, CodeBlocksAreFoundAsTheGoldenHolds)
{
    Attributes boldCode = storedCode();
    boldCode.font = Font::systemMonospaced(13.2, Font::Bold);
    // Text that has the block key before the pass runs, once with a real value and once with null,
    // to show how the pass treats keys it did not set itself.
    const Attributes keyed = withDisplay(body(), NoteCodeBlockPresentation::blockKey, true);
    const Attributes keyedNull = withDisplay(body(), NoteCodeBlockPresentation::blockKey, QVariant::fromValue(nullptr));
    const QList<Case> cases = {
        {"golden note", goldenNote()},
        {"code at both ends", text({{QStringLiteral("let a\nlet b\n"), storedCode()}, {QStringLiteral("words\n"), body()}, {QStringLiteral("x\ny"), boldCode}})},
        {"keyed already", text({{QStringLiteral("k\n"), keyed}, {QStringLiteral("marked\n"), storedCode()}, {QStringLiteral("null\n"), keyedNull},
                                {QStringLiteral("k"), keyed}})},
        {"inline code", text({{QStringLiteral("words "), body()}, {QStringLiteral("code"), storedCode()}, {QStringLiteral(" words\r\n"), body()}})},
        {"no code", text({{QStringLiteral("plain\n"), body()}})},
        {"empty", AttributedString()}};
    Golden::Sections sections;
    // Every case is run under both looks, since the code display takes the appearance as input.
    // These sections come from the value alone, without a document counterpart.
    for (const auto &[look, a] : {std::pair{"15 pt system", appearance(15)}, std::pair{"19 pt serif codex", appearance(19, NoteFontStyle::serif, true)}}) {
        for (const Case &c : cases)
            sections.add(QStringLiteral("%1 / %2").arg(QString::fromUtf8(c.name), QString::fromUtf8(look)),
                         onValue(c.text, [&](MutableAttributedText &t) { NoteCodeBlockPresentation::display(t, a); }));
    }
    Golden::expectFile(QStringLiteral("opening-passes/code-blocks"), sections.text());
}

namespace {

quint32 crc(const QByteArray &bytes)
{
    // The CRC-32 that PNG chunks use, computed bit by bit: it starts with all ones and is inverted
    // at the end.
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed,
        // which would disturb the upper 24 bits. In the loop below, 0u - (c & 1) is all ones if
        // the low bit is set and zero if not, so the polynomial is mixed in just when a 1 is
        // shifted out.
        c ^= uchar(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

QByteArray bigEndian(quint32 v)
{
    // PNG stores its integers with the highest byte first: 1300 is 0x0514 and becomes 00 00 05 14.
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(v >> (24 - 8 * i));
    return bytes;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The length counts the data alone, while the checksum covers type and data. One byte of data
    // makes a chunk of 4 + 4 + 1 + 4 = 13 bytes.
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc(type + data));
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The header chunk's fields changed, its checksum made right again.
QByteArray withHeader(QByteArray bytes, qsizetype field, const QByteArray &value)
{
    // The header's data starts at 16, after the 8-byte signature, a 4-byte length and a 4-byte
    // type. Within it the width is at field 0, the height at 4, bit depth at 8, colour type at 9,
    // compression at 10, filter at 11 and interlace at 12. The new value must not run past field
    // 12.
    bytes.replace(16 + field, value.size(), value);
    // 17 bytes from offset 12 are the type and the 13 data bytes; their checksum sits at 29. With
    // it corrected, the changed field is what the reader judges, not a bad checksum.
    const QByteArray fixed = bigEndian(crc(bytes.mid(12, 17)));
    bytes.replace(29, 4, fixed);
    return bytes;
}

// What the image reader itself says of the bytes.
std::pair<bool, std::optional<QSize>> readerSays(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Three answers are possible: not readable, readable without a valid size, and readable with a
    // size. The pair keeps the first two apart.
    if (!reader.canRead())
        return {false, std::nullopt};
    const QSize size = reader.size();
    return {true, size.isValid() ? std::optional<QSize>(size) : std::nullopt};
}

}  // namespace

// Every PNG gets the size the image reader gives it, read plainly or not, in or out of a header memo.
TEST(OpeningPasses, PhotoSizesAreWhatTheImageReaderSays)
{
    // Pictures in several pixel formats, so that the writer produces headers of different bit
    // depths and colour types.
    QImage argb(7, 5, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    QImage gray16(3, 9, QImage::Format_Grayscale16);
    gray16.fill(Qt::gray);
    QImage indexed(6, 4, QImage::Format_Indexed8);
    // The colour table comes first, because the fill below uses index 1 and that entry has to
    // exist.
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    QImage mono(9, 2, QImage::Format_Mono);
    mono.fill(1);
    QImage texted(4, 4, QImage::Format_RGB32);
    texted.fill(Qt::blue);
    texted.setText(QStringLiteral("Title"), QStringLiteral("a photo"));
    QImage wide(1300, 3, QImage::Format_RGB32);
    wide.fill(Qt::green);
    QImage noDensity(5, 5, QImage::Format_RGB32);
    noDensity.fill(Qt::red);
    // With no dots per metre set, the writer has no density to store, which gives a file with the
    // chunk absent from the start instead of cut out afterwards.
    noDensity.setDotsPerMeterX(0);
    noDensity.setDotsPerMeterY(0);

    // The plain 32 by 24 picture from which the damaged and rearranged files below are cut.
    const QByteArray rgb = png([] {
        QImage i(32, 24, QImage::Format_RGB32);
        i.fill(QColor::fromHsv(37, 200, 200));
        return i;
    }());
    // The signature's 8 bytes plus a header chunk of 4 + 4 + 13 + 4 = 25.
    const qsizetype afterHeader = 33;
    // A chunk begins with its length, 4 bytes before its type. If the density chunk alone lies
    // between, with its 9 data bytes, this is 33 + 21 = 54.
    const qsizetype afterDensity = rgb.indexOf("IDAT") - 4;
    // Stops the test at once, since the cuts below assume that the density chunk directly follows
    // the header.
    ASSERT_EQ(rgb.mid(afterHeader + 4, 4), QByteArray("pHYs")) << "the writer's layout changed: the cases below no longer test what they say";
    QByteArray badHeaderCrc = rgb;
    // Byte 30 lies inside the header's checksum at 29 to 32, so the fields stay intact and just
    // the checksum is wrong.
    badHeaderCrc[30] = char(badHeaderCrc[30] ^ 1);
    QByteArray badDensityCrc = rgb;
    // The last byte before the data chunk is the end of the density chunk's checksum.
    badDensityCrc[afterDensity - 1] = char(badDensityCrc[afterDensity - 1] ^ 1);
    const QByteArray withoutDensity = rgb.left(afterHeader) + rgb.mid(afterDensity);
    const QByteArray twoDensities = rgb.left(afterDensity) + rgb.mid(afterHeader, afterDensity - afterHeader) + rgb.mid(afterDensity);
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 5 letters, the zero and the x make 7.
    const QByteArray textBeforeData = rgb.left(afterDensity) + pngChunk("tEXt", QByteArray("Title\0x", 7)) + rgb.mid(afterDensity);
    // A capital first letter marks a chunk as critical in PNG, so a decoder that does not know it
    // may not simply skip it.
    const QByteArray unknownCritical = rgb.left(afterDensity) + pngChunk("ABCD", "x") + rgb.mid(afterDensity);
    QByteArray hugeData = rgb;
    // One more than the largest chunk length PNG allows, 2^31 - 1.
    hugeData.replace(afterDensity, 4, bigEndian(0x80000000u));
    QByteArray bigData = rgb;
    // 3 << 20 is 3145728, a permitted length but far more than the bytes that follow it in this
    // small file.
    bigData.replace(afterDensity, 4, bigEndian(3u << 20));

    // The cuts end at chosen points: 20 bytes keep the width but not the height, afterDensity + 6
    // keeps the data chunk's length and half its type, and + 8 keeps both but no data. The 4-bit
    // grey case replaces two neighbouring fields at once, bit depth 4 and colour type 0.
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"as written", rgb},
        {"alpha", png(argb)},
        {"16-bit grey", png(gray16)},
        {"palette", png(indexed)},
        {"one bit", png(mono)},
        {"text chunk", png(texted)},
        {"wide", png(wide)},
        {"no density written", png(noDensity)},
        {"header checksum wrong", badHeaderCrc},
        {"density checksum wrong", badDensityCrc},
        {"no density", withoutDensity},
        {"two densities", twoDensities},
        {"text before the data", textBeforeData},
        {"unknown critical chunk", unknownCritical},
        {"data length out of range", hugeData},
        {"large data chunk", bigData},
        {"cut after the header", rgb.left(afterHeader)},
        {"cut inside the data chunk's head", rgb.left(afterDensity + 6)},
        {"cut after the data chunk's head", rgb.left(afterDensity + 8)},
        {"cut inside the header", rgb.left(20)},
        {"zero width", withHeader(rgb, 0, bigEndian(0))},
        {"zero height", withHeader(rgb, 4, bigEndian(0))},
        {"20000 wide", withHeader(rgb, 0, bigEndian(20000))},
        {"40000 wide", withHeader(rgb, 0, bigEndian(40000))},
        {"too tall for the reader", withHeader(rgb, 4, bigEndian(2000000))},
        {"width out of range", withHeader(rgb, 0, bigEndian(0x80000001u))},
        {"bit depth 3", withHeader(rgb, 8, QByteArray(1, char(3)))},
        {"colour type 5", withHeader(rgb, 9, QByteArray(1, char(5)))},
        {"grey of 4 bits", withHeader(rgb, 8, QByteArrayLiteral("\x04\x00"))},
        {"compression 1", withHeader(rgb, 10, QByteArray(1, char(1)))},
        {"filter 1", withHeader(rgb, 11, QByteArray(1, char(1)))},
        {"interlaced", withHeader(rgb, 12, QByteArray(1, char(1)))},
        {"interlace 2", withHeader(rgb, 12, QByteArray(1, char(2)))},
        {"golden photo", twoPixelPng()},
    };
    for (const auto &[name, bytes] : cases) {
        // The expected values are asked of the image reader on the spot, not written down, so the
        // helpers are held to whatever the Qt in use answers, for broken files too.
        const auto [readable, size] = readerSays(bytes);
        EXPECT_EQ(ImageHelpers::isImage(bytes), readable) << name;
        EXPECT_EQ(ImageHelpers::declaredSize(bytes), size) << name;
        // Named so that it lives to the end of this turn of the loop; a temporary would be gone
        // before the calls below. The questions are repeated in the opposite order, size first, so
        // the answers must not depend on which is asked first.
        const ImageHelpers::HeaderMemo memo;
        EXPECT_EQ(ImageHelpers::declaredSize(bytes), size) << name << " (memo)";
        EXPECT_EQ(ImageHelpers::isImage(bytes), readable) << name << " (memo)";
    }
}
