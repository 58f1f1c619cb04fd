/*
 * Checks how addresses in a note become links, how links are shortened to chips, and how chips
 * turn back into full addresses. Detection sets links and leaves the characters alone, over the
 * whole text or only in edited paragraphs; compaction then replaces an address linked to itself by
 * its label; the canonical form puts the address back. A chip keeps the full address as its link,
 * so the shortened characters need not hold it. The tests of these steps wrap a local string in an
 * AttributedStringText, run a step through the wrapper and read the result from the string, which
 * must therefore outlive the wrapper. One test also bounds the processor time of detection on long
 * pages.
 */
#include "EditorTestSupport.h"
#include "ThreadProcessorTime.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"

using namespace EditorTest;
namespace Link = Inkbay::NoteLinkPresentation;

namespace {
// The parameter is a copy, which compaction changes through the wrapper. The caller's string stays
// as it was, so a result can be compacted a second time and compared with itself.
AttributedString compacted(AttributedString s)
{
    AttributedStringText t(s);
    Link::compact(t);
    return s;
}

Attributes linked(const QString &address, Attributes a = body())
{
    a.link = address;
    return a;
}
}  // namespace

TEST(LinkChips, Labels)
{
    // The scheme is dropped and a port kept, while a query or fragment shrinks to its sign and an
    // ellipsis. That ending counts towards the 28 characters: example.com/abcdefghijklmnop fills
    // them alone, so with ?x after it only 25 characters stay, then an ellipsis, then the two of
    // the ending. Other schemes, and an address with no host, give no label.
    const struct {
        const char *address;
        std::optional<QString> label;
    } cases[] = {
        {"https://example.com/abcdefghijklmnopqrstuvwxyz01", QStringLiteral("example.com/abcdefghijklmno…")},  // 40 → 27 + …
        {"https://example.com/abcdefghijklmnop", QStringLiteral("example.com/abcdefghijklmnop")},                // exactly 28
        {"http://host.org:8080/p?q=1", QStringLiteral("host.org:8080/p?…")},
        {"https://host.org/p#part", QStringLiteral("host.org/p#…")},
        {"https://host.org", QStringLiteral("host.org")},
        {"https://example.com/abcdefghijklmnop?x", QStringLiteral("example.com/abcdefghijklm…?…")},  // 25 + … + ?…
        {"https://host.org/?", QStringLiteral("host.org/?…")},
        {"ftp://host.org/file", std::nullopt},
        {"mailto:a@b.org", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Link::label(QString::fromUtf8(c.address)), c.label) << c.address;
        if (c.label) {
            // The limit includes the ellipsis, which is a single QChar.
            EXPECT_LE(c.label->size(), 28);
        }
    }
}

TEST(LinkChips, DetectionSchemesCodeAndExistingLinks)
{
    // The background colour alone marks this run as code, and it is enough to keep detection away
    // from the address inside.
    Attributes code = body();
    code.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
    AttributedString s = text({{QStringLiteral("Mail me@example.org, see www.qt.io. Or ftp://files.org/x "), body()},
                               {QStringLiteral("https://in.code/x "), code},
                               {QStringLiteral("word"), linked(QStringLiteral("https://other.org"))},
                               {QStringLiteral(" https://end.org/x)."), body()}});
    AttributedStringText t(s);
    Link::detect(t);
    // Looks at the first character of the first occurrence, so a needle must be present and must
    // not occur earlier in the text. "end.org" begins after the scheme, which shows that the link
    // covers more than the opening of the address.
    auto linkAt = [&](const QString &needle) { return s.attributesAt(s.string().indexOf(needle)).link; };
    EXPECT_EQ(linkAt(QStringLiteral("me@")), QStringLiteral("mailto:me@example.org"));
    EXPECT_EQ(linkAt(QStringLiteral("www.")), QStringLiteral("http://www.qt.io"));
    EXPECT_FALSE(s.attributesAt(s.string().indexOf(QStringLiteral("www.qt.io")) + 9).link.has_value());  // the full stop
    EXPECT_FALSE(linkAt(QStringLiteral("ftp")).has_value());
    EXPECT_FALSE(linkAt(QStringLiteral("in.code")).has_value());
    EXPECT_EQ(linkAt(QStringLiteral("word")), QStringLiteral("https://other.org"));
    // The text goes on with a closing bracket and a full stop, and neither belongs to the
    // destination.
    EXPECT_EQ(linkAt(QStringLiteral("end.org")), QStringLiteral("https://end.org/x"));
}

