// Pasting another program's clipboard item on a private X display: the owner is a second X connection
// in a thread of this test, answering as a program that sends a large item in small pieces (INCR), at
// its own pace, or that stops answering halfway.
#include "EditorTestSupport.h"
#include "InterfaceAnswers.h"
#include "ClipboardOwnerThread.h"
#include "TestMain.h"
#include "X11Session.h"
#include "X11TestDisplay.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

using namespace EditorTest;

namespace {

// A note holding "Start " with the caret at its end, in `window`; what it hands over to be stored goes to `handed`.
RichEditor *startNote(QWidget &window, QList<AttributedString> &handed)
{
    EditorPorts ports;
    ports.clipboardFrame = std::chrono::milliseconds(40);
    ports.clipboardIdleTimeout = std::chrono::milliseconds(1500);
    auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), writeRtfd(AttributedString(QStringLiteral("Start "), body())),
                                                   QStringLiteral("Start "), {}},
                                  appearance(15), Scheduler::system(),
                                  [&handed](const AttributedString &text, const QMap<QString, QByteArray> &) { handed.append(text); }, &window,
                                  std::move(ports));
    editor->resize(window.size());
    editor->show();
    if (!waitFor([&] { return !editor->isLoading(); }, faultDeadlineMs, 5))
        return editor;
    editor->textView()->setFocus();
    QTextCursor end(editor->textView()->document());
    end.movePosition(QTextCursor::End);
    editor->textView()->setTextCursor(end);
    return editor;
}

// About `size` bytes of rich text as a hostile or careless writer may make it: one link whose address is
// half the text, then results of it (`piece`), until the size is reached.
QByteArray oneLongLink(qsizetype size, const QByteArray &piece)
{
    QByteArray rtf = "{\\rtf1\\ansi {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/" + QByteArray(size / 2, 'a') + "\"}}";
    while (rtf.size() < size)
        rtf += piece;
    return rtf + "}}";
}

}  // namespace

