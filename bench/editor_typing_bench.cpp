// A note of 100,000 characters of every block kind users' notes hold (headings, paragraphs, bullets,
// checklists, numbered lists, quotes, link paragraphs, a few code blocks; no folds, no pictures), and
// one of 1,000,000 with headings, lists, 30 code blocks (none folded, as a note opens), quotes and link
// chips, without pictures and, in a row beside it, with 50 of them. Prints each case and the ratios:
//   a key press in the middle of the note plus a repaint, in the note editor, against a plain QTextEdit
//   loaded with setHtml of the very document the note editor shows, its pictures included (target
//   <= 1.3x at every size), on the same platform in the same process; and the same with the work the
//   key left for later that falls due before the next key of a typist's pace (one every 60 ms) run
//   inside the same timing (target <= 1.3x); the plain side's own cost is printed beside each; and, to
//   tell the layout's share from the editor's, a plain QTextEdit given a copy of that document itself.
//   The three type in turn, one key each, and every key is timed: each row is the median key of both
//   sides over every repetition, so that load from the rest of the machine meets both alike; the ratio
//   of each repetition is printed beside it;
//   opening the 100,000-character note (RTFD bytes to editable display form) against readRtfd +
//   setDocumentText (target <= 2x).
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
#include <ctime>
#include <map>

// Under callgrind (--collect-atstart=no) only the timed keys are counted, those of the one side named
// by QUILLNEST_BENCH_COUNT ("BM_EditorTypingAndRepaint", ...) when it is set: instruction counts are a
// steady measure on a machine that other work slows down. With --instr-atstart=no as well, only the
// typing is instrumented, and opening the long notes runs at nearly its own speed.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#define BENCH_INSTRUMENT(on) \
    do { \
        if (on) \
            CALLGRIND_START_INSTRUMENTATION; \
        else \
            CALLGRIND_STOP_INSTRUMENTATION; \
    } while (false)
#else
#define BENCH_COUNT_TOGGLE()
#define BENCH_INSTRUMENT(on)
#endif

using namespace Inkbay;
using namespace Inkbay::RichText;

namespace {

constexpr int kSmall = 100000;
constexpr int kLarge = 1000000;
// A typist's pace: what a key leaves for later and falls due before the next one is the key's cost.
constexpr int kKeyIntervalMs = 60;

// The note of each size, and how many code blocks it shows.
struct StoredNote {
    QByteArray bytes;
    int codeBlocks = 0;
};

const StoredNote &benchNote(int length, bool pictures)
{
    static std::map<std::pair<int, bool>, StoredNote> notes;
    StoredNote &note = notes[{length, pictures}];
    if (note.bytes.isEmpty()) {
        if (length == kSmall) {
            note.bytes = makeEveryBlockKindNote(length, &note.codeBlocks);
        } else {
            note.bytes = makeBenchNote(length, pictures);
            note.codeBlocks = 30;
        }
    }
    return note;
}

const QByteArray &storedNote(int length = kSmall, bool pictures = false)
{
    return benchNote(length, pictures).bytes;
}

NoteAppearance appearance()
{
    return NoteAppearance{};
}

// Opens the note in a note editor, its code blocks unfolded as a note opens; empty when the note does
// not show the code blocks it was written with.
std::unique_ptr<RichEditor> openEditor(int length, bool pictures, const std::shared_ptr<FakeScheduler> &scheduler, QString *why)
{
    auto editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), storedNote(length, pictures), {}, {}}, appearance(), scheduler, nullptr);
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
    const StoredNote &note = benchNote(length, pictures);
    const auto cards = editor->decorations().codeBlockCards(everything);
    const auto folded = editor->decorations().collapsedCodeBlockIDs().size();
    if (cards.size() != note.codeBlocks || folded != 0) {
        *why = QStringLiteral("the note shows %1 code blocks, %2 folded").arg(cards.size()).arg(folded);
        return nullptr;
    }
    // What opening left for later (converting the note ahead of its first hand-over) is done before
    // the first key, as it is once a user has read the note.
    for (int waited = 0; scheduler->pendingCount() > 0 && waited < 60000; waited += kKeyIntervalMs)
        scheduler->advance(kKeyIntervalMs);
    return editor;
}

