// What reading rich text costs grows with the input and no faster: whatever the writer wrote reads
// back whole, and hostile input is read or refused in time and memory in proportion to its size.
// Each case runs in a child process of its own, whose CPU time and peak memory are measured.

#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include "ChildCost.h"
#include "StoredForm.h"
#include "TableRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

using namespace Inkbay::RichText;
using ChildCost::Cost;
using ChildCost::measure;
using ChildCost::measureWork;
using ChildCost::require;

namespace {

// Text whose formatting changes every `runLength` characters, between bold and plain, so that
// every run is a run of its own.
AttributedString alternating(qsizetype runs, qsizetype runLength)
{
    Attributes plain = StoredForm::body();
    Attributes bold = plain;
    bold.font = Font::system(15, Font::Bold);
    AttributedString text;
    text.reserve(runs * runLength, runs);
    QString pieces[2];
    for (int k = 0; k < 2; ++k) {
        pieces[k] = QString(runLength, QChar(u'a' + k));
        if (runLength > 8)
            pieces[k][runLength / 2] = u'\n';  // paragraphs too
    }
    for (qsizetype i = 0; i < runs; ++i)
        text.append(pieces[i % 2], i % 2 ? bold : plain);
    return text;
}

// Repeats a piece until the buffer holds about `size` bytes.
QByteArray repeated(const QByteArray &head, const std::function<QByteArray(int)> &piece, const QByteArray &tail, qsizetype size)
{
    QByteArray out = head;
    out.reserve(size + tail.size() + 256);
    for (int i = 0; out.size() + tail.size() < size; ++i)
        out += piece(i);
    return out + tail;
}

QByteArray number(int n)
{
    return QByteArray::number(n);
}

}  // namespace

// Notes as long as anyone writes, and the densest formatting the writer writes (a run for every
// character), read back equal, within the memory their size allows.
TEST(ReadingCost, WhatTheWriterWritesReadsBackWithinItsMemory)
{
    const ReadLimits limits;
    const struct Case {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"1,000,000 runs of one character", alternating(1000000, 1)},
        {"1,000,000 runs of a few words", alternating(1000000, 20)},
        {"40 MB of text", alternating(4000, 10000)},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const QByteArray rtf = writeRtf(c.text);
        const QByteArray rtfd = writeRtfd(c.text);
        const Cost asRtf = measure([&] { require(readRtf(rtf) == c.text); });
        const Cost asRtfd = measure([&] { require(readRtfd(rtfd) == c.text); });
        std::printf("%-34s %6.1f MB: RTF %.2f s %ld MB, RTFD %.2f s %ld MB, bound %lld MB\n", c.name, rtf.size() / 1e6, asRtf.seconds,
                    asRtf.megabytes, asRtfd.seconds, asRtfd.megabytes, static_cast<long long>(limits.memoryFor(rtf.size()) >> 20));
        ASSERT_TRUE(asRtf.finished);
        ASSERT_TRUE(asRtfd.finished);
        EXPECT_EQ(asRtf.outcome, 0);
        EXPECT_EQ(asRtfd.outcome, 0);
        EXPECT_LE(asRtf.kilobytes * 1024, limits.memoryFor(rtf.size()));
        EXPECT_LE(asRtfd.kilobytes * 1024, limits.memoryFor(rtf.size()));
        // The RTFD's runs are the RTF's: they are not copied a second time (the container's TXT.rtf is).
        EXPECT_LE(asRtfd.kilobytes, asRtf.kilobytes * 11 / 10 + rtfd.size() / 1024 + 4096);
    });
}

