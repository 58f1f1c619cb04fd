// Hostile input stays cheap: every case is read in a child process of its own, whose CPU time and
// peak memory getrusage measures, and must finish (read or refused with an error) within bounds.

#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Inkbay::RichText;

namespace {

constexpr qsizetype FiveMegabytes = 5 * 1024 * 1024;
constexpr double MaximumSeconds = 1.0;
constexpr long MaximumMegabytes = 256;

struct Cost {
    bool finished = false;  // the child came back (no crash, no abort)
    int outcome = 0;        // 0 read, otherwise the RichTextErrorCode
    double seconds = 0;     // CPU time, user and system
    long megabytes = 0;     // growth of the peak resident size
};

double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the work in a child process so that its peak memory is its own.
Cost measure(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        Cost cost;
        try {
            work();
        } catch (const RichTextError &error) {
            cost.outcome = int(error.errorCode());
        }
        getrusage(RUSAGE_SELF, &after);
        cost.finished = true;
        cost.seconds = cpuSeconds(after) - cpuSeconds(before);
        cost.megabytes = (after.ru_maxrss - before.ru_maxrss) / 1024;
        [[maybe_unused]] const auto written = write(fds[1], &cost, sizeof cost);
        _exit(0);
    }
    close(fds[1]);
    Cost cost;
    if (read(fds[0], &cost, sizeof cost) != ssize_t(sizeof cost))
        cost = Cost{};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return cost;
}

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
    // A busy machine slows every case alike: each may cost a second, or eight times what plain text of
    // the same size cost in this run, whichever is more. What is guarded against grows with the square
    // of the input, minutes rather than seconds.
    double limit = MaximumSeconds;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.rtf.size(), FiveMegabytes - 256);
        const Cost cost = measure([&] { readRtf(c.rtf); });
        ASSERT_TRUE(cost.finished);
        if (&c == &cases[0])
            limit = std::max(MaximumSeconds, 8 * cost.seconds);
        EXPECT_LT(cost.seconds, limit);
        EXPECT_LT(cost.megabytes, MaximumMegabytes);
        // Refused (if at all) only for a limit, never taken for broken RTF.
        EXPECT_TRUE(cost.outcome == 0 || cost.outcome == int(RichTextErrorCode::LimitExceeded)) << cost.outcome;
        std::printf("%-36s %s %.3f s %ld MB\n", c.name, cost.outcome ? "refused" : "read   ", cost.seconds, cost.megabytes);
    }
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