TEST(LinkChips, AddressesWrittenTogetherAreLinkedEachOnItsOwn)
{
    const struct {
        const char *text;
        QStringList links;  // the destinations, in text order
    } cases[] = {
        {"https://a.org,https://b.org;www.c.org.", {QStringLiteral("https://a.org"), QStringLiteral("https://b.org"), QStringLiteral("http://www.c.org")}},
        {"see https://a.org/x,y;z and www.b.org,", {QStringLiteral("https://a.org/x,y;z"), QStringLiteral("http://www.b.org")}},
        {"https://a.org/?q=1,2;HTTPS://B.org", {QStringLiteral("https://a.org/?q=1,2"), QStringLiteral("HTTPS://B.org")}},
    };
    for (const auto &c : cases) {
        AttributedString s = text({{QString::fromUtf8(c.text), body()}});
        AttributedStringText t(s);
        Link::detect(t);
        QStringList found;
        for (const auto &run : s.runs())
            if (run.attributes->link)
                found.append(*run.attributes->link);
        EXPECT_EQ(found, c.links) << c.text;
    }
}

// Where a web address and a mail address overlap, the web address is linked and the mail address
// passed over, whichever starts first; an address that cannot be linked leaves the other its place.
TEST(LinkChips, OverlappingAddressesGiveTheWebAddressItsPlace)
{
    const struct {
        const char *text;
        QList<std::pair<QString, QString>> links;  // each linked stretch and its destination, in text order
    } cases[] = {
        {"see https://a.org/me@b.org now", {{QStringLiteral("https://a.org/me@b.org"), QStringLiteral("https://a.org/me@b.org")}}},
        {"write x@www.qt.io now", {{QStringLiteral("www.qt.io"), QStringLiteral("http://www.qt.io")}}},
        {"see https://a.org/%zz@b.org now", {{QStringLiteral("zz@b.org"), QStringLiteral("mailto:zz@b.org")}}},
        {"x@www.qt.io and me@c.org, www.d.org",
         {{QStringLiteral("www.qt.io"), QStringLiteral("http://www.qt.io")},
          {QStringLiteral("me@c.org"), QStringLiteral("mailto:me@c.org")},
          {QStringLiteral("www.d.org"), QStringLiteral("http://www.d.org")}}},
        {"me@c.org www.e.org/x@f.org y@g.org",
         {{QStringLiteral("me@c.org"), QStringLiteral("mailto:me@c.org")},
          {QStringLiteral("www.e.org/x@f.org"), QStringLiteral("http://www.e.org/x@f.org")},
          {QStringLiteral("y@g.org"), QStringLiteral("mailto:y@g.org")}}},
    };
    for (const auto &c : cases) {
        AttributedString s = text({{QString::fromUtf8(c.text), body()}});
        AttributedStringText t(s);
        Link::detect(t);
        QList<std::pair<QString, QString>> found;
        // The linked characters are kept beside the destination, because the destination alone
        // would not show where a link begins and ends.
        for (const auto &run : s.runs())
            if (run.attributes->link)
                found.append({s.string().mid(run.range.location, run.range.length), *run.attributes->link});
        EXPECT_EQ(found, c.links) << c.text;
    }
}