// The tables the writer writes grow with the note: a font for every family, a colour for every
// colour, a list for every run of list paragraphs, a file for every attachment. However many a note
// needs, they read back; only the memory the input may cost bounds them. Each note is made in a child
// process of its own too, so that the large values it frees do not change what later cases measure.
TEST(ReadingCost, NotesWithLargeTablesReadBackWithinTheirMemory)
{
    constexpr int Count = 110000;  // more than any fixed cap a reader might set at a round number
    auto build = [](int count, const std::function<void(AttributedString &, int)> &add) {
        return [count, add] {
            AttributedString text;
            for (int i = 0; i < count; ++i)
                add(text, i);
            return text;
        };
    };
    const struct Case {
        const char *name;
        std::function<AttributedString()> text;
    } cases[] = {
        {"a colour for every run", build(Count, [](AttributedString &text, int i) {
             Attributes a = StoredForm::body();
             a.foregroundColor = Color::srgb((i % 100) / 100.0, (i / 100 % 100) / 100.0, (i / 10000) / 100.0);
             text.append(QStringLiteral("ab"), a);
         })},
        {"a font family for every run", build(Count, [](AttributedString &text, int i) {
             Attributes a = StoredForm::body();
             a.font->family = QStringLiteral("Family%1").arg(i);
             text.append(QStringLiteral("ab"), a);
         })},
        {"a list for every other paragraph", build(2 * Count, [](AttributedString &text, int i) {
             Attributes a = StoredForm::body();
             if (i % 2 == 0) {
                 ParagraphStyle style;
                 style.textLists = {TextList{QStringLiteral("{hyphen}"), 1, false}};
                 a.paragraphStyle = style;
             }
             text.append(QStringLiteral("item\n"), a);
         })},
        {"an attachment for every run", build(Count, [](AttributedString &text, int i) {
             Attributes a = StoredForm::body();
             Attachment attachment;
             attachment.fileName = QStringLiteral("file%1.txt").arg(i);
             attachment.contents = QByteArray::number(i);
             a.attachment = attachment;
             text.append(QString(QChar(AttachmentCharacter)), a);
             text.append(QStringLiteral(" "), StoredForm::body());
         })},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        // The outer child makes the note and its RTFD; the inner one reads it back, measured.
        const Cost outer = measure([&] {
            const AttributedString text = c.text();
            const QByteArray rtfd = writeRtfd(text);
            const qsizetype bound = ReadLimits{}.memoryFor(rtfd.size());
            const Cost cost = measure([&] { require(readRtfd(rtfd) == text); });
            std::printf("%-34s %6.1f MB RTFD: %s %.2f s %ld MB, bound %lld MB\n", c.name, rtfd.size() / 1e6,
                        cost.outcome ? "refused or unequal" : "read back", cost.seconds, cost.megabytes, static_cast<long long>(bound >> 20));
            std::fflush(stdout);
            require(cost.finished && cost.outcome == 0);
            require(cost.kilobytes * 1024 <= bound);
        });
        ASSERT_TRUE(outer.finished);
        EXPECT_EQ(outer.outcome, 0) << "not read back whole within its memory (see above)";
    });
}

// A long note's RTFD reads within 20 times its stored size.
TEST(ReadingCost, ALongNoteReadsWithinTwentyTimesItsSize)
{
    const AttributedString note = alternating(300000, 12);
    const QByteArray rtfd = writeRtfd(note);
    const Cost cost = measure([&] { require(readRtfd(rtfd) == note); });
    std::printf("300,000 runs, %.1f MB as RTFD: %.2f s, %ld MB\n", rtfd.size() / 1e6, cost.seconds, cost.megabytes);
    ASSERT_TRUE(cost.finished);
    EXPECT_EQ(cost.outcome, 0);
    EXPECT_LE(cost.kilobytes * 1024, 20 * rtfd.size());
}

