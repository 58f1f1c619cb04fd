#include "EditorTestSupport.h"
#include "InterfaceAnswers.h"
#include "ThreadProcessorTime.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorCoordinator.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

namespace EditorTest {

namespace {

// A long note as people write them: headings, paragraphs whose words change weight and slant, bullet
// lists, a link now and then. About 20 MB once stored; made once for the whole program.
struct LargeNote {
    AttributedString text;
    QByteArray stored;
};

const LargeNote &largeNote()
{
    static const LargeNote note = [] {
        LargeNote made;
        Attributes plain = body();
        Attributes bold = plain;
        bold.font = Font::system(15, Font::Bold);
        Attributes italic = plain;
        italic.font = Font::system(15, Font::Regular, true);
        const Attributes heading = withFont(Font::system(22, Font::Bold));
        Attributes link = plain;
        AttributedString &s = made.text;
        for (int section = 0; s.length() < 18'600'000; ++section) {
            s.append(QStringLiteral("Chapter %1\n").arg(section), heading);
            for (int paragraph = 0; paragraph < 12; ++paragraph) {
                for (int sentence = 0; sentence < 6; ++sentence) {
                    s.append(QStringLiteral("The quiet harbour town %1 woke slowly, ").arg(sentence), plain);
                    s.append(QStringLiteral("boats knocking "), sentence % 2 ? bold : italic);
                    s.append(QStringLiteral("against the pier while gulls argued over the morning catch. "), plain);
                }
                s.append(QStringLiteral("\n"), plain);
            }
            s.append(QStringLiteral("• nets mended\n• lamps trimmed\n• letters answered\n"), plain);
            link.link = QStringLiteral("https://example.org/harbour/%1").arg(section);
            s.append(*link.link, link);
            s.append(QStringLiteral("\n"), plain);
        }
        s.append(QStringLiteral("The last line."), plain);
        made.stored = writeRtfd(s);
        return made;
    }();
    return note;
}

// The process's first editor loads fonts and the like: that is not what is timed here.
void warmUp()
{
    RichEditor first(RichEditor::Note{QUuid::createUuid(), {}, QStringLiteral("warming up"), {}}, appearance(15), Scheduler::system(),
                     [](const AttributedString &, const QMap<QString, QByteArray> &) {});
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first, faultDeadlineMs));
    (void)first.grab();
}