// A page of thousands of addresses is linked in time proportional to its length: the links go in in
// one change, not the whole text rebuilt once an address. The places linked to one address in one
// look hold one set of attributes.
TEST(LinkChips, ManyAddressesAreLinkedInOnePass)
{
    const auto page = [](int lines) {
        Attributes bold = body();
        bold.font = Font::system(15, Font::Bold);
        AttributedString s;
        for (int i = 0; i < lines; ++i) {
            s.append(QStringLiteral("Reference %1: ").arg(i), i % 2 ? bold : body());
            s.append(i % 3 ? QStringLiteral("see https://example.org/notes/%1 for it.\n").arg(i % 5) : QStringLiteral("mail editor@example.org.\n"), body());
        }
        return s;
    };
    // Takes the smaller of two measurements of this thread's processor time, so that one disturbed
    // round does not decide the result. The -1 means that nothing has been measured yet. The work
    // runs twice and must set up its own starting state.
    const auto least = [](const std::function<void()> &work) {
        qint64 best = -1;
        for (int round = 0; round < 2; ++round) {
            const qint64 begin = threadProcessorNs();
            work();
            const qint64 taken = threadProcessorNs() - begin;
            best = best < 0 ? taken : std::min(best, taken);
        }
        return best / 1e9;
    };
    double seconds[2] = {};
    const int sizes[2] = {10000, 40000};
    for (int k = 0; k < 2; ++k) {
        const AttributedString given = page(sizes[k]);
        AttributedString linkedPage;
        seconds[k] = least([&] {
            // Starts each round from the unlinked page. Without this the second round would look
            // through a page that already has its links, and the smaller time would measure the
            // wrong thing.
            linkedPage = given;
            AttributedStringText t(linkedPage);
            Link::detect(t);
        });
        // Collects the identity of each attribute set, not its value, so equal sets held
        // separately would count more than once. The page keeps the sets alive while their
        // identities are compared.
        QSet<const void *> sets;
        qsizetype links = 0;
        for (const auto &run : linkedPage.runs()) {
            if (!run.attributes->link)
                continue;
            ++links;
            sets.insert(run.attributes.identity());
        }
        // One address a line, with unlinked text around it, gives one linked run a line.
        EXPECT_EQ(links, sizes[k]) << sizes[k] << " lines";
        EXPECT_EQ(sets.size(), 6) << sizes[k] << " lines: the links of five web addresses and one mail address";
    }
    // The printed ratio is 1.00 when four times the lines take exactly four times as long. It is
    // for information only; the limit is checked below.
    std::printf("addresses linked: %.3f s for 10,000 lines, %.3f s for 40,000 (%.2fx linear)\n", seconds[0], seconds[1],
                seconds[1] / (4 * seconds[0]));
    // Allows six times the shorter page's time and 0.05 s for noise. If 10,000 lines take 0.10 s,
    // 40,000 may take 0.65 s, while work growing with the square of the length would need about
    // 1.6 s.
    EXPECT_LE(seconds[1], 1.5 * 4 * seconds[0] + 0.05);
}

TEST(LinkChips, TypedDetectionReadsOnlyEditedParagraphsAndSparesTheWordAtTheCaret)
{
    // Three paragraphs, each with an address: "a.org" ends its word, "b.org" is the word being typed.
    const QString string = QStringLiteral("first https://a.org here\nsecond https://b.org\nthird www.c.org now");
    // In numbers, the second paragraph starts at 25, its address ends at 45, the third paragraph
    // starts at 46, and the text has 65 characters.
    const qsizetype second = string.indexOf(QStringLiteral("second"));
    const qsizetype third = string.indexOf(QStringLiteral("third"));
    const qsizetype afterB = string.indexOf(QStringLiteral("b.org")) + 5;
    // A caret of -1 means that no word is being typed. The fourth range runs from 26 to 47, one
    // character into the third paragraph, which is enough to have all of that paragraph read; the
    // second is read too, but its address is spared because the caret stands at its end, 45. The
    // last range starts at 75, past the end, and falls back to the last paragraph.
    const struct {
        const char *name;
        Range edited;
        qsizetype caret;
        QStringList linked;
    } cases[] = {
        {"first paragraph only", Range{2, 1}, 2, {QStringLiteral("https://a.org")}},
        {"caret just after the address", Range{second, 3}, afterB, {}},
        {"caret elsewhere in the same paragraph", Range{second, 3}, second + 2, {QStringLiteral("https://b.org")}},
        {"two paragraphs, caret at the typed word", Range{second + 1, third - second}, afterB, {QStringLiteral("http://www.c.org")}},
        {"no caret to spare", Range{0, string.size()}, -1, {QStringLiteral("https://a.org"), QStringLiteral("https://b.org"), QStringLiteral("http://www.c.org")}},
        {"range beyond the text", Range{string.size() + 10, 4}, -1, {QStringLiteral("http://www.c.org")}},
    };
    for (const auto &c : cases) {
        AttributedString s = text({{string, body()}});
        AttributedStringText t(s);
        // The return value says whether anything was linked, so it has to be false exactly where
        // the expected list is empty.
        EXPECT_EQ(Link::detectTyped(t, c.edited, c.caret), !c.linked.isEmpty()) << c.name;
        QStringList found;
        for (const auto &run : s.runs())
            if (run.attributes->link)
                found.append(*run.attributes->link);
        EXPECT_EQ(found, c.linked) << c.name;
        EXPECT_EQ(s.string(), string) << c.name;
    }
}

