/*
 * Builds random attributed strings one paragraph at a time: a paragraph style is drawn first, then
 * an optional list marker, up to four runs of text or attachments, and a paragraph end, after
 * which the style is laid over the whole paragraph. All draws come from one engine, so adding,
 * dropping or reordering a draw changes everything drawn after it. The lists of the latest listed
 * paragraph are kept between paragraphs, and between calls of text(), so that later ones can
 * continue them.
 */
#pragma once

// Seeded random attributed strings for the round-trip property tests: random runs of every
// attribute on the grids the stored form keeps exactly, every paragraph end, lists, links and
// attachments. The same seed always gives the same text, so a failure names its seed.

#include "Inkbay/RichText/AttributedString.h"

#include <QStringList>

#include <random>

namespace RandomText {

using namespace Inkbay::RichText;

// The flags are tested before the draws that belong to them, so switching one on also shifts the
// random sequence and gives a different text for the same seed.
struct Options {
    bool attachments = false;  // plain RTF leaves attachments out
    bool displayKeys = false;  // only the document bridge keeps display-only attributes
    // The last paragraph ends without a paragraph end, and a link runs into it from an earlier
    // paragraph (to the text's end or into the middle of that paragraph), as pasted rich text has it.
    bool linkIntoOpenLastParagraph = false;
};

class Generator {
public:
    explicit Generator(unsigned seed, Options options) : m_random(seed), m_options(options) {}

    // Each call goes on where the last left the engine, so a generator used twice gives two
    // different texts.
    AttributedString text()
    {
        AttributedString s;
        // A link that runs into the last paragraph needs one before it to start in, hence at least
        // two.
        const int paragraphs = between(m_options.linkIntoOpenLastParagraph ? 2 : 1, 6);
        qsizetype lastParagraph = 0;
        for (int p = 0; p < paragraphs; ++p) {
            AttributedString paragraph;
            // Drawn before the content, because whether a marker is written depends on the style's
            // lists.
            const std::optional<ParagraphStyle> style = chance(2) ? std::optional<ParagraphStyle>(paragraphStyle()) : std::nullopt;
            if (style && !style->textLists.isEmpty() && chance(2)) {
                // The marker as the other platform writes it, between tabs.
                static const QStringList markers = {QStringLiteral("•"), QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("◦")};
                // The marker is picked without regard to the list's format, so a bullet may stand
                // in a numbered list; text and list can disagree.
                paragraph.append(QStringLiteral("\t") + pick(markers) + QStringLiteral("\t"), characterAttributes());
            }
            // With no runs the paragraph may be empty but for its end, which is a case of its own
            // for reader and writer.
            const int runs = between(0, 4);
            for (int r = 0; r < runs; ++r) {
                if (m_options.attachments && chance(6)) {
                    Attributes a = characterAttributes();
                    a.attachment = attachment();
                    // One or two attachment characters in a row share a single run and the same
                    // attachment.
                    paragraph.append(QString(between(1, 2), QChar(AttachmentCharacter)), a);
                } else {
                    paragraph.append(runText(), characterAttributes());
                }
            }
            static const QStringList ends = {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x2029))};
            QString end = pick(ends);
            // A line feed right after a paragraph's CR would join that paragraph (CR LF is one end).
            if (paragraph.isEmpty() && s.string().endsWith(u'\r') && end.startsWith(u'\n'))
                end = QString(QChar(0x2029));
            if (p + 1 == paragraphs && m_options.linkIntoOpenLastParagraph) {
                // Where the last paragraph begins; the link set after the loop has to cross this
                // point.
                lastParagraph = s.length();  // no paragraph end after it
            } else if (end == QLatin1String("\r\n") && chance(3)) {
                // The two halves of one paragraph end get attributes of their own, so a run
                // boundary falls inside CR LF.
                paragraph.append(QStringLiteral("\r"), characterAttributes());
                paragraph.append(QStringLiteral("\n"), characterAttributes());
            } else if (p + 1 < paragraphs || chance(2)) {
                // Paragraphs before the last always get an end, or they would merge with the next;
                // the last gets one half the time.
                paragraph.append(end, characterAttributes());
            }
            // Applied once the end is in place, so that the paragraph end carries the same style
            // as the text before it.
            if (style)
                paragraph.setParagraphStyle(Range{0, paragraph.length()}, *style);
            s.append(paragraph);
        }
        // The last paragraph may have come out empty, and then there is nothing for a link to run
        // into.
        if (m_options.linkIntoOpenLastParagraph && lastParagraph > 0 && s.length() > lastParagraph) {
            static const QStringList links = {QStringLiteral("https://example.org/goes/on"), QStringLiteral("mailto:someone@example.org"),
                                              QStringLiteral("https://example.org/") + QString(between(20, 4000), QChar(u'y'))};
            // Start and end lie on either side of the last paragraph's beginning. If it begins at
            // 10 and the text is 15 long, the link starts at 0 to 9 and ends at 11 to 15, so it
            // covers at least one character on each side.
            const qsizetype from = between(0, int(lastParagraph) - 1);
            const qsizetype to = chance(2) ? s.length() : between(int(lastParagraph) + 1, int(s.length()));
            s.setLink(Range{from, to - from}, pick(links));
        }
        return s;
    }