// The note as a plain editor is given it: the HTML of the very document the note editor shows, and the
// pictures that document holds, so that both sides lay out the same note.
struct PlainNote {
    QString html;
    std::vector<std::pair<QUrl, QVariant>> images;
    QString error;
};

const PlainNote &plainNote(int length, bool pictures)
{
    static std::map<std::pair<int, bool>, PlainNote> notes;
    PlainNote &note = notes[{length, pictures}];
    if (note.html.isEmpty() && note.error.isEmpty()) {
        auto scheduler = std::make_shared<FakeScheduler>();
        const auto editor = openEditor(length, pictures, scheduler, &note.error);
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

// Every key timed, by the case it was typed in ("BM_EditorTypingAndRepaint/100000"): wall and processor
// time of the whole process, in seconds, and each repetition's keys apart; the key and its repaint
// alone, and with the work it left for later.
struct KeyTimes {
    std::vector<std::vector<double>> wall;  // one list per repetition
    std::vector<std::vector<double>> cpu;
    std::vector<std::vector<double>> keyWall;
    std::vector<std::vector<double>> keyCpu;
};
std::map<std::string, KeyTimes> keyTimes;

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One editor typing: a key press in the middle of its note and a repaint of its viewport, each key
// timed on its own.
class Typist {
public:
    Typist(const Typist &) = delete;
    Typist &operator=(const Typist &) = delete;
    // Keys go to `target`; `afterKey` runs what a key left for the next turn.
    Typist(std::string name, QTextEdit &edit, QWidget *target, std::function<void()> afterKey = {})
        : m_name(std::move(name)), m_edit(edit), m_target(target), m_afterKey(std::move(afterKey))
    {
        const QByteArray counted = qgetenv("QUILLNEST_BENCH_COUNT");
        m_counted = counted.isEmpty() || m_name.rfind(counted.toStdString(), 0) == 0;
        QTextCursor cursor(edit.document());
        cursor.setPosition(edit.document()->characterCount() / 2);
        edit.setTextCursor(cursor);
        // Every side starts fully laid out, with one key press behind it.
        (void)edit.document()->size();
        type();
        m_before = edit.document()->characterCount();
        // Every change the document reports is laid out again from there on.
        QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit, [this](int, int removed, int added) {
            ++m_changes;
            m_reach += std::max(removed, added);
        });
        KeyTimes &times = keyTimes[m_name];
        times.wall.emplace_back();
        times.cpu.emplace_back();
        times.keyWall.emplace_back();
        times.keyCpu.emplace_back();
    }

    void typeTimed()
    {
        const double cpu = processSeconds();
        QElapsedTimer wall;
        wall.start();
        if (m_counted)
            BENCH_COUNT_TOGGLE();
        typeAndRepaint();
        const double keyWall = double(wall.nsecsElapsed()) / 1e9;
        const double keyCpu = processSeconds() - cpu;
        runDeferred();
        if (m_counted)
            BENCH_COUNT_TOGGLE();
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        KeyTimes &times = keyTimes[m_name];
        times.wall.back().push_back(wallSeconds);
        times.cpu.back().push_back(processSeconds() - cpu);
        times.keyWall.back().push_back(keyWall);
        times.keyCpu.back().push_back(keyCpu);
    }

    // This repetition's median key and how far each key's change reached, as counters of the case.
    void finish(benchmark::State &state, const char *prefix)
    {
        const std::string p(prefix);
        state.counters[p + "_ms"] = RatioReporter::median(keyTimes[m_name].wall.back()) * 1000;
        state.counters[p + "_typed"] = m_edit.document()->characterCount() - m_before;
        state.counters[p + "_reach"] = m_reach / std::max(m_changes, 1);
    }

private:
    void type()
    {
        typeAndRepaint();
        runDeferred();
    }

    void typeAndRepaint()
    {
        pressKey(m_target);
        m_edit.viewport()->grab();
    }

    // What the key queued for later and falls due before the next key is part of its cost: the
    // program runs it before the user can press the next one.
    void runDeferred()
    {
        if (m_afterKey)
            m_afterKey();
    }

    std::string m_name;
    QTextEdit &m_edit;
    QWidget *m_target;
    std::function<void()> m_afterKey;
    bool m_counted = true;
    int m_before = 0;
    int m_changes = 0;
    double m_reach = 0;
};

void showPlain(QTextEdit &edit)
{
    edit.resize(500, 800);
    edit.show();
    QCoreApplication::processEvents();
    edit.document()->markContentsDirty(0, edit.document()->characterCount());
}

// The note editor; a plain QTextEdit given the same note with setHtml (the baseline); and, to tell the
// layout's share from the editor's, a plain QTextEdit given a copy of the document the note editor
// shows, as the document bridge built it. The three type in turn, one key each, the first of each
// round taken in turn: whatever else the machine does at a moment slows all three alike, instead of
// landing on the repetitions of one of them.
void BM_TypingAndRepaint(benchmark::State &state)
{
    const int length = int(state.range(0));
    const bool pictures = state.range(1) != 0;
    const PlainNote &note = plainNote(length, pictures);
    auto scheduler = std::make_shared<FakeScheduler>();
    QString why = note.error;
    const auto opened = why.isEmpty() ? openEditor(length, pictures, scheduler, &why) : nullptr;
    if (!opened) {
        state.SkipWithError(why.toUtf8().constData());
        return;
    }
    RichEditor &editor = *opened;
    QTextEdit bridge;
    QTextDocument *copy = editor.textView()->document()->clone(&bridge);
    for (const auto &[url, image] : note.images)
        copy->addResource(QTextDocument::ImageResource, url, image);
    bridge.setDocument(copy);
    showPlain(bridge);
    QTextEdit plain;
    plain.setHtml(note.html);
    for (const auto &[url, image] : note.images)
        plain.document()->addResource(QTextDocument::ImageResource, url, image);
    showPlain(plain);
    scheduler->runPending();

    const std::string size = "/" + std::to_string(length) + "/" + std::to_string(int(pictures));
    Typist typists[] = {
        Typist("BM_EditorTypingAndRepaint" + size, *editor.textView(), editor.textView(), [&] { scheduler->advance(kKeyIntervalMs); }),
        Typist("BM_PlainTypingAndRepaint" + size, plain, plain.viewport()),
        Typist("BM_BridgeDocumentTypingAndRepaint" + size, bridge, bridge.viewport()),
    };
    constexpr int sides = int(std::size(typists));
    int round = 0;
    BENCH_INSTRUMENT(true);
    for (auto _ : state) {
        for (int i = 0; i < sides; ++i)
            typists[(round + i) % sides].typeTimed();
        ++round;
    }
    BENCH_INSTRUMENT(false);
    typists[0].finish(state, "editor");
    typists[1].finish(state, "plain");
    typists[2].finish(state, "bridge");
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

BENCHMARK(BM_TypingAndRepaint)->Args({kSmall, 0})->Args({kLarge, 0})->Args({kLarge, 1})->Unit(benchmark::kMillisecond)->Iterations(20)->MeasureProcessCPUTime();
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
    const auto line = [](const char *label, double a, double b, double limit) {
        std::printf("  %-60s %7.2f ms against %7.2f ms  %6.2fx  (target <= %.1fx) %s\n", label, a * 1000, b * 1000, a / b, limit,
                    a / b <= limit ? "ok" : "OVER");
    };
    const auto ratio = [&](const char *label, const std::string &ours, const std::string &base, double limit) {
        const double a = reporter.seconds[ours];
        const double b = reporter.seconds[base];
        if (a > 0 && b > 0)
            line(label, a, b, limit);
    };
    // The keys of both sides over every repetition: the median key, and each repetition's median keys
    // against each other, to show how far one repetition can stray.
    const auto keyRatio = [&](const char *label, const std::string &ours, const std::string &base, double limit, bool deferred = true) {
        KeyTimes a = keyTimes[ours];
        KeyTimes b = keyTimes[base];
        if (!deferred) {
            a.wall = a.keyWall;
            a.cpu = a.keyCpu;
        }
        // The plain side leaves nothing for later: its key is the same either way.
        b.wall = b.keyWall;
        b.cpu = b.keyCpu;
        const auto all = [](const std::vector<std::vector<double>> &repetitions) {
            std::vector<double> keys;
            for (const auto &repetition : repetitions)
                keys.insert(keys.end(), repetition.begin(), repetition.end());
            return keys;
        };
        const std::vector<double> wallA = all(a.wall);
        const std::vector<double> wallB = all(b.wall);
        if (wallA.empty() || wallB.empty() || a.wall.size() != b.wall.size())
            return;
        line(label, RatioReporter::median(wallA), RatioReporter::median(wallB), limit);
        std::printf("  %-60s %6.2fx  (processor time of every thread)\n", "", RatioReporter::median(all(a.cpu)) / RatioReporter::median(all(b.cpu)));
        std::string repetitions;
        for (size_t i = 0; i < a.wall.size(); ++i)
            if (!a.wall[i].empty() && !b.wall[i].empty())
                repetitions += QString::asprintf(" %.2fx", RatioReporter::median(a.wall[i]) / RatioReporter::median(b.wall[i])).toStdString();
        std::printf("  %-60s %s  (each repetition's median keys, %zu keys in all)\n", "", repetitions.c_str(), wallA.size());
    };
    std::printf("\nThe note editor against a plain QTextEdit given the same note with setHtml, typing in turn on the same platform "
                "(\"%s\"; median key, wall time; the plain side's own cost is the second figure):\n",
                qPrintable(QGuiApplication::platformName()));
    keyRatio("key press + repaint, 1 MB, no folds or pictures", "BM_EditorTypingAndRepaint/1000000/0", "BM_PlainTypingAndRepaint/1000000/0", 1.3, false);
    keyRatio("key press + repaint, deferred work run, 100k", "BM_EditorTypingAndRepaint/100000/0", "BM_PlainTypingAndRepaint/100000/0", 1.3);
    keyRatio("key press + repaint, deferred work run, 1 MB", "BM_EditorTypingAndRepaint/1000000/0", "BM_PlainTypingAndRepaint/1000000/0", 1.3);
    keyRatio("key press + repaint, deferred work run, 1 MB + 50 pictures", "BM_EditorTypingAndRepaint/1000000/1",
             "BM_PlainTypingAndRepaint/1000000/1", 1.3);
    std::printf("A plain QTextEdit given the note editor's document, against the same with setHtml (no target):\n");
    keyRatio("key press + repaint, 100k", "BM_BridgeDocumentTypingAndRepaint/100000/0", "BM_PlainTypingAndRepaint/100000/0", 1.3);
    keyRatio("key press + repaint, 1 MB", "BM_BridgeDocumentTypingAndRepaint/1000000/0", "BM_PlainTypingAndRepaint/1000000/0", 1.3);
    keyRatio("key press + repaint, 1 MB + 50 pictures", "BM_BridgeDocumentTypingAndRepaint/1000000/1", "BM_PlainTypingAndRepaint/1000000/1", 1.3);
    ratio("opening against readRtfd + setDocumentText", "BM_EditorOpen", "BM_PlainOpen", 2.0);
    ratio("opening 200,000 runs against QTextEdit setHtml", "BM_EditorOpenManyRuns", "BM_PlainOpenManyRuns", 2.0);
    return reporter.failed ? 1 : 0;
}
