// A note of 100,000 characters, and one of 1,000,000, with 50 images, headings, lists, 30 code blocks
// (some folded), quotes and link chips. Prints each case and the ratios:
//   a key press in the middle of the note plus a repaint, with whatever the key left for the next turn
//   of the event loop run inside the same timing, in the note editor, against a plain QTextEdit loaded
//   with setHtml of the very document the note editor shows, its folds and pictures included
//   (target <= 1.5x at both sizes); and, to tell the layout's share from the editor's, a plain
//   QTextEdit given a copy of that document itself;
//   opening it (RTFD bytes to editable display form) against readRtfd + setDocumentText (target <= 2x).
// And a note of 200,000 runs (the formatting changes every word): opening it in the note editor
// against a plain QTextEdit given the same note with setHtml.

#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>

#include "BenchNote.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

// Under callgrind (--collect-atstart=no) only the timed keys are counted: instruction counts are a
// steady measure on a machine that other work slows down.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define BENCH_COUNT_TOGGLE()
#endif

using namespace Inkbay;
using namespace Inkbay::RichText;

namespace {

constexpr int kSmall = 100000;
constexpr int kLarge = 1000000;

const QByteArray &storedNote(int length = kSmall)
{
    static std::map<int, QByteArray> notes;
    QByteArray &bytes = notes[length];
    if (bytes.isEmpty())
        bytes = makeBenchNote(length);
    return bytes;
}

NoteAppearance appearance()
{
    return NoteAppearance{};
}

// Opens the note in a note editor and folds every third code block, as a user leaves them; empty when
// the note does not show the 30 blocks it was written with.
std::unique_ptr<RichEditor> openEditor(int length, const std::shared_ptr<FakeScheduler> &scheduler, QString *why)
{
    auto editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), storedNote(length), {}, {}}, appearance(), scheduler, nullptr);
    editor->resize(500, 800);
    editor->show();
    QCoreApplication::processEvents();
    // A note this long is read on a worker and filled in over many turns: typing starts once it is all there.
    QElapsedTimer waited;
    waited.start();
    while (editor->isLoading() && waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        scheduler->advance(1);
    }
    if (editor->isLoading()) {
        *why = QStringLiteral("the note was still opening after two minutes");
        return nullptr;
    }
    const QRectF everything(-100, -100, 4000, editor->textView()->document()->size().height() + 400);
    const auto cards = editor->decorations().codeBlockCards(everything);
    for (int i = 0; i < cards.size(); i += 3)
        editor->decorations().setCodeBlockCollapsed(true, cards[i].id);
    const auto folded = editor->decorations().collapsedCodeBlockIDs().size();
    if (cards.size() != 30 || folded != 10) {
        *why = QStringLiteral("the note shows %1 code blocks, %2 folded").arg(cards.size()).arg(folded);
        return nullptr;
    }
    scheduler->runPending();
    return editor;
}

// The note as a plain editor is given it: the HTML of the very document the note editor shows (folds
// included), and the pictures that document holds, so that both sides lay out the same note.
struct PlainNote {
    QString html;
    std::vector<std::pair<QUrl, QVariant>> images;
    QString error;
};

const PlainNote &plainNote(int length)
{
    static std::map<int, PlainNote> notes;
    PlainNote &note = notes[length];
    if (note.html.isEmpty() && note.error.isEmpty()) {
        auto scheduler = std::make_shared<FakeScheduler>();
        const auto editor = openEditor(length, scheduler, &note.error);
        if (!editor)
            return note;
        QTextDocument *document = editor->textView()->document();
        note.html = document->toHtml();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                const QUrl url(format.toImageFormat().name());
                note.images.emplace_back(url, document->resource(QTextDocument::ImageResource, url));
            }
    }
    return note;
}

void pressKey(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(target, &press);
}

// Times keys pressed in the middle of a plain QTextEdit's note, each followed by a repaint.
void typeIntoPlainEdit(benchmark::State &state, QTextEdit &edit)
{
    edit.resize(500, 800);
    edit.show();
    QCoreApplication::processEvents();
    edit.document()->markContentsDirty(0, edit.document()->characterCount());
    QTextCursor cursor(edit.document());
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    // Both views start fully laid out, with one key press behind them.
    (void)edit.document()->size();
    pressKey(edit.viewport());
    edit.viewport()->grab();
    const int before = edit.document()->characterCount();
    // Every change the document reports is laid out again from there on.
    int changes = 0;
    double reach = 0;
    QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit, [&](int, int removed, int added) {
        ++changes;
        reach += std::max(removed, added);
    });
    BENCH_COUNT_TOGGLE();
    for (auto _ : state) {
        pressKey(edit.viewport());
        edit.viewport()->grab();
    }
    BENCH_COUNT_TOGGLE();
    state.counters["typed"] = edit.document()->characterCount() - before;
    state.counters["changes"] = changes;
    state.counters["reach"] = reach / std::max(changes, 1);
}

void BM_PlainTypingAndRepaint(benchmark::State &state)
{
    const PlainNote &note = plainNote(int(state.range(0)));
    if (!note.error.isEmpty()) {
        state.SkipWithError(note.error.toUtf8().constData());
        return;
    }
    QTextEdit edit;
    edit.setHtml(note.html);
    for (const auto &[url, image] : note.images)
        edit.document()->addResource(QTextDocument::ImageResource, url, image);
    typeIntoPlainEdit(state, edit);
}

