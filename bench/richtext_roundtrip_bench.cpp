// Writing and reading back a 1 MiB note (mixed runs, headings, code, links, 20 image attachments):
// our flattened RTFD and RTF round trips against QTextDocument::toHtml/setHtml on the same
// content in the same run. Prints each case and then the ratios against Qt's HTML round trip:
//   RTFD round trip <= 1.0x
//   RTF round trip  <= 1.0x

#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>

#include "BenchImages.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace Inkbay::RichText;

namespace {

// Callers pass the attachment's index as the seed, so the same index asks for the same picture.
// The 64 by 48 size matches the bounds that note() gives each attachment.
QByteArray imageBytes(int seed)
{
    return benchPng(seed, 64, 48);
}

// Builds the sample once, on the first call, and hands out the same object afterwards. main()
// prints its length before the benchmarks run, so the cost of building it stays out of the timed
// loops and the three cases work on identical content.
const AttributedString &note()
{
    static const AttributedString text = [] {
        Attributes body;
        body.font = Font::system(15);
        body.foregroundColor = Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706);
        Attributes bold = body;
        bold.font->weight = Font::Bold;
        Attributes italic = body;
        italic.font->italic = true;
        Attributes heading = body;
        heading.font = Font::system(19, Font::Bold);
        Attributes code = body;
        code.backgroundColor = Color::genericRgb(0.137, 0.291, 0.719, 0);
        Attributes link = body;
        AttributedString s;
        int attachments = 0;
        // The length is checked only between paragraphs, so the text ends a little past 1,048,576
        // UTF-16 units. The emoji counts as two of them.
        for (int paragraph = 0; s.length() < 1024 * 1024; ++paragraph) {
            if (paragraph % 40 == 0)
                s.append(QStringLiteral("Section heading %1\n").arg(paragraph / 40), heading);
            s.append(QStringLiteral("• Plain words in a list item with some length to them, "), body);
            s.append(QStringLiteral("bold words"), bold);
            s.append(QStringLiteral(" then "), body);
            s.append(QStringLiteral("italic ünïcödé text 😀"), italic);
            s.append(QStringLiteral(" and a link: "), body);
            // A new address for each paragraph keeps the link runs distinct: paragraph 3 links to
            // page/3?q=21.
            link.link = QStringLiteral("https://example.org/page/%1?q=%2").arg(paragraph).arg(paragraph * 7);
            s.append(QStringLiteral("example.org/page/%1").arg(paragraph), link);
            s.append(QStringLiteral(".\n"), body);
            if (paragraph % 25 == 0)
                s.append(QStringLiteral("let value = compute(%1) // code\n").arg(paragraph), code);
            // Attachments land in paragraphs 150, 450, 750 and so on, so the twentieth falls in
            // paragraph 5850.
            if (paragraph % 300 == 150 && attachments < 20) {
                Attributes image = body;
                image.attachment = Attachment{QStringLiteral("quillnest-image-%1.png").arg(attachments), imageBytes(attachments),
                                              QRectF(0, 0, 64, 48)};
                s.append(QString(QChar(AttachmentCharacter)), image);
                s.append(QStringLiteral("\n"), body);
                ++attachments;
            }
        }
        // Tops the count up to twenty if the text reached its length first, for instance after the
        // paragraphs were made longer.
        while (attachments < 20) {
            Attributes image = body;
            image.attachment = Attachment{QStringLiteral("quillnest-image-%1.png").arg(attachments), imageBytes(attachments),
                                          QRectF(0, 0, 64, 48)};
            s.append(QString(QChar(AttachmentCharacter)), image);
            ++attachments;
        }
        return s;
    }();
    return text;
}

void BM_QtHtmlRoundTrip(benchmark::State &state)
{
    // The source document is filled before the loop, so the time covers only writing the HTML and
    // parsing it into a fresh document.
    QTextDocument source;
    DocumentBridge::setDocumentText(source, note());
    for (auto _ : state) {
        const QString html = source.toHtml();
        QTextDocument back;
        back.setHtml(html);
        benchmark::DoNotOptimize(back.characterCount());
    }
}

void BM_RtfdRoundTrip(benchmark::State &state)
{
    // Writing, reading and destroying both results happen inside the iteration, so all of it
    // counts. DoNotOptimize keeps the compiler from dropping a result that nothing else uses.
    for (auto _ : state) {
        const QByteArray bytes = writeRtfd(note());
        const AttributedString back = readRtfd(bytes);
        benchmark::DoNotOptimize(back.length());
    }
}

void BM_RtfRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        const QByteArray bytes = writeRtf(note());
        const AttributedString back = readRtf(bytes);
        benchmark::DoNotOptimize(back.length());
    }
}

}  // namespace

BENCHMARK(BM_QtHtmlRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RtfdRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RtfRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. An unset or empty variable becomes offscreen; a value already there is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("note: %lld UTF-16 units, %lld runs, RTFD %lld bytes\n", static_cast<long long>(note().length()),
                static_cast<long long>(note().runs().size()), static_cast<long long>(writeRtfd(note()).size()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double baseline = reporter.seconds["BM_QtHtmlRoundTrip"];
    // Guards the divisions when no time was recorded for the HTML case. With 60 ms for HTML and 30
    // ms for RTFD the line reads 0.50x. The ratios are only printed and do not change the exit
    // code.
    if (baseline > 0) {
        std::printf("\nratio against QTextDocument toHtml/setHtml (target <= 1.0x):\n");
        std::printf("  RTFD round trip  %.2fx\n", reporter.seconds["BM_RtfdRoundTrip"] / baseline);
        std::printf("  RTF round trip   %.2fx\n", reporter.seconds["BM_RtfRoundTrip"] / baseline);
    }
    benchmark::Shutdown();
    return 0;
}