TEST(LinkChips, CompactionRules)
{
    const QString address = QStringLiteral("https://example.org/a/long/path/that/is/long");
    // The expected chip comes from the same label and chip functions that LinkChips.Labels and the
    // golden tests cover, so this test is about when a chip is made and not about its wording.
    const QString chip = Link::chipText(*Link::label(address));
    // The same destination in another font splits the address into two runs. Neither run is the
    // whole address, so neither becomes a chip.
    Attributes partBold = linked(address);
    partBold.font = Font::system(15, Font::Bold);
    const struct {
        const char *name;
        AttributedString source;
        QString expected;
    } cases[] = {
        {"address linked to itself", text({{address, linked(address)}}), chip},
        {"written twice", text({{address + address, linked(address)}}), chip + chip},
        {"part bold stays full", text({{address.left(10), linked(address)}, {address.mid(10), partBold}}), address},
        {"word linked to a page", text({{QStringLiteral("page"), linked(address)}}), QStringLiteral("page")},
        {"mailto never a chip", text({{QStringLiteral("me@example.org"), body()}}), QStringLiteral("me@example.org")},
    };
    for (const auto &c : cases) {
        const AttributedString s = compacted(c.source);
        EXPECT_EQ(s.string(), c.expected) << c.name;
        EXPECT_EQ(compacted(s), s) << c.name;  // compacting again changes nothing
    }
    const AttributedString twice = compacted(text({{address + address, linked(address)}}));
    // The second chip starts where the first ends and has to lead to the whole address as well.
    EXPECT_EQ(twice.attributesAt(chip.size()).link, address);
    EXPECT_EQ(twice.attributesAt(0).display.value(Link::toolTipKey).toString(), address);
}

TEST(LinkChips, CopyStoreAndReopen)
{
    const QString address = QStringLiteral("https://example.org/a/long/path/that/is/long");
    AttributedString s = compacted(text({{QStringLiteral("See "), body()}, {address, linked(address)}, {QStringLiteral(" now"), body()}}));
    AttributedStringText t(s);
    // "See " has four characters, so the chip starts at 4 and the range below ends five characters
    // into it. A chip cut by the selection is copied as its whole address, never as a piece of the
    // label.
    const qsizetype chipStart = 4;
    const auto half = Link::copiedSelection(t, Range{0, chipStart + 5});
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->string(), QStringLiteral("See ") + address);
    // The tooltip belongs to the chip on screen; a copied address must not carry it along.
    EXPECT_FALSE(half->attributesAt(5).display.contains(Link::toolTipKey));
    EXPECT_FALSE(Link::copiedSelection(t, Range{0, 3}).has_value());  // no chip: copied as it is
    EXPECT_TRUE(Link::containsCompactLink(t));

    // Works on a copy, since the chips in s are needed again at the end of the test.
    AttributedString stored = s;
    AttributedStringText st(stored);
    Link::canonical(st);
    EXPECT_EQ(stored.string(), QStringLiteral("See ") + address + QStringLiteral(" now"));
    EXPECT_EQ(stored.attributesAt(5).link, address);
    EXPECT_TRUE(stored.attributesAt(5).display.isEmpty());

    // Stored → display gives the same chips again.
    const NoteAppearance a = appearance(15);
    // Goes from stored to display, back to stored, and to display again under one appearance.
    // Comparing with s also shows that the full display makes the same chips as compaction alone.
    const auto reopened = Inkbay::NoteTextForms::display(Inkbay::NoteTextForms::canonical(Inkbay::NoteTextForms::display(stored, a).text, a), a);
    EXPECT_EQ(reopened.text.string(), s.string());
}

