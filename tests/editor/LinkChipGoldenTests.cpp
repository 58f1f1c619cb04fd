// Link chips and address detection at opening: a value takes its chips while the rhythm builds it
// again, and addresses are sought only around the characters every one of them holds. The display
// forms and the addresses found are kept as golden files under golden/link-chips/.

#include "Golden.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QTextDocument>

using namespace EditorTest;

namespace {

// Takes the attributes by value, so the caller's set keeps its own link. Only the destination is
// set here. Whether the run can become a chip depends on the characters it is paired with, which
// have to be the address itself or whole repeats of it.
Attributes linkedTo(const QString &address, Attributes a = body())
{
    a.link = address;
    return a;
}

// Replaces any paragraph style the attributes had with a fresh one that differs from the default
// in its two indents alone. Called with 4 and 8 on the same link, it gives two runs that lead to
// one place and differ only in paragraph style.
Attributes inParagraphStyle(Attributes a, double indent)
{
    ParagraphStyle style;
    style.firstLineHeadIndent = indent;
    style.headIndent = indent;
    a.paragraphStyle = style;
    return a;
}

// The name serves twice: as the section title in the documents file and, through slug, as the name
// of the fixture's own golden file. Renaming a fixture therefore moves its golden, and two
// fixtures must not share a name.
struct Fixture {
    const char *name;
    AttributedString stored;
};

// Link runs of every shape the chip pass tells apart: alone in a paragraph or not, split over runs
// that the rhythm joins or keeps apart, written once or repeated, at either end of the text.
QList<Fixture> fixtures()
{
    // Without its scheme this address has 36 characters, more than the 28 a label may have, so its
    // chip is cut to the first 27 and an ellipsis: example.org/a/long/path/1/t…
    const QString a = QStringLiteral("https://example.org/a/long/path/1/to/compact");
    const QString b = QStringLiteral("https://qt.io/b");
    const QString query = QStringLiteral("https://example.com:8080/search?q=chips");
    const QString upper = QStringLiteral("HTTP://Example.COM/Upper");
    const QString idn = QStringLiteral("https://bücher.example/ß");
    const QString exactly28 = QStringLiteral("https://abcdefghij.org/klmnopqrstu");
    // Where a chip is wanted, the same string is given both as the characters and as the
    // destination. The counterexamples break that match or the kind of run: a word leading to an
    // address, the first ten characters of one, a mailto link, and an address in code. The last
    // entry sends the golden note through RTFD and back, so its runs are cut as the reader cuts
    // them.
    return {
        {"alone in its paragraph", text({{QStringLiteral("before\n"), body()}, {a, linkedTo(a)}, {QStringLiteral("\nafter\n"), body()}})},
        {"at both ends", text({{a, linkedTo(a)}, {QStringLiteral(" middle "), body()}, {b, linkedTo(b)}})},
        {"whole text", text({{b, linkedTo(b)}})},
        {"repeated", text({{a + a + a, linkedTo(a)}, {QStringLiteral("\n"), body()}})},
        {"next to another link", text({{a, linkedTo(a)}, {b, linkedTo(b)}, {QStringLiteral("\n"), body()}})},
        {"one link over two runs the rhythm joins",
         text({{QStringLiteral("https://qt.io"), inParagraphStyle(linkedTo(b), 4)}, {QStringLiteral("/b"), inParagraphStyle(linkedTo(b), 8)},
               {QStringLiteral("\n"), body()}})},
        {"one link over two runs the rhythm keeps apart",
         text({{QStringLiteral("https://qt.io"), linkedTo(b, withFont(Font::system(15, Font::Bold)))}, {QStringLiteral("/b"), linkedTo(b)},
               {QStringLiteral("\n"), body()}})},
        {"one link over two paragraphs", text({{b + QStringLiteral("\n") + b, linkedTo(b)}, {QStringLiteral("\n"), body()}})},
        {"address with a line break", text({{QStringLiteral("https://qt.io/\nb"), linkedTo(QStringLiteral("https://qt.io/\nb"))}})},
        {"heading and quote links",
         text({{a, linkedTo(a, withFont(Font::system(23, Font::Bold)))}, {QStringLiteral("\n"), body()}, {b, linkedTo(b, storedQuote())},
               {QStringLiteral("\n"), storedQuote()}})},
        {"parsed labels",
         text({{query, linkedTo(query)}, {QStringLiteral(" "), body()}, {upper, linkedTo(upper)}, {QStringLiteral(" "), body()}, {idn, linkedTo(idn)},
               {QStringLiteral(" "), body()}, {exactly28, linkedTo(exactly28)}, {QStringLiteral(" "), body()},
               {exactly28 + QStringLiteral("x"), linkedTo(exactly28 + QStringLiteral("x"))}})},
        {"links that are no chips",
         text({{QStringLiteral("label"), linkedTo(b)}, {QStringLiteral(" "), body()}, {QStringLiteral("mailto:me@example.com"), linkedTo(QStringLiteral("mailto:me@example.com"))},
               {QStringLiteral(" "), body()}, {QString(), body()}, {b.left(10), linkedTo(b)}, {QStringLiteral("\n"), body()},
               {QStringLiteral("https://in.code/x"), linkedTo(QStringLiteral("https://in.code/x"), storedCode())}, {QStringLiteral("\n"), storedCode()}})},
        {"bare addresses to link",
         text({{QStringLiteral("see https://a.org/x, www.b.org. and http://c.org\nnot xhttp://d.org nor http:/e.org\nwww.f.org"), body()}})},
        {"photo line with a link",
         text({{QString(QChar(AttachmentCharacter)), [] {
                    // The lambda is called on the spot because the photo's attributes take several
                    // statements and an initializer list takes only expressions. The attachment
                    // belongs to the single attachment character; the link after it is a run of
                    // its own.
                    Attributes p = body();
                    p.attachment = Attachment{QStringLiteral("photo.png"), twoPixelPng(), {}};
                    return p;
                }()},
               {QStringLiteral(" "), body()}, {a, linkedTo(a)}, {QStringLiteral("\r\n"), body()}, {b, linkedTo(b)}, {QStringLiteral("\u2029tail"), body()}})},
        {"golden note", goldenNote()},
        {"golden note read back", readRtfd(writeRtfd(goldenNote()))},
    };
}

// The golden appearances and one at half opacity.
QList<std::pair<const char *, NoteAppearance>> appearances()
{
    // A copy of one appearance with only its opacity changed, so the golden also shows the display
    // form where the content is not fully opaque.
    NoteAppearance faded = appearance(17, NoteFontStyle::serif);
    faded.contentOpacity = 0.5;
    // Added at the end so that the sections of the golden appearances keep their order in each
    // file.
    return goldenAppearances() + QList<std::pair<const char *, NoteAppearance>>{{"17 pt serif at half opacity", faded}};
}


}  // namespace