// Input that makes more than its bytes say (state every group inherits, formatting that changes
// with every character, groups within groups, lists of many levels) is read, or refused with
// LimitExceeded, in time proportional to its size and in no more memory than its size allows.
TEST(ReadingCost, HostileRichTextIsReadInTimeAndMemoryProportionalToItsSize)
{
    constexpr qsizetype Size = 3 * 1024 * 1024;
    const ReadLimits limits;
    QByteArray manyTabStops = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        manyTabStops += "\\tx" + number(i);
    QByteArray fonts = "{\\fonttbl";
    for (int i = 0; i < 500; ++i)
        fonts += "\\f" + number(i) + "\\fnil Font" + number(i) + ";";
    fonts += "}{\\colortbl;";
    for (int i = 0; i < 500; ++i)
        fonts += "\\red" + number(i % 256) + "\\green" + number(i / 256) + "\\blue9;";
    fonts += "}";
    QByteArray levels = "{\\rtf1{\\*\\listtable{\\list";
    for (int i = 0; i < 20000; ++i)
        levels += "{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}";
    levels += "\\listid1}}";
    const QByteArray deep = QByteArray(250, '{');
    const QByteArray closing = QByteArray(250, '}');

    const struct Case {
        const char *name;
        QByteArray rtf;
    } cases[] = {
        {"plain text (the baseline)", repeated("{\\rtf1 ", [](int) { return QByteArray("plain words "); }, "}", Size)},
        {"tab stops across 100,000 groups",
         repeated(manyTabStops, [](int i) { return "{\\tx" + number(i) + " a}"; }, "}", Size)},
        {"paragraphs under 100,000 tab stops",
         repeated(manyTabStops, [](int i) { return "{\\tx" + number(i) + " a\\par}"; }, "}", Size)},
        {"runs with their own font and colours",
         repeated("{\\rtf1 " + fonts, [](int i) {
             return "\\f" + number(i % 500) + "\\fs" + number(20 + i % 7) + "\\cf" + number(i % 499 + 1) + "\\cb" + number((i + 1) % 499 + 1) + " a";
         }, "}", Size)},
        {"deep nesting", repeated("{\\rtf1 ", [&](int i) { return deep + (i % 2 ? "\\b a" : "\\i b") + closing; }, "}", Size)},
        {"many list levels", repeated(levels, [](int i) { return "\\pard\\ls1\\ilvl" + number(i % 20000) + " x\\par "; }, "}", Size)},
    };
    // The baseline is the middle of three readings of the plain file, so that one slow moment of a
    // busy machine does not set it. Time is the reader's own work on memory the process holds (fresh
    // pages cost what the machine charges for them; how many the reader may take is the bound below).
    const Cost plainCost = measure([&] { readRtf(cases[0].rtf); });
    double plain[3];
    for (double &seconds : plain)
        seconds = measureWork([&] { readRtf(cases[0].rtf); }, plainCost).seconds;
    std::sort(std::begin(plain), std::end(plain));
    const double baseline = plain[1];
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const Cost cost = measure([&] { readRtf(c.rtf); });
        const Cost work = measureWork([&] { readRtf(c.rtf); }, cost);
        ASSERT_TRUE(cost.finished);
        ASSERT_TRUE(work.finished);
        std::printf("%-38s %.1f MB %s %.3f s (%.3f s on fresh pages) %ld MB (bound %lld MB)\n", c.name, c.rtf.size() / 1e6,
                    cost.outcome ? "refused" : "read   ", work.seconds, cost.seconds, cost.megabytes,
                    static_cast<long long>(limits.memoryFor(c.rtf.size()) >> 20));
        EXPECT_TRUE(cost.outcome == 0 || cost.outcome == int(RichTextErrorCode::LimitExceeded)) << cost.outcome;
        EXPECT_EQ(work.outcome, cost.outcome);
        EXPECT_LE(work.seconds, 10 * baseline);
        EXPECT_LE(cost.kilobytes * 1024, limits.memoryFor(c.rtf.size()));
    });
}