// Counts the times `widget` is drawn.
struct Paints : QObject {
    int count = 0;
    explicit Paints(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

}  // namespace

// A 20 MB note opens without holding up the interface: the editor appears at once, read-only and
// saying that it is opening, keeps answering while the note is read, and then shows all of it,
// editable. What is typed while it loads goes nowhere, so the stored note cannot be replaced by a
// part of it; what is typed afterwards is stored as usual.
TEST(RichEditorLoading, ALargeNoteOpensWithoutHoldingUpTheInterface)
{
    const LargeNote &note = largeNote();
    ASSERT_GE(note.stored.size(), 20'000'000);
    QList<AttributedString> handed;
    QWidget window;
    window.resize(600, 800);
    window.show();
    warmUp();
    Answers answers;
    auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), note.stored, note.text.string(), {}}, appearance(15),
                                  Scheduler::system(), [&](const AttributedString &text, const QMap<QString, QByteArray> &) { handed.append(text); },
                                  &window);
    editor->resize(window.size());
    editor->show();
    answers.mark();
    EXPECT_TRUE(editor->isLoading());
    EXPECT_TRUE(editor->textView()->isReadOnly());
    EXPECT_EQ(editor->notice(), NoteOpening::loadingNotice);
    QTest::keyClicks(editor->textView(), QStringLiteral("typed while loading"));
    answers.mark();

    const qint64 started = answers.clock.elapsed();
    // Waited for in the event loop itself, as the program runs (a test's waiting sleeps between looks).
    Paints paints(editor->textView()->viewport());
    if (editor->isLoading()) {
        QEventLoop loop;
        QObject::connect(editor, &RichEditor::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_FALSE(editor->isLoading()) << "the note never finished opening";
    const qint64 loaded = answers.clock.elapsed() - started;
    // The first drawing of the whole note is part of opening it.
    const int paintsBefore = paints.count;
    EXPECT_TRUE(waitFor([&] { return paints.count > paintsBefore; })) << "the opened note was never drawn";
    std::printf("opening a %lld byte note took %lld ms\n", static_cast<long long>(note.stored.size()), static_cast<long long>(loaded));
    const Answers::Gaps gaps = answers.gaps("opening a long note");
    EXPECT_LE(gaps.longestWork, 100);
    EXPECT_TRUE(handed.isEmpty()) << "opening or typing while loading handed a text over";
    ASSERT_TRUE(editor->text().value() == NoteOpening::open(note.stored, note.text.string(), appearance(15)).display)
        << "the note's text did not all arrive";
    EXPECT_FALSE(editor->textView()->isReadOnly());
    EXPECT_TRUE(editor->notice().isEmpty());

    QTextCursor cursor(editor->textView()->document());
    cursor.movePosition(QTextCursor::End);
    editor->textView()->setTextCursor(cursor);
    QTest::keyClicks(editor->textView(), QStringLiteral(" Typed after."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !handed.isEmpty(); }, faultDeadlineMs));
    ASSERT_FALSE(handed.isEmpty());
    EXPECT_TRUE(handed.last().string() == note.text.string() + QStringLiteral(" Typed after.")) << "the typing after opening was not stored";
    delete editor;
}

// Leaving a note while it is still being read, whichever way: the editor goes at once, nothing is
// handed over (so the stored note stays as it is), and the reading that finishes later touches nothing.
TEST(RichEditorLoading, LeavingANoteWhileItLoadsStoresNothing)
{
    const LargeNote &note = largeNote();
    warmUp();
    const struct {
        const char *name;
        bool whileRead;  // left once the reading is under way on its worker
    } cases[] = {
        {"at once", false},
        {"while it is read", true},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        int handOvers = 0;
        Answers answers;
        auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), note.stored, note.text.string(), {}}, appearance(15),
                                      Scheduler::system(), [&](const AttributedString &, const QMap<QString, QByteArray> &) { ++handOvers; });
        editor->resize(600, 800);
        editor->show();
        answers.mark();
        QTest::keyClicks(editor->textView(), QStringLiteral("x"));
        if (c.whileRead) {
            ASSERT_TRUE(waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() > 0; })) << "the reading never started";
        }
        EXPECT_TRUE(editor->isLoading());
        editor->retireForNavigation();
        delete editor;
        answers.mark();
        // The reading ends on its worker, and whatever it sends back is delivered.
        EXPECT_TRUE(waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; })) << "the reading never ended";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const Answers::Gaps gaps = answers.gaps(c.name);
        EXPECT_LE(gaps.longestWork, 100);
        EXPECT_EQ(handOvers, 0);
    });
}

