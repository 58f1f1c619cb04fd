// Hostile input stays cheap: every case is read in a child process of its own, whose CPU time and
// peak memory are measured, and must finish (read or refused with an error) within bounds.

#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include "ChildCost.h"
#include "TableRows.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Inkbay::RichText;

namespace {

constexpr qsizetype FiveMegabytes = 5 * 1024 * 1024;
constexpr double MaximumSeconds = 1.0;
constexpr long MaximumMegabytes = 256;

using ChildCost::Cost;
using ChildCost::measure;
using ChildCost::measureWork;

// Repeats a piece until the buffer holds about `size` bytes.
QByteArray repeated(const QByteArray &head, const QByteArray &piece, const QByteArray &tail, qsizetype size = FiveMegabytes)
{
    QByteArray out = head;
    out.reserve(size + tail.size() + piece.size());
    while (out.size() + tail.size() < size)
        out += piece;
    return out + tail;
}

QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

}  // namespace

TEST(HostileInput, FiveMegabytesOfRtfStayCheap)
{
    QByteArray listTable = "{\\*\\listtable";
    QByteArray overrides = "{\\*\\listoverridetable";
    for (int i = 1; i <= 2000; ++i) {
        listTable += "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid" + QByteArray::number(i) + "}";
        overrides += "{\\listoverride\\listid" + QByteArray::number(i) + "\\ls" + QByteArray::number(i) + "}";
    }
    const QByteArray lists = listTable + "}" + overrides + "}";
    QByteArray colors = "{\\colortbl;";
    for (int i = 0; i < 5000; ++i)
        colors += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256) + "\\blue7;";
    colors += "}";

    const struct Case {
        const char *name;
        QByteArray rtf;
    } cases[] = {
        {"plain text (the baseline)", repeated("{\\rtf1 ", "plain words ", "}")},
        {"alternating formatting", repeated("{\\rtf1 ", "\\b a\\b0 b", "}")},
        {"alternating colours", repeated("{\\rtf1 " + colors, "\\cf4999 a\\cf1 b", "}")},
        {"list items naming the last list", repeated("{\\rtf1 " + lists, "\\pard\\ls2000\\ilvl0 x\\par", "}")},
        {"links", repeated("{\\rtf1 ", "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org\"}}{\\fldrslt x}}", "}")},
        {"fields in one group", repeated("{\\rtf1 {", "\\field", "}}")},
        {"one long link", repeated("{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"", "x", "\"}}{\\fldrslt x}}}")},
        {"attachments", repeated("{\\rtf1 ", "{{\\NeXTGraphic a.png \\width20\n}\xac}", "}")},
        {"paragraphs", repeated("{\\rtf1 ", "\\pard\\qc\\li20 a\\par", "}")},
        {"groups", repeated("{\\rtf1 ", "{{{{{{{{a}}}}}}}}", "}")},
        {"unicode escapes", repeated("{\\rtf1\\uc0 ", "\\u8226 \\u-10179 \\u56832 ", "}")},
        {"font table", repeated("{\\rtf1{\\fonttbl", "{\\f1\\fnil Helvetica-Bold;}", "}x}")},
        {"colour table", repeated("{\\rtf1{\\colortbl;", "\\red1\\green2\\blue3;", "}x}")},
        {"unknown destinations", repeated("{\\rtf1 ", "{\\*\\unknown{\\x a}}", "}")},
        {"hex bytes in a code page", repeated("{\\rtf1\\ansi\\ansicpg932 ", "\\'82\\'a0", "}")},
    };
    // A busy machine slows every case alike: each may cost a second, or twelve times what plain text
    // of the same size cost in this run (the middle of three readings), whichever is more. Time is the
    // reader's own work on memory the process holds: fresh pages cost what the machine charges for
    // them, and how many a case may take is bounded on its own. The densest formatting the writer
    // writes, a run every few bytes, is read whole, and filling the memory of its million runs costs
    // several times reading plain text. What is guarded against grows with the square of the input,
    // minutes rather than seconds.
    const Cost plainCost = measure([&] { readRtf(cases[0].rtf); });
    double plain[3];
    for (double &seconds : plain)
        seconds = measureWork([&] { readRtf(cases[0].rtf); }, plainCost).seconds;
    std::sort(std::begin(plain), std::end(plain));
    const double limit = std::max(MaximumSeconds, 12 * plain[1]);
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.rtf.size(), FiveMegabytes - 256);
        const Cost cost = measure([&] { readRtf(c.rtf); });
        const Cost work = measureWork([&] { readRtf(c.rtf); }, cost);
        ASSERT_TRUE(cost.finished);
        ASSERT_TRUE(work.finished);
        EXPECT_LT(work.seconds, limit);
        EXPECT_LT(cost.megabytes, MaximumMegabytes);
        // Refused (if at all) only for a limit, never taken for broken RTF.
        EXPECT_TRUE(cost.outcome == 0 || cost.outcome == int(RichTextErrorCode::LimitExceeded)) << cost.outcome;
        EXPECT_EQ(work.outcome, cost.outcome);
        std::printf("%-36s %s %.3f s (%.3f s on fresh pages) %ld MB\n", c.name, cost.outcome ? "refused" : "read   ", work.seconds,
                    cost.seconds, cost.megabytes);
    });
}

TEST(HostileInput, FiveMegabytesOfRtfdStayCheap)
{
    // Many entries, each naming a small file, and a text that names them all.
    QByteArray rtf = repeated("{\\rtf1 ", "{{\\NeXTGraphic a.png \\width20\n}\xac}", "}", 2 * 1024 * 1024);
    QByteArray keys = u32(7) + "TXT.rtf";
    QByteArray lengths = u32(quint32(8 + rtf.size()));
    QByteArray values = u32(1) + u32(quint32(rtf.size())) + rtf;
    int count = 1;
    for (; keys.size() + values.size() < FiveMegabytes - 4 * 1024 * 1024 + 2 * 1024 * 1024 && count < 100000; ++count) {
        const QByteArray name = "f" + QByteArray::number(count) + ".png";
        keys += u32(quint32(name.size())) + name;
        lengths += u32(8 + 4);
        values += u32(1) + u32(4) + "data";
    }
    const QByteArray flattened = QByteArray("rtfd") + u32(0) + u32(3) + u32(quint32(count)) + keys + lengths + values;
    const Cost cost = measure([&] { readRtfd(flattened); });
    ASSERT_TRUE(cost.finished);
    EXPECT_LT(cost.seconds, MaximumSeconds);
    EXPECT_LT(cost.megabytes, MaximumMegabytes);
    std::printf("rtfd of %lld bytes: %s %.3f s %ld MB\n", static_cast<long long>(flattened.size()), cost.outcome ? "refused" : "read", cost.seconds,
                cost.megabytes);
}