private:
    // Both bounds are included, and low must not exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // True once in oneIn draws on average: chance(2) is an even choice, and !chance(5) holds four
    // times in five.
    bool chance(int oneIn) { return between(1, oneIn) == 1; }
    // The list must not be empty, since there would be no valid index to draw.
    template <typename T>
    T pick(const QList<T> &list) { return list.at(between(0, int(list.size()) - 1)); }
    // A value on a grid of 1/denominator, computed as the reader computes it.
    double grid(int low, int high, int denominator) { return between(low, high) / double(denominator); }

    QString runText()
    {
        // No piece holds CR, LF or U+2029, so a run cannot split its paragraph; U+2028 only breaks
        // a line. U+FFFC occurs here as plain text without an attachment, even when attachments
        // are off. U+D800 is half a surrogate pair, and no piece starts with the other half, so it
        // stays unpaired.
        static const QStringList pieces = {
            QStringLiteral("plain words"), QStringLiteral("{braces} \\back\\slash"), QStringLiteral("tab\there"),
            QStringLiteral("ünïcödé"), QStringLiteral("日本語のテキスト"), QStringLiteral("😀 emoji"), QString(QChar(0x2028)),
            QString(QChar(0xFDD0)), QString(QChar(0xFDD1)), QStringLiteral("\"quotes\";"), QString(QChar(0xFFFC)),
            QStringLiteral("x"), QString(QChar(0x00A0)), QStringLiteral("\x01\x1f"), QString(QChar(0xD800)),
        };
        QString text;
        const int count = between(1, 3);
        for (int i = 0; i < count; ++i)
            text += pick(pieces);
        return text;
    }

    Color color()
    {
        static const QList<Color::Space> spaces = {Color::Space::SRGB, Color::Space::GenericRGB, Color::Space::Gray, Color::Space::DisplayP3};
        Color c;
        c.space = pick(spaces);
        // Components run from 0 to 1 in steps of 0.00001.
        c.red = grid(0, 100000, 100000);
        // A gray has one level, so the three components are kept equal.
        c.green = c.space == Color::Space::Gray ? c.red : grid(0, 100000, 100000);
        c.blue = c.space == Color::Space::Gray ? c.red : grid(0, 100000, 100000);
        c.alpha = chance(2) ? 1.0 : grid(0, 100000, 100000);
        // The name is added without regard to the space and components already drawn.
        if (chance(4))
            c.catalogName = pick(QStringList{QStringLiteral("labelColor"), QStringLiteral("InkbayCodeSurface")});
        return c;
    }

    // A colour once in three; behind a chance(5), as for the underline, that makes one in fifteen.
    std::optional<Color> maybeColor() { return chance(3) ? std::optional<Color>(color()) : std::nullopt; }

    Attributes characterAttributes()
    {
        // Awkward names on purpose: a semicolon, which ends an entry in RTF's font table, a
        // leading dot, Japanese characters, and style words such as "-Light" beside a weight drawn
        // separately.
        static const QStringList families = {Font::SystemFamily, Font::SystemMonospacedFamily, QStringLiteral("Helvetica"),
                                             QStringLiteral("Family-Light"), QStringLiteral("Semi;colon"), QStringLiteral("DejaVu Sans Mono"),
                                             QStringLiteral("ヒラギノ角ゴ"), QStringLiteral(".SFNS-Bold")};
        static const QList<int> weights = {100, 300, 400, 500, 600, 700, 800, 900};
        static const QList<int> lines = {LineStyle::None, LineStyle::Single, LineStyle::Double, LineStyle::Thick,
                                         LineStyle::Single | LineStyle::PatternDot, LineStyle::Thick | LineStyle::PatternDash | LineStyle::ByWord};
        Attributes a;
        // Sizes are quarter points: 4/4 to 400/4, so 1 to 100.
        if (!chance(5))
            a.font = Font{pick(families), grid(4, 400, 4), pick(weights), chance(3)};
        a.foregroundColor = maybeColor();
        a.backgroundColor = maybeColor();
        // Twentieths from -2 to 2, so the kern can also be set to exactly 0, unlike one that is
        // not set.
        if (chance(4))
            a.kern = grid(-40, 40, 20);
        a.underlineStyle = pick(lines);
        // Drawn independently of the line style, so a colour may come with no line to paint.
        a.underlineColor = chance(5) ? maybeColor() : std::nullopt;
        a.strikethroughStyle = pick(lines);
        a.strikethroughColor = chance(5) ? maybeColor() : std::nullopt;
        if (chance(5))
            a.strokeWidth = grid(-100, 100, 20);
        a.strokeColor = chance(5) ? maybeColor() : std::nullopt;
        if (chance(4))
            a.baselineOffset = grid(-20, 20, 2);
        if (chance(4)) {
            // Covers quotes and a backslash, an empty address, non-ASCII characters with a tab,
            // and an address of more than 9,000 characters.
            static const QStringList links = {QStringLiteral("https://example.org/a?b=\"c\"\\d"), QString(),
                                              QStringLiteral("mailto:someone@example.org"), QStringLiteral("https://例え.jp/ü\t😀"),
                                              QStringLiteral("https://example.org/") + QString(9000, QChar(u'x'))};
            a.link = pick(links);
        }
        if (m_options.displayKeys && chance(4)) {
            // The second key is only ever added together with this one.
            a.display.insert(QStringLiteral("InkbayCodeBlock"), true);
            if (chance(2))
                a.display.insert(QStringLiteral("InkbayOriginalKern"), QStringLiteral("InkbayAbsentAttribute"));
        }
        return a;
    }

    ParagraphStyle paragraphStyle()
    {
        static const QList<TextAlignment> alignments = {TextAlignment::Natural, TextAlignment::Left, TextAlignment::Right,
                                                        TextAlignment::Center, TextAlignment::Justified};
        static const QList<WritingDirection> directions = {WritingDirection::Natural, WritingDirection::LeftToRight, WritingDirection::RightToLeft};
        ParagraphStyle s;
        s.alignment = pick(alignments);
        s.baseWritingDirection = pick(directions);
        // Lengths are twentieths of a point, the unit RTF measures in: 2000/20 is 100 points.
        s.headIndent = chance(2) ? 0 : grid(0, 2000, 20);
        s.firstLineHeadIndent = chance(2) ? s.headIndent : grid(-200, 2000, 20);
        s.tailIndent = chance(2) ? 0 : grid(-2000, 2000, 20);
        s.paragraphSpacingBefore = chance(2) ? 0 : grid(0, 400, 20);
        s.paragraphSpacing = chance(2) ? 0 : grid(0, 400, 20);
        // The range starts at 1, so a drawn value is never the 0 that the other branch gives; the
        // following fields do the same.
        s.lineSpacing = chance(2) ? 0 : grid(1, 400, 20);
        // RTF counts a line height multiple in 240ths of a line, so this runs from 1/240 to 3.
        s.lineHeightMultiple = chance(2) ? 0 : grid(1, 720, 240);
        s.minimumLineHeight = chance(2) ? 0 : grid(1, 1000, 20);
        // Independent of the minimum, which may therefore be the larger of the two.
        s.maximumLineHeight = chance(2) ? 0 : grid(1, 1000, 20);
        s.defaultTabInterval = chance(2) ? 0 : grid(1, 1000, 20);
        static const QList<TabStop::Kind> kinds = {TabStop::Kind::Left, TabStop::Kind::Right, TabStop::Kind::Center, TabStop::Kind::Decimal};
        // Up to three stops, in no particular order and possibly at the same position.
        for (int i = between(0, 3); i > 0; --i)
            s.tabStops.append(TabStop{grid(0, 10000, 20), pick(kinds)});
        // A paragraph without lists leaves m_lastLists as it was, so a later one can resume them
        // after a gap.
        if (chance(2)) {
            static const QStringList formats = {QStringLiteral("{disc}"), QStringLiteral("{circle}"), QStringLiteral("{decimal}."),
                                                QStringLiteral("({lower-roman})"), QStringLiteral("{upper-alpha}"), QStringLiteral("{hyphen}"),
                                                QStringLiteral("{none}")};
            for (int depth = between(1, 3); depth > 0; --depth)
                s.textLists.append(TextList{pick(formats), between(0, 3), chance(4)});
            // Paragraphs next to each other share their outer levels, as list items do.
            if (!m_lastLists.isEmpty() && chance(2))
                s.textLists = m_lastLists.mid(0, between(1, int(m_lastLists.size())));
            // Remembers what was really used. If three levels were kept and the next paragraph
            // takes two of them, only those two can be continued, until fresh lists are drawn.
            m_lastLists = s.textLists;
        }
        return s;
    }

    Attachment attachment()
    {
        // Equal names always hold equal contents: the writer renames different files of one name.
        const int n = between(0, 3);
        Attachment a;
        a.fileName = QStringLiteral("image %1 ünï.png").arg(n);
        // 0 gives 1 byte of 'a', 1 gives 101 of 'b', 2 gives 201 of 'c', and 3 an empty file.
        a.contents = n == 3 ? QByteArray() : QByteArray(n * 100 + 1, char('a' + n));
        // Drawn anew each time, so attachments with the same name and contents can differ in
        // bounds. Width and height run from 0 to 200 points and may be 0.
        a.bounds = QRectF(grid(-100, 100, 20), grid(-100, 100, 20), grid(0, 4000, 20), grid(0, 4000, 20));
        return a;
    }

    std::mt19937 m_random;
    Options m_options;
    // Lists of the latest paragraph that had any, outermost first; empty until there has been one.
    QList<TextList> m_lastLists;
};

}  // namespace RandomText
