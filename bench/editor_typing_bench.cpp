// A 100,000-character note with 50 images, headings, lists, 30 code blocks (some folded), quotes and
// link chips. Prints each case and the ratios:
//   a key press in the middle of the note plus a repaint, in the note editor, against a plain
//   QTextEdit holding the same document (target <= 2x);
//   opening it (RTFD bytes to editable display form) against readRtfd + setDocumentText (target <= 2x).

#include "Inkbay/Editor/EditorDecorations.h"
#include "Inkbay/Editor/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/PasteTextView.h"
#include "Inkbay/Editor/RichEditor.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QTextEdit>

#include "BenchImages.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Inkbay;
using namespace Inkbay::RichText;

namespace {

QByteArray imageBytes(int seed)
{
    return benchPng(seed, 32, 24);
}

const QByteArray &storedNote()
{
    static const QByteArray bytes = [] {
        Attributes body;
        body.font = Font::system(15);
        body.foregroundColor = Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706);
        Attributes heading = body;
        heading.font = Font::system(19, Font::Bold);
        Attributes code;
        code.font = Font::systemMonospaced(13.2);
        code.backgroundColor = NoteCodeBlockPresentation::storageMarkerColor();
        ParagraphStyle quoteStyle;
        quoteStyle.firstLineHeadIndent = 12;
        quoteStyle.headIndent = 12;
        Attributes quote = body;
        quote.paragraphStyle = quoteStyle;
        AttributedString s;
        // About 420 sections make the note: every 13th holds a code block, so the 30 blocks spread over
        // the whole note, the caret's neighbourhood included.
        int codeBlocks = 0;
        for (int section = 0; s.length() < 100000; ++section) {
            s.append(QStringLiteral("Section %1\n").arg(section), heading);
            s.append(QStringLiteral("Plain words of a paragraph that goes on for a while to make the note long enough.\n"), body);
            s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body);
            if (section % 13 == 6 && codeBlocks < 30) {
                ++codeBlocks;
                s.append(QStringLiteral("let a = 1\nlet b = 2\nlet c = 3\nlet d = 4\nlet e = 5\nlet f = 6\n"), code);
            }
            s.append(QStringLiteral("A quoted thought\n"), quote);
            Attributes link = body;
            link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
            s.append(*link.link, link);
            s.append(QStringLiteral("\n"), body);
            if (section < 50) {
                Attributes image = body;
                image.attachment = Attachment{LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), imageBytes(section), {}};
                s.append(QString(QChar(AttachmentCharacter)), image);
                s.append(QStringLiteral("\n"), body);
            }
        }
        return writeRtfd(s);
    }();
    return bytes;
}

NoteAppearance appearance()
{
    return NoteAppearance{};
}

void pressKey(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(target, &press);
}

void BM_PlainTypingAndRepaint(benchmark::State &state)
{
    QTextEdit edit;
    edit.resize(500, 800);
    edit.show();
    QCoreApplication::processEvents();
    DocumentBridge::setDocumentText(*edit.document(), readRtfd(storedNote()));
    QTextCursor cursor(edit.document());
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    // Both views start fully laid out, with one key press behind them.
    (void)edit.document()->size();
    pressKey(edit.viewport());
    edit.viewport()->grab();
    const int before = edit.document()->characterCount();
    for (auto _ : state) {
        pressKey(edit.viewport());
        edit.viewport()->grab();
    }
    state.counters["typed"] = edit.document()->characterCount() - before;
}

void BM_EditorTypingAndRepaint(benchmark::State &state)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    RichEditor editor(RichEditor::Note{QUuid::createUuid(), storedNote(), {}, {}}, appearance(), scheduler, nullptr);
    editor.resize(500, 800);
    editor.show();
    QCoreApplication::processEvents();
    // Every third code block is folded, as a user leaves them; the note must really hold them.
    const QRectF everything(-100, -100, 4000, editor.textView()->document()->size().height() + 400);
    const auto cards = editor.decorations().codeBlockCards(everything);
    for (int i = 0; i < cards.size(); i += 3)
        editor.decorations().setCodeBlockCollapsed(true, cards[i].id);
    const auto folded = editor.decorations().collapsedCodeBlockIDs().size();
    if (cards.size() != 30 || folded != 10) {
        state.SkipWithError(QStringLiteral("the note shows %1 code blocks, %2 folded").arg(cards.size()).arg(folded).toUtf8().constData());
        return;
    }
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(editor.textView()->document()->characterCount() / 2);
    editor.textView()->setTextCursor(cursor);
    (void)editor.textView()->document()->size();
    pressKey(editor.textView());
    editor.textView()->viewport()->grab();
    const int before = editor.textView()->document()->characterCount();
    for (auto _ : state) {
        pressKey(editor.textView());
        editor.textView()->viewport()->grab();
    }
    state.counters["typed"] = editor.textView()->document()->characterCount() - before;
}

void BM_PlainOpen(benchmark::State &state)
{
    const QByteArray &stored = storedNote();  // built outside the timed part, whichever case runs first
    for (auto _ : state) {
        QTextDocument document;
        DocumentBridge::setDocumentText(document, readRtfd(stored));
        benchmark::DoNotOptimize(document.characterCount());
    }
}

void BM_EditorOpen(benchmark::State &state)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    const QByteArray &stored = storedNote();
    for (auto _ : state) {
        RichEditor editor(RichEditor::Note{QUuid::createUuid(), stored, {}, {}}, appearance(), scheduler, nullptr);
        benchmark::DoNotOptimize(editor.textView()->document()->characterCount());
    }
}

BENCHMARK(BM_PlainTypingAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_EditorTypingAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_PlainOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double typing = reporter.seconds["BM_PlainTypingAndRepaint"];
    const double opening = reporter.seconds["BM_PlainOpen"];
    if (typing > 0 && opening > 0) {
        std::printf("\nratios (target <= 2.0x):\n");
        std::printf("  key press + repaint against a plain QTextEdit  %.2fx\n", reporter.seconds["BM_EditorTypingAndRepaint"] / typing);
        std::printf("  opening against readRtfd + setDocumentText     %.2fx\n", reporter.seconds["BM_EditorOpen"] / opening);
    }
    return 0;
}