// A paste of several megabytes of plain or rich text does not hold up the interface: it is read (the
// plain text decoded too) on a worker and arrives a few paragraphs a turn; the interface thread answers
// throughout, and all of it arrives and is stored once. Plain text goes in with no turn near the time
// decoding all of it takes. Nothing converts the note to be stored while the paste arrives (that would
// be thrown away at the end, and it shares the note's text while pieces are written into it, so that
// the next piece copies all of it): the paste begins while the conversion a new editor makes ahead of
// its first edit is still due.
TEST(RichEditorLoading, ALargePasteArrivesWithoutHoldingUpTheInterface)
{
    QString plain;
    for (int i = 0; plain.size() < 3'800'000; ++i)
        plain += QStringLiteral("Line %1 of the pasted text, with some words to wrap across the width of the view.\n").arg(i);
    AttributedString rich;
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    for (int i = 0; rich.length() < 2'700'000; ++i) {
        rich.append(QStringLiteral("Rich line %1 with ").arg(i), body());
        rich.append(QStringLiteral("bold words"), bold);
        rich.append(QStringLiteral(" and plain ones after them.\n"), body());
    }
    const QByteArray rtf = RichText::writeRtf(rich);
    ASSERT_GE(rtf.size(), 3'000'000);
    const struct {
        const char *name;
        QString type;
        QByteArray bytes;
        QString expected;
        qint64 longestWork;  // ms
    } cases[] = {
        {"3.8 MB of plain text", QStringLiteral("text/plain"), plain.toUtf8(), plain, 40},
        {"3 MB of rich text", QStringLiteral("text/rtf"), rtf, rich.string(), 100},
    };
    warmUp();
    // As after the program's first large paste or note: every large buffer is fresh memory of its own,
    // so decoding an item costs what it costs in the program, however the test's own buffers went.
    LargeBuffers::growInPlace();
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(c.type, c.bytes);
        // Plain text is decoded by the reading on a worker: the paste itself takes a small part of
        // what decoding the item takes on this thread (the quicker of two).
        qint64 decodingNs = std::numeric_limits<qint64>::max();
        if (c.type == QLatin1String("text/plain"))
            for (int i = 0; i < 2; ++i) {
                const qint64 before = threadProcessorNs();
                const QString decoded = QString::fromUtf8(c.bytes);
                decodingNs = std::min(decodingNs, threadProcessorNs() - before);
                ASSERT_EQ(decoded.size(), c.expected.size());
            }
        if (decodingNs != std::numeric_limits<qint64>::max())
            std::printf("%s: decoding the item took %.1f ms\n", c.name, decodingNs / 1e6);
        QList<AttributedString> handed;
        auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), {}, QStringLiteral("Start"), {}}, appearance(15), Scheduler::system(),
                                      [&](const AttributedString &text, const QMap<QString, QByteArray> &) { handed.append(text); });
        editor->resize(600, 800);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, faultDeadlineMs));
        QTextCursor cursor(editor->textView()->document());
        cursor.movePosition(QTextCursor::End);
        editor->textView()->setTextCursor(cursor);
        const bool conversionDue = editor->coordinator().isConvertingAhead();
        Answers answers;
        const qint64 pasteStarted = threadProcessorNs();
        editor->media().pasting().paste(data);
        const qint64 pasteNs = threadProcessorNs() - pasteStarted;
        std::printf("%s: the paste's own call took %.1f ms\n", c.name, pasteNs / 1e6);
        if (c.type == QLatin1String("text/plain")) {
            EXPECT_LT(pasteNs, decodingNs / 2) << "the paste decoded the item on the interface thread";
        }
        answers.mark();
        QTest::keyClicks(editor->textView(), QStringLiteral("!"));
        answers.mark();
        const qint64 started = answers.clock.elapsed();
        // Looks taken while the paste arrived at which a conversion was due.
        int convertingAhead = editor->coordinator().isConvertingAhead() ? 1 : 0;
        if (editor->media().pasting().isPasting()) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!editor->media().pasting().isPasting())
                    loop.quit();
                else if (editor->coordinator().isConvertingAhead())
                    ++convertingAhead;
            });
            poll.start(20);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_FALSE(editor->media().pasting().isPasting()) << "the paste never arrived";
        const qint64 arrived = answers.clock.elapsed() - started;
        std::printf("%s arrived in %lld ms\n", c.name, static_cast<long long>(arrived));
        const Answers::Gaps gaps = answers.gaps(c.name);
        EXPECT_LE(gaps.longestWork, c.longestWork);
        EXPECT_TRUE(conversionDue) << "the editor had converted its note ahead before the paste: the row shows nothing about it";
        EXPECT_EQ(convertingAhead, 0) << "looks while the paste arrived at which the note was being converted ahead";
        const QString whole = QStringLiteral("Start") + c.expected + QStringLiteral("!");
        EXPECT_EQ(editor->text().string().size(), whole.size());
        EXPECT_TRUE(editor->text().string() == whole) << "the paste did not all arrive";
        // Stored once, whole, when what arrived has been converted a few pieces a turn.
        EXPECT_TRUE(handed.isEmpty()) << "the note was stored before all of the paste was there";
        EXPECT_TRUE(waitFor([&] { return !handed.isEmpty(); }));
        // Nothing is left that could hand it over again.
        EXPECT_FALSE(editor->coordinator().hasPendingChange());
        EXPECT_FALSE(editor->coordinator().isHeld());
        ASSERT_EQ(handed.size(), 1) << "the note was not stored once, whole";
        EXPECT_TRUE(handed.last().string() == whole);
        delete editor;
    });
}