// Shows each fixture in two ways: as a value under every appearance, and once in a live document
// at 18 pt serif. Value results fill one golden per fixture, while the document results are
// gathered into a single file with a section for each fixture.
TEST(LinkChipGolden, DisplayFormOnValuesAndDocumentsIsTheGolden)
{
    Golden::Sections documents;
    const QList<Fixture> all = fixtures();
    for (const Fixture &f : all) {
        // A fixture that is the read-back of another gets no golden file of its own. It is held
        // against its original under the same appearances, so a change of display form has to be
        // recorded only once.
        if (const auto original = Golden::readBackOf(all, f)) {
            Golden::expectShownAlike(f, *original, appearances());
        } else {
            // Each appearance starts from the stored text again. Displaying the result of the
            // previous one would let the sections depend on their order.
            Golden::Sections sections;
            for (const auto &[name, a] : appearances())
                sections.add(QString::fromUtf8(name), Inkbay::NoteTextForms::display(f.stored, a).text);
            Golden::expectFile(QStringLiteral("link-chips/") + Golden::slug(QString::fromUtf8(f.name)), sections.text());
        }

        // The document is filled with the stored form and then displayed in place through the
        // adapter. What is recorded is read from the QTextDocument itself, so the golden holds
        // what the document kept.
        QTextDocument now;
        DocumentBridge::setDocumentText(now, f.stored);
        Inkbay::DocumentText nowText(now);
        Inkbay::NoteTextForms::display(nowText, appearance(18, NoteFontStyle::serif));
        documents.add(QString::fromUtf8(f.name), DocumentBridge::attributedString(now));
    }
    // Compared only after the loop, because the file is whole once every fixture has added its
    // section.
    Golden::expectFile(QStringLiteral("link-chips/documents-18-pt-serif"), documents.text());
}

namespace {

// The addresses a text was given, one line each: the linked characters and where they lead.
QString linksOf(const AttributedString &s)
{
    // Goes by runs, not by addresses: an address split over two runs gives two lines, and a text
    // without links gives an empty string.
    QString out;
    for (const AttributedString::Run &run : s.runs())
        if (run.attributes->link)
            out += QStringLiteral("  %1 -> %2\n").arg(Golden::quoted(s.string().mid(run.range.location, run.range.length)), Golden::quoted(*run.attributes->link));
    return out;
}

}  // namespace