// A plain QTextEdit given a copy of the document the note editor shows, as the document bridge built
// it: what that document's formats cost the text layout, apart from anything the note editor does.
void BM_BridgeDocumentTypingAndRepaint(benchmark::State &state)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    QString why;
    const auto editor = openEditor(int(state.range(0)), scheduler, &why);
    if (!editor) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    QTextEdit edit;
    QTextDocument *copy = editor->textView()->document()->clone(&edit);
    for (const auto &[url, image] : plainNote(int(state.range(0))).images)
        copy->addResource(QTextDocument::ImageResource, url, image);
    edit.setDocument(copy);
    typeIntoPlainEdit(state, edit);
}

void BM_EditorTypingAndRepaint(benchmark::State &state)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    QString why;
    const auto opened = openEditor(int(state.range(0)), scheduler, &why);
    if (!opened) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    RichEditor &editor = *opened;
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(editor.textView()->document()->characterCount() / 2);
    editor.textView()->setTextCursor(cursor);
    (void)editor.textView()->document()->size();
    scheduler->runPending();
    pressKey(editor.textView());
    scheduler->runPending();
    editor.textView()->viewport()->grab();
    const int before = editor.textView()->document()->characterCount();
    int changes = 0;
    double reach = 0;
    QObject::connect(editor.textView()->document(), &QTextDocument::contentsChange, &editor, [&](int, int removed, int added) {
        ++changes;
        reach += std::max(removed, added);
    });
    BENCH_COUNT_TOGGLE();
    for (auto _ : state) {
        pressKey(editor.textView());
        // What the key queued for the next turn is part of its cost: the program runs it before
        // the user can press the next one.
        scheduler->runPending();
        editor.textView()->viewport()->grab();
    }
    BENCH_COUNT_TOGGLE();
    state.counters["typed"] = editor.textView()->document()->characterCount() - before;
    state.counters["changes"] = changes;
    state.counters["reach"] = reach / std::max(changes, 1);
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

constexpr int kRuns = 200000;

// Every word a run of its own: bold and regular by turns.
const QByteArray &manyRunsNote()
{
    static const QByteArray bytes = [] {
        Attributes plain;
        plain.font = Font::system(15);
        Attributes bold = plain;
        bold.font = Font::system(15, Font::Bold);
        AttributedString note;
        for (int i = 0; i < kRuns; ++i)
            note.append(QStringLiteral("w%1 ").arg(i % 10), i % 2 ? bold : plain);
        return writeRtfd(note);
    }();
    return bytes;
}

const QString &manyRunsHtml()
{
    static const QString html = [] {
        QTextDocument document;
        DocumentBridge::setDocumentText(document, readRtfd(manyRunsNote()));
        return document.toHtml();
    }();
    return html;
}

void BM_PlainOpenManyRuns(benchmark::State &state)
{
    const QString &html = manyRunsHtml();
    for (auto _ : state) {
        QTextEdit edit;
        edit.setHtml(html);
        benchmark::DoNotOptimize(edit.document()->characterCount());
    }
}

void BM_EditorOpenManyRuns(benchmark::State &state)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    const QByteArray &stored = manyRunsNote();
    for (auto _ : state) {
        RichEditor editor(RichEditor::Note{QUuid::createUuid(), stored, {}, {}}, appearance(), scheduler, nullptr);
        if (editor.isReadOnly())
            state.SkipWithError("the note opened read-only");
        benchmark::DoNotOptimize(editor.textView()->document()->characterCount());
    }
}

BENCHMARK(BM_PlainTypingAndRepaint)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(20)->MeasureProcessCPUTime();
BENCHMARK(BM_BridgeDocumentTypingAndRepaint)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(20)->MeasureProcessCPUTime();
BENCHMARK(BM_EditorTypingAndRepaint)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(20)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainOpenManyRuns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EditorOpenManyRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *label, const std::string &ours, const std::string &base, double limit) {
        const double a = reporter.seconds[ours];
        const double b = reporter.seconds[base];
        if (a > 0 && b > 0)
            std::printf("  %-52s %7.2f ms against %7.2f ms  %6.2fx  (target <= %.1fx) %s\n", label, a * 1000, b * 1000, a / b, limit,
                        a / b <= limit ? "ok" : "OVER");
        const double ca = reporter.cpuSeconds[ours];
        const double cb = reporter.cpuSeconds[base];
        if (ca > 0 && cb > 0 && reporter.cpuSamples[ours].size() > 0 && ours.find("Typing") != std::string::npos)
            std::printf("  %-52s %6.2fx  (processor time of every thread)\n", "", ca / cb);
    };
    std::printf("\nThe note editor against a plain QTextEdit given the same note with setHtml (median wall time):\n");
    ratio("key press + repaint, next turn's work run, 100k", "BM_EditorTypingAndRepaint/100000", "BM_PlainTypingAndRepaint/100000", 1.5);
    ratio("key press + repaint, next turn's work run, 1 MB", "BM_EditorTypingAndRepaint/1000000", "BM_PlainTypingAndRepaint/1000000", 1.5);
    std::printf("A plain QTextEdit given the note editor's document, against the same with setHtml (no target):\n");
    ratio("key press + repaint, 100k", "BM_BridgeDocumentTypingAndRepaint/100000", "BM_PlainTypingAndRepaint/100000", 1.5);
    ratio("key press + repaint, 1 MB", "BM_BridgeDocumentTypingAndRepaint/1000000", "BM_PlainTypingAndRepaint/1000000", 1.5);
    ratio("opening against readRtfd + setDocumentText", "BM_EditorOpen", "BM_PlainOpen", 2.0);
    ratio("opening 200,000 runs against QTextEdit setHtml", "BM_EditorOpenManyRuns", "BM_PlainOpenManyRuns", 2.0);
    return reporter.failed ? 1 : 0;
}