// Every host written one way or another joined to every path: the label is the parser's.
TEST(LinkChips, LabelsOfCommonAddressesAreTheParsersLabels)
{
    // Each scheme meets each host and path, 7 × 36 × 28 = 7,056 addresses in all. The last three
    // schemes are ones a label should not be read from.
    const QStringList schemes = {QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("HTTPS://"), QStringLiteral("Http://"),
                                 QStringLiteral("ftp://"), QStringLiteral("https:/"), QStringLiteral("")};
    // Includes the edges of host names: 63 letters is the longest label DNS allows and 64 one too
    // many, and four labels of 60 with their dots and "org" make 247 characters. Numeric hosts
    // such as 127.1, 0x7f.1 and 4294967295 are there because URL parsers may read them as IPv4
    // addresses.
    const QStringList hosts = {
        QStringLiteral("example.org"), QStringLiteral("a.b.c.example.co.uk"), QStringLiteral("localhost"), QStringLiteral("x"),
        QStringLiteral("my-site.example"), QStringLiteral("-lead.org"), QStringLiteral("trail-.org"), QStringLiteral("dou--ble.org"),
        QStringLiteral("xn--bcher-kva.example"), QStringLiteral("xn--.org"), QStringLiteral("Example.ORG"), QStringLiteral("ex_ample.org"),
        QStringLiteral("example..org"), QStringLiteral(".example.org"), QStringLiteral("example.org."), QStringLiteral("1.2.3.4"),
        QStringLiteral("01.2.3.4"), QStringLiteral("1.2.3.04"), QStringLiteral("0x7f.1"), QStringLiteral("127.1"), QStringLiteral("4294967295"),
        QStringLiteral("123.example"), QStringLiteral("example.123"), QStringLiteral("a1.b2"), QStringLiteral("bücher.example"),
        QStringLiteral("user@example.org"), QStringLiteral("example.org:8080"), QStringLiteral("example.org:"), QStringLiteral("[::1]"),
        QString(64, u'a') + QStringLiteral(".org"), QString(63, u'a') + QStringLiteral(".org"),
        (QString(60, u'a') + u'.').repeated(4) + QStringLiteral("org"), QStringLiteral(""), QStringLiteral("exa mple.org"),
        QStringLiteral("example.org\\evil"), QStringLiteral("a%41.org")};
    // After example.org, "/abcdefghijklmnop" makes exactly 28 characters and the same path with a
    // q makes 29, so both sides of the label's limit are met. Dot segments, percent signs and
    // reserved characters are there because a parser may rewrite or reject them.
    const QStringList paths = {QStringLiteral(""), QStringLiteral("/"), QStringLiteral("/a/long/path/17/to/compact"), QStringLiteral("/abcdefghijklmnop"),
                               QStringLiteral("/abcdefghijklmnopq"), QStringLiteral("/a//b"), QStringLiteral("/./a"), QStringLiteral("/a/.."),
                               QStringLiteral("/a/../b"), QStringLiteral("/.hidden/..x"), QStringLiteral("/~user/_x-y.z"), QStringLiteral("/UPPER/Case"),
                               QStringLiteral("/%41"), QStringLiteral("/a b"), QStringLiteral("/a?q=1"), QStringLiteral("/a#f"), QStringLiteral("?q"),
                               QStringLiteral("#f"), QStringLiteral("/ä"), QStringLiteral("/a:b"), QStringLiteral("/a@b"), QStringLiteral("/a!$&'()*+,;=b"),
                               QStringLiteral("/[x]"), QStringLiteral("/a\\b"), QStringLiteral("/a\"b"), QStringLiteral("/{x}|^`"), QStringLiteral("/..."),
                               QStringLiteral("/%")};
    int common = 0;
    for (const QString &scheme : schemes) {
        for (const QString &host : hosts) {
            for (const QString &path : paths) {
                const QString address = scheme + host + path;
                EXPECT_EQ(Link::label(address), Link::parsedLabel(address)) << address.toStdString();
                if (scheme.startsWith(QLatin1String("http")) && Link::label(address))
                    ++common;
            }
        }
    }
    // Two empty labels are equal too. Without this count the test would pass even if no address
    // had a label.
    EXPECT_GT(common, 100);  // the table reaches the addresses read without the parser
}