// Detection reads only the places where an address can start: in any case, next to any punctuation
// and over text linked already in part it links what golden/link-chips/detection.txt lists.
TEST(LinkChipGolden, DetectionLinksWhatTheGoldenLists)
{
    const QStringList strings = {
        QString(),
        QStringLiteral("no address at all. just words: and dots."),
        QStringLiteral("https://a.org"),
        QStringLiteral("www.a.org"),
        QStringLiteral("www."),
        QStringLiteral("http://"),
        QStringLiteral("://www.x.org"),
        QStringLiteral(":."),
        QStringLiteral("a:b.c http:x https:/y ttp://z.org hxxp://w.org"),
        QStringLiteral("HTTPS://UPPER.ORG/X wWw.Mixed.Org HtTp://c.org"),
        QStringLiteral("httpſ://long.s.org httpS://cap.s.org"),
        QStringLiteral("xhttp://glued.org _www.under.org 1www.digit.org"),
        QStringLiteral("(https://in.brackets.org/a_(b)) \"www.quoted.org\" <http://angled.org>"),
        QStringLiteral("http://a.org/http://b.org www.a.org/www.b.org"),
        QStringLiteral("https://a.org,https://b.org;www.c.org."),
        QStringLiteral("end with https://tail.org/"),
        QStringLiteral("tab\thttps://t.org\u2003www.em.org\u2009www.thin.org"),
        QStringLiteral("line\nhttps://one.org\r\nwww.two.org\u2029http://three.org"),
        QStringLiteral("mail me@example.com or www.site.org and you@x.io."),
        QStringLiteral("ww.no www..double https://.dot.org"),
    };
    Golden::Sections sections;
    for (const QString &string : strings) {
        AttributedString plain(string, body());
        const AttributedString actual = RichText::edited(plain, [](MutableAttributedText &t) { Inkbay::NoteLinkPresentation::detect(t); });
        // Detection may set attributes but must leave the characters alone.
        EXPECT_EQ(actual.string(), string);
        sections.add(Golden::quoted(string), linksOf(actual));
    }
    // Words linked already, whole or in part, and addresses in code.
    const AttributedString mixed = text({{QStringLiteral("see "), body()},
                                         {QStringLiteral("https://a.org/x"), linkedTo(QStringLiteral("https://a.org/x"))},
                                         {QStringLiteral("/more www.b.org "), body()},
                                         {QStringLiteral("www.c.org"), linkedTo(QStringLiteral("https://other.org"))},
                                         {QStringLiteral("https://d.org"), body()},
                                         {QStringLiteral(" https://code.org\n"), storedCode()},
                                         {QStringLiteral("after www.e.org"), body()}});
    const AttributedString actual = RichText::edited(mixed, [](MutableAttributedText &t) { Inkbay::NoteLinkPresentation::detect(t); });
    // The whole value is recorded here, since linksOf would leave out the runs without a link, and
    // in this text the stretches passed over matter as much as those linked.
    sections.add(QStringLiteral("linked already in part, and code: ") + Golden::quoted(mixed.string()), Golden::runs(actual));
    Golden::expectFile(QStringLiteral("link-chips/detection"), sections.text());
}

// A chip built straight from its address is the label's chip, written once for each time the
// address is; a run that is not its own address, or is code, gets none.
TEST(LinkChipGolden, CompactedTextIsTheLabelsChipRepeated)
{
    // Addresses with a label are mixed with some that have none, such as the ftp and mailto ones.
    // The loop asks label() which is which instead of keeping a second list.
    const QStringList addresses = {
        QStringLiteral("https://qt.io"),
        QStringLiteral("http://a.b/c"),
        QStringLiteral("https://example.org/a/long/path/1/to/compact"),
        QStringLiteral("https://abcdefghij.org/klmnopqrs"),
        QStringLiteral("https://abcdefghij.org/klmnopqrst"),
        QStringLiteral("https://abcdefghij.org/klmnopqrstu"),
        QStringLiteral("https://example.com:8080/x?y=1"),
        QStringLiteral("https://example.com/#part"),
        QStringLiteral("HTTPS://EXAMPLE.COM/UP"),
        QStringLiteral("https://bücher.example/ß"),
        QStringLiteral("https://a.org/./b"),
        QStringLiteral("https://a.org/../b"),
        QStringLiteral("https://a.org/.../b"),
        QStringLiteral("https://a-.org/"),
        QStringLiteral("https://192.168.0.1/x"),
        QStringLiteral("https://a.org/%41"),
        QStringLiteral("ftp://files.org/x"),
        QStringLiteral("mailto:me@example.com"),
        QStringLiteral("not an address"),
    };
    for (const QString &address : addresses) {
        const auto name = Inkbay::NoteLinkPresentation::label(address);
        for (int times : {1, 3}) {
            const auto shown = Inkbay::NoteLinkPresentation::compactedText(linkedTo(address), address.repeated(times));
            // Without a label there can be no chip, even though the run is linked to exactly its
            // own characters.
            if (!name) {
                EXPECT_FALSE(shown) << address.toStdString();
                continue;
            }
            // Has to stop the test on failure, because the next line reads the optional.
            ASSERT_TRUE(shown) << address.toStdString();
            EXPECT_EQ(*shown, Inkbay::NoteLinkPresentation::chipText(*name).repeated(times)) << address.toStdString();
        }
        // Three refusals that hold for every address, label or not: a trailing letter makes the
        // text no whole number of repeats, a code run keeps its characters, and a run without a
        // link has nothing to be a chip of.
        EXPECT_FALSE(Inkbay::NoteLinkPresentation::compactedText(linkedTo(address), address + QStringLiteral("x"))) << address.toStdString();
        EXPECT_FALSE(Inkbay::NoteLinkPresentation::compactedText(linkedTo(address, storedCode()), address)) << address.toStdString();
        EXPECT_FALSE(Inkbay::NoteLinkPresentation::compactedText(body(), address)) << address.toStdString();
    }
}