// A field is read once, however many results follow its instruction: a long link followed by many
// results, or by results with text between them, is read (or refused with LimitExceeded, when the
// note it makes would be stored in far more than its size) in time proportional to its bytes. Each
// shape is read at two sizes, each within ten times the time of plain text of its size, and the larger
// in no more than twice its share of the smaller's time. A child that works far longer is stopped.
TEST(ReadingCost, AFieldIsReadOnceHoweverManyResultsFollowIt)
{
    constexpr qsizetype Sizes[] = {768 * 1024, 3 * 1024 * 1024};
    constexpr int Stopped = 20;  // seconds of processor time: plain text of these sizes takes well under one
    // An instruction as long as half the file, then pieces until the file is full.
    const auto field = [](qsizetype size, const QByteArray &piece) {
        const QByteArray head = "{\\rtf1\\ansi {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/" + QByteArray(size / 2, 'a') + "\"}}";
        return repeated(head, [&](int) { return piece; }, "}}", size);
    };
    const struct Shape {
        const char *name;
        std::function<QByteArray(qsizetype)> rtf;
    } shapes[] = {
        {"plain text (the baseline)", [](qsizetype size) { return repeated("{\\rtf1 ", [](int) { return QByteArray("plain words "); }, "}", size); }},
        {"a long link with many results", [&](qsizetype size) { return field(size, "{\\fldrslt x}"); }},
        {"a long link with text between its results", [&](qsizetype size) { return field(size, "{\\fldrslt x}y"); }},
        {"a long link with results and instructions", [&](qsizetype size) { return field(size, "{\\*\\fldinst z}{\\fldrslt x}"); }},
    };
    // Middle of three readings, so that one slow moment of a busy machine sets nothing.
    const auto seconds = [&](const QByteArray &rtf, int *outcome) {
        const Cost cost = measure([&] { readRtf(rtf); }, {}, Stopped);
        if (!cost.finished)
            return -1.0;
        double taken[3];
        for (double &t : taken) {
            const Cost work = measureWork([&] { readRtf(rtf); }, cost, Stopped);
            t = work.finished ? work.seconds : -1.0;
        }
        std::sort(std::begin(taken), std::end(taken));
        *outcome = cost.outcome;
        return taken[0] < 0 ? -1.0 : taken[1];
    };
    double plain[2] = {};
    for (int k = 0; k < 2; ++k) {
        int outcome = 0;
        plain[k] = seconds(shapes[0].rtf(Sizes[k]), &outcome);
        ASSERT_GT(plain[k], 0.0) << "plain text of " << Sizes[k] << " bytes did not finish in time";
    }
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        double taken[2] = {};
        for (int k = 0; k < 2; ++k) {
            const QByteArray rtf = shape.rtf(Sizes[k]);
            int outcome = 0;
            taken[k] = seconds(rtf, &outcome);
            std::printf("%-44s %.2f MB: %s %.3f s (plain text %.3f s)\n", shape.name, rtf.size() / 1e6,
                        taken[k] < 0 ? "stopped" : outcome ? "refused" : "read   ", taken[k], plain[k]);
            std::fflush(stdout);
            EXPECT_TRUE(outcome == 0 || outcome == int(RichTextErrorCode::LimitExceeded)) << outcome;
            EXPECT_LE(taken[k], 10 * plain[k]);
            if (taken[k] < 0)
                break;
        }
        if (taken[0] < 0 || taken[1] < 0) {
            ADD_FAILURE() << "stopped after " << Stopped << " s of work";
            continue;
        }
        const double growth = double(Sizes[1]) / double(Sizes[0]);
        EXPECT_LE(taken[1], 2 * growth * std::max(taken[0], plain[0])) << "grows faster than its size";
    }
}