// A key typed into a note of several megabytes is handed over to be stored without holding up the
// interface: the hand-over after the pause gives again only the paragraphs around the key, not a new
// copy of the whole note, also while the text handed over before is still held (as the store holds it
// until the next one replaces it); and what it hands over after many keys is still the whole note,
// exactly.
TEST(RichEditorLoading, AKeyInALargeNoteIsHandedOverWithoutCopyingTheNote)
{
    AttributedString text;
    static const QString words[] = {QStringLiteral("quick"), QStringLiteral("brown"), QStringLiteral("fox"), QStringLiteral("jumps"),
                                    QStringLiteral("over"),  QStringLiteral("the"),   QStringLiteral("lazy"), QStringLiteral("dog")};
    QString line;
    for (int i = 0; text.length() < 3'800'000; ++i) {
        line.clear();
        for (int w = 0; w < 11; ++w)
            line += words[(i * 7 + w * 3) % 8] + QLatin1Char(' ');
        line += QLatin1Char('\n');
        text.append(line, body());
    }
    warmUp();
    // Kept until the next hand-over replaces it, as the store keeps the note's text.
    std::optional<AttributedString> handed;
    int handOvers = 0;
    qint64 handOverMs = 0;
    auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), writeRtfd(text), text.string(), {}}, appearance(15),
                                  Scheduler::system(), [&](const AttributedString &t, const QMap<QString, QByteArray> &) {
                                      handed = t;
                                      ++handOvers;
                                  });
    editor->resize(600, 800);
    editor->show();
    if (editor->isLoading()) {
        QEventLoop loop;
        QObject::connect(editor, &RichEditor::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_FALSE(editor->isLoading());
    // Until every piece is converted ahead, a hand-over converts the rest.
    ASSERT_TRUE(waitFor([&] { return !editor->coordinator().isConvertingAhead(); })) << "the pieces were never all converted ahead";
    const int middle = editor->textView()->document()->characterCount() / 2;
    for (int key = 0; key < 6; ++key) {
        QTextCursor cursor(editor->textView()->document());
        cursor.setPosition(key < 3 ? middle + key * 4 : 17 * key);
        editor->textView()->setTextCursor(cursor);
        if (key == 4)
            QTest::keyClick(editor->textView(), Qt::Key_Return);
        else
            QTest::keyClicks(editor->textView(), QStringLiteral("x"));
        // The hand-over alone, as the program's timer runs it.
        ASSERT_TRUE(editor->coordinator().hasPendingChange());
        const qint64 before = threadProcessorNs();
        editor->coordinator().flushPendingChange();
        handOverMs = std::max(handOverMs, (threadProcessorNs() - before) / 1000000);
        ASSERT_EQ(handOvers, key + 1);
    }
    std::printf("the longest hand-over of a key in a %lld character note took %lld ms of the interface thread\n",
                static_cast<long long>(text.length()), static_cast<long long>(handOverMs));
    EXPECT_LE(handOverMs, 20);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(*handed == NoteTextForms::canonical(editor->text().value(), appearance(15))) << "what was handed over is not the note";
    delete editor;
}

}  // namespace EditorTest