// Ctrl+V of another program's item, then typing at once: the window answers all along, the item goes in
// whole (or, when the owner stops answering, nothing does and the placeholder goes), and the typing
// lands after it.
TEST(EditorClipboardX11, PastingAnotherProgramsItemKeepsTheWindowAnswering)
{
    // What the window's turns meanwhile show: none to look at (an item that comes at once), pieces
    // still coming, or the owner silent with the paste still waiting for it.
    enum class Meanwhile { nothing, piecesComing, ownerSilent };
    const struct {
        const char *name;
        ClipboardOwnerThread::Serving serving;
        bool arrives;
        Meanwhile meanwhile;
        qint64 longestWork = 100;  // ms; plain text far below what decoding all of it takes
    } cases[] = {
        {"a small item, at once", {QByteArray("a few pasted words"), 64 * 1024, 0, -1}, true, Meanwhile::nothing},
        {"4 MB in small pieces, slowly", {servedText(4'000'000), 64 * 1024, 15, -1}, true, Meanwhile::piecesComing, 40},
        {"an owner that stops answering halfway", {servedText(2'000'000), 64 * 1024, 5, 10}, false, Meanwhile::ownerSilent},
        {"500 KB of rich text: one long link over many results", {oneLongLink(500'000, "{\\fldrslt word }"), 64 * 1024, 0, -1, "text/rtf"}, true, Meanwhile::nothing},
        // Stored, this would be a link for every result: the rich text is refused and its plain text goes in.
        {"500 KB of rich text: one long link, text between its results",
         {oneLongLink(500'000, "{\\fldrslt x}y"), 64 * 1024, 0, -1, "text/rtf", QByteArray("plain words instead")}, true, Meanwhile::nothing},
    };
    // As after the program's first large paste or note: every large buffer is fresh memory of its own,
    // so decoding an item costs what it costs in the program, however the test's own buffers went.
    LargeBuffers::growInPlace();
    QWidget window;
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(X11TestDisplay::exposed(window));
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        QList<AttributedString> handed;
        RichEditor *editor = startNote(window, handed);
        ASSERT_FALSE(editor->isLoading());

        ClipboardOwnerThread owner(c.serving);
        ASSERT_TRUE(waitFor([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, faultDeadlineMs, 5));
        Answers answers;
        // The pieces sent by each turn of the window's event loop while the paste waited for the item.
        QList<int> turns;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (editor->media().pasting().isPasting())
                turns.append(owner.piecesSent());
        });
        turn.start(10);
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        answers.mark();
        QTest::keyClicks(editor->textView(), QStringLiteral("typed"));
        answers.mark();
        const bool finished = waitFor([&] { return !editor->media().pasting().isPasting(); }, faultDeadlineMs, 5);
        answers.mark();
        const qint64 took = answers.clock.elapsed();
        std::printf("%s: %d pieces; the paste took %lld ms\n", c.name, owner.piecesSent(), static_cast<long long>(took));
        turn.stop();
        const Answers::Gaps gaps = answers.gaps(c.name);
        EXPECT_TRUE(finished) << "the paste never finished";
        EXPECT_LE(gaps.longestWork, c.longestWork) << "the interface thread worked without answering";
        // A window that waited for the item would turn only once it had all of it (or had given up on
        // it): its turns would see no piece still coming, nor the owner silent. How long the waits
        // last on a busy machine is no measure; that the window went round meanwhile is.
        const int sent = owner.piecesSent();
        QSet<int> piecesComing;
        int silentTurns = 0;
        for (const int pieces : turns) {
            if (pieces > 0 && pieces < sent)
                piecesComing.insert(pieces);
            if (pieces == sent && c.serving.stallAfter >= 0)
                ++silentTurns;
        }
        if (c.meanwhile == Meanwhile::piecesComing) {
            EXPECT_GE(piecesComing.size(), 3) << "the window did not go round while the pieces came";
        }
        if (c.meanwhile == Meanwhile::ownerSilent) {
            EXPECT_GE(silentTurns, 3) << "the window did not go round while the owner was silent";
        }
        const QString served = !c.serving.type ? QString::fromUtf8(c.serving.text)
            : !c.serving.plain.isEmpty()       ? QString::fromUtf8(c.serving.plain)
                                               : readRtf(c.serving.text).string();
        const QString expected = QStringLiteral("Start ") + (c.arrives ? served : QString()) + QStringLiteral("typed");
        const QString got = editor->text().string();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the note holds " << got.left(80).toStdString() << "…" << got.right(40).toStdString();
        EXPECT_FALSE(got.contains(QChar(0xFFFC))) << "a placeholder was left in the note";
        EXPECT_FALSE(editor->textView()->isReadOnly());
        // What the note hands over to be stored is the whole of it.
        EXPECT_TRUE(waitFor([&] { return !handed.isEmpty() && handed.last().string() == expected; }, faultDeadlineMs, 5))
            << "the stored note differs from what the editor shows";
        delete editor;
    });
}

// While another program's item is still coming: Undo waits for it, and the pasted item is one step; a
// note left before the item came is stored with all of it, never a part.
TEST(EditorClipboardX11, AnItemStillComingIsOnePasteAndIsStoredWhole)
{
    const QByteArray served = servedText(1'000'000);
    QWidget window;
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(X11TestDisplay::exposed(window));
    {
        SCOPED_TRACE("undo");
        QList<AttributedString> handed;
        std::unique_ptr<RichEditor> editor(startNote(window, handed));
        ClipboardOwnerThread owner({served, 64 * 1024, 20, -1});
        ASSERT_TRUE(waitFor([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, faultDeadlineMs, 5));
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(editor->media().pasting().isPasting());
        EXPECT_FALSE(editor->undo()) << "undo did not wait for the paste";
        ASSERT_TRUE(waitFor([&] { return !editor->media().pasting().isPasting(); }, faultDeadlineMs, 5));
        EXPECT_TRUE(editor->text().string() == QStringLiteral("Start ") + QString::fromUtf8(served));
        EXPECT_EQ(editor->undoManager()->undoActionName(), QStringLiteral("Paste"));
        ASSERT_TRUE(editor->undo());
        EXPECT_EQ(editor->text().string(), QStringLiteral("Start "));
    }
    {
        SCOPED_TRACE("leaving the note");
        QList<AttributedString> handed;
        std::unique_ptr<RichEditor> editor(startNote(window, handed));
        ClipboardOwnerThread owner({served, 64 * 1024, 20, -1});
        ASSERT_TRUE(waitFor([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, faultDeadlineMs, 5));
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        // Left once a part of the item has come.
        ASSERT_TRUE(waitFor([&] { return owner.piecesSent() >= 2; }, faultDeadlineMs, 5));
        ASSERT_TRUE(editor->media().pasting().isPasting());
        ASSERT_LT(owner.piecesSent(), 15) << "the item came before the note was left";
        editor->retireForNavigation();
        ASSERT_FALSE(handed.isEmpty());
        EXPECT_TRUE(handed.last().string() == QStringLiteral("Start ") + QString::fromUtf8(served)) << "the stored note holds "
                                                                                                   << handed.last().string().size() << " characters";
        editor.reset();
        EXPECT_TRUE(handed.last().string() == QStringLiteral("Start ") + QString::fromUtf8(served));
    }
}