// Runs of one text share what they have in common: a note of one-word runs, every other one bold,
// reads within 20 times its RTF's size, and twice the runs take no more than twice the memory.
TEST(ReadingCost, OneWordRunsReadWithinTwentyTimesTheirSize)
{
    constexpr qsizetype Runs[] = {150000, 300000};
    long kilobytes[2] = {};
    qsizetype bytes[2] = {};
    for (int k = 0; k < 2; ++k) {
        Attributes plain = StoredForm::body();
        Attributes bold = plain;
        bold.font = Font::system(15, Font::Bold);
        AttributedString note;
        note.reserve(Runs[k] * 3, Runs[k]);
        const QString words[] = {QStringLiteral("an "), QStringLiteral("to "), QStringLiteral("it\n")};
        for (qsizetype i = 0; i < Runs[k]; ++i)
            note.append(i % 20 == 19 ? words[2] : words[i % 2], i % 2 ? bold : plain);
        const QByteArray rtf = writeRtf(note);
        const Cost cost = measure([&] { require(readRtf(rtf) == note); });
        std::printf("%lld one-word runs, %.2f MB of RTF: %.2f s, %ld MB (%.1f times its size)\n", static_cast<long long>(Runs[k]),
                    rtf.size() / 1e6, cost.seconds, cost.megabytes, cost.kilobytes * 1024.0 / rtf.size());
        ASSERT_TRUE(cost.finished);
        EXPECT_EQ(cost.outcome, 0);
        EXPECT_LE(cost.kilobytes * 1024, 20 * rtf.size());
        kilobytes[k] = cost.kilobytes;
        bytes[k] = rtf.size();
    }
    EXPECT_LE(double(kilobytes[1]), 1.25 * double(bytes[1]) / double(bytes[0]) * double(kilobytes[0])) << "grows faster than its size";
}

// Notes whose short runs cycle through a few attribute sets (syntax-coloured code, text coloured or
// sized in turn) and a long link over many paragraphs: whatever the writer writes reads back equal
// from its RTFD, within 20 times its size, each set the text cycles through made once however many
// runs hold it; and what the reader counts against its bound for what it holds is within a fifth of
// what it really takes, and above half of it. Each note is made and written in a child of its own,
// stopped when writing it takes more than seconds, and read in a child of that one.
TEST(ReadingCost, NotesCyclingThroughSetsReadBackEqualWithinTheirSize)
{
    constexpr int Stopped = 30;  // seconds of processor time for making, writing and reading one note
    const auto cycling = [](qsizetype runs, const QString &piece, int cycle, const std::function<void(Attributes &, int)> &vary,
                            const std::optional<ParagraphStyle> &style, qsizetype paragraphRuns) {
        return [=] {
            QList<Attributes> sets;
            for (int k = 0; k < cycle; ++k) {
                Attributes a = StoredForm::body();
                a.paragraphStyle = style;
                vary(a, k);
                sets.append(a);
            }
            AttributedString text;
            text.reserve(runs * (piece.size() + 1), runs);
            for (qsizetype i = 0; i < runs; ++i)
                text.append(i % paragraphRuns == paragraphRuns - 1 ? piece + u'\n' : piece, sets.at(i % cycle));
            return text;
        };
    };
    const auto colour = [](Attributes &a, int k) { a.foregroundColor = Color::srgb(k / 5.0, 0.1, (5 - k) / 5.0); };
    const auto size = [](Attributes &a, int k) { a.font->pointSize = 11 + 2 * k; };
    ParagraphStyle spaced;
    spaced.lineHeightMultiple = 1.2;
    spaced.paragraphSpacing = 6;
    const struct Case {
        const char *name;
        std::function<AttributedString()> text;
        qsizetype sets;  // at most so many sets held by the runs read back
        // What the reader counts is above half of what it takes (a long link's paragraphs share its
        // address, which its stretches pay for apart from what is held: no floor there).
        bool countedAboveHalf = true;
    } cases[] = {
        {"300,000 one-character runs in 5 colours", cycling(300000, QStringLiteral("x"), 5, colour, spaced, 80), 10},
        {"300,000 one-character runs in 5 sizes", cycling(300000, QStringLiteral("x"), 5, size, std::nullopt, 80), 10},
        {"1,000,000 runs of \"ab\" in 5 colours", cycling(1000000, QStringLiteral("ab"), 5, colour, spaced, 40), 10},
        {"300,000 one-character runs in 3 sets", cycling(300000, QStringLiteral("x"), 3, [](Attributes &a, int k) {
             if (k == 1)
                 a.font->weight = Font::Bold;
             if (k == 2)
                 a.font->italic = true;
         }, std::nullopt, 300000), 6},
        {"300,000 one-character runs over 5 links", cycling(300000, QStringLiteral("x"), 5, [](Attributes &a, int k) {
             a.link = QStringLiteral("https://example.org/page/%1/").arg(k) + QString(40, QChar(u'a' + k));
         }, std::nullopt, 300000), 5},
        {"300,000 runs in 5 colours, paragraphs in 6 styles", [] {
             AttributedString text;
             text.reserve(310000, 300000);
             for (qsizetype i = 0; i < 300000; ++i) {
                 Attributes a = StoredForm::body();
                 a.foregroundColor = Color::srgb(i % 5 / 5.0, 0.1, (5 - i % 5) / 5.0);
                 ParagraphStyle style;
                 style.headIndent = style.firstLineHeadIndent = 6.0 * (i / 60 % 6);
                 a.paragraphStyle = style;
                 text.append(i % 60 == 59 ? QStringLiteral("x\n") : QStringLiteral("x"), a);
             }
             return text;
         }, 30},
        {"a 2,000-character link over 70,000 paragraphs", [] {
             Attributes link = StoredForm::body();
             link.link = QStringLiteral("https://example.org/") + QString(1980, u'a');
             AttributedString text;
             for (int i = 0; i < 70000; ++i)
                 text.append(QStringLiteral("word\n"), link);
             text.append(QStringLiteral("after"), StoredForm::body());
             return text;
         }, 2, false},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const Cost outer = measure([&] {
            const AttributedString text = c.text();
            const QByteArray rtfd = writeRtfd(text);
            const QByteArray rtf = writeRtf(text);
            const Cost cost = measure([&] {
                const AttributedString back = readRtfd(rtfd);
                std::unordered_set<const void *> sets;
                for (const AttributedString::Run &run : back.runs())
                    sets.insert(run.attributes.identity());
                std::printf("  %zu sets held by %lld runs\n", sets.size(), static_cast<long long>(back.runs().size()));
                std::fflush(stdout);
                require(back == text);
                require(qsizetype(sets.size()) <= c.sets);
            });
            // The RTF read again with a bound of a fifth more than reading it takes: what the reader
            // counts is within it.
            const Cost plain = measure([&] { require(readRtf(rtf) == text); });
            ReadLimits tight;
            tight.minimumMemory = 0;
            tight.memoryPerInputByte = qsizetype(1) << 30;
            tight.maximumMemory = qsizetype(plain.kilobytes) * 1024 * 6 / 5 * 16 / 15;
            const Cost counted = measure([&] { require(readRtf(rtf, tight) == text); });
            // And from below: with half of what reading it takes, the reader's count goes over and the
            // RTF is refused (a reader that counted nothing would read it whole).
            ReadLimits half = tight;
            half.maximumMemory = qsizetype(plain.kilobytes) * 1024 / 2 * 16 / 15;
            const Cost under = measure([&] { readRtf(rtf, half); });
            std::printf("%-52s %6.2f MB RTFD: %s %.2f s %ld MB (%.1f times its size); RTF in %ld MB, within %ld MB: %s, within half: %s\n", c.name,
                        rtfd.size() / 1e6, cost.outcome ? "refused or unequal" : "read back", cost.seconds, cost.megabytes,
                        cost.kilobytes * 1024.0 / rtfd.size(), plain.megabytes, plain.megabytes * 6 / 5, counted.outcome ? "refused" : "read back",
                        under.outcome ? "refused" : "read back");
            std::fflush(stdout);
            require(cost.finished && cost.outcome == 0);
            require(cost.kilobytes * 1024 <= 20 * rtfd.size());
            require(plain.finished && plain.outcome == 0);
            require(counted.finished && counted.outcome == 0);
            require(under.finished && (!c.countedAboveHalf || under.outcome == int(RichTextErrorCode::LimitExceeded)));
        }, {}, Stopped);
        ASSERT_TRUE(outer.finished) << "stopped after " << Stopped << " s";
        EXPECT_EQ(outer.outcome, 0) << "not read back whole within its memory (see above)";
    });
}
