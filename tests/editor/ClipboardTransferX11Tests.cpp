// Pasting another program's clipboard item on a private X display: the owner is a second X connection
// in a thread of this test, answering as a program that sends a large item in small pieces (INCR), at
// its own pace, or that stops answering halfway.
#include "EditorTestSupport.h"
#include "InterfaceAnswers.h"
#include "TestMain.h"
#include "X11Session.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace EditorTest;

namespace {

// Owns the clipboard over an X connection of its own and serves `text` as UTF-8: whole when it fits in
// one piece, else with INCR, a piece each time the requestor deletes the last, `pause` before each.
// With `stallAfter` it sends that many pieces and then never another.
class ClipboardOwnerThread {
public:
    struct Serving {
        QByteArray text;
        int piece = 64 * 1024;
        int pauseMs = 0;
        int stallAfter = -1;
    };
    explicit ClipboardOwnerThread(Serving serving) : m_serving(std::move(serving))
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        m_plainUtf8 = atom("text/plain;charset=utf-8");
        m_incr = atom("INCR");
        // A timestamp of the server's for the ownership: a change to our own window's property.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_targets, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (property)
                time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
            std::free(event);
            if (property)
                break;
        }
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, time);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClipboardOwnerThread()
    {
        m_stop = true;
        m_thread.join();
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    ClipboardOwnerThread(const ClipboardOwnerThread &) = delete;
    ClipboardOwnerThread &operator=(const ClipboardOwnerThread &) = delete;

    int piecesSent() const { return m_pieces; }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    }

    void request(const xcb_selection_request_event_t &request)
    {
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_utf8, m_plainUtf8};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 3, offered);
            notify(request, property);
        } else if (request.target == m_utf8 || request.target == m_plainUtf8) {
            if (m_serving.text.size() <= m_serving.piece) {
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    uint32_t(m_serving.text.size()), m_serving.text.constData());
            } else {
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
                const uint32_t size = uint32_t(m_serving.text.size());
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1, &size);
                m_incremental = Incremental{request.requestor, property, request.target, 0};
            }
            notify(request, property);
        } else {
            notify(request, XCB_NONE);
        }
        xcb_flush(m_connection);
    }

    void deleted(const xcb_property_notify_event_t &change)
    {
        if (!m_incremental || change.window != m_incremental->requestor || change.atom != m_incremental->property
            || change.state != XCB_PROPERTY_DELETE)
            return;
        if (m_serving.stallAfter >= 0 && m_pieces >= m_serving.stallAfter)
            return;
        if (m_serving.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_serving.pauseMs));
        Incremental &transfer = *m_incremental;
        const QByteArray piece = m_serving.text.mid(transfer.offset, m_serving.piece);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.target, 8,
                            uint32_t(piece.size()), piece.constData());
        xcb_flush(m_connection);
        ++m_pieces;
        transfer.offset += piece.size();
        if (piece.isEmpty())
            m_incremental.reset();
    }

    void serve()
    {
        const int fd = xcb_get_file_descriptor(m_connection);
        while (!m_stop) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const int type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST)
                    request(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                else if (type == XCB_PROPERTY_NOTIFY)
                    deleted(*reinterpret_cast<xcb_property_notify_event_t *>(event));
                std::free(event);
            }
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
    }

    struct Incremental {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t target;
        qsizetype offset;
    };
    Serving m_serving;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_plainUtf8 = 0, m_incr = 0;
    std::optional<Incremental> m_incremental;
    std::atomic<int> m_pieces{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// About `size` bytes of plain lines, each numbered so that a piece out of place shows.
QByteArray servedText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 100);
    for (int line = 0; text.size() < size; ++line)
        text += "Line " + QByteArray::number(line) + " of the long pasted text, where quiet words follow each other.\n";
    return text;
}

// Waited for in the event loop itself, as the program runs.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// A note holding "Start " with the caret at its end, in `window`; what it hands over to be stored goes to `handed`.
RichEditor *startNote(QWidget &window, QList<AttributedString> &handed)
{
    auto *editor = new RichEditor(RichEditor::Note{QUuid::createUuid(), writeRtfd(AttributedString(QStringLiteral("Start "), body())),
                                                   QStringLiteral("Start "), {}},
                                  appearance(15), Scheduler::system(),
                                  [&handed](const AttributedString &text, const QMap<QString, QByteArray> &) { handed.append(text); }, &window);
    editor->resize(window.size());
    editor->show();
    editor->media().setClipboardTimes(std::chrono::milliseconds(40), std::chrono::milliseconds(1500));
    if (!runUntil([&] { return !editor->isLoading(); }, 20000))
        return editor;
    editor->textView()->setFocus();
    QTextCursor end(editor->textView()->document());
    end.movePosition(QTextCursor::End);
    editor->textView()->setTextCursor(end);
    return editor;
}

}  // namespace

// Ctrl+V of another program's item, then typing at once: the window answers all along, the item goes in
// whole (or, when the owner stops answering, nothing does and the placeholder goes), and the typing
// lands after it.
TEST(EditorClipboardX11, PastingAnotherProgramsItemKeepsTheWindowAnswering)
{
    const struct {
        const char *name;
        ClipboardOwnerThread::Serving serving;
        bool arrives;
    } cases[] = {
        {"a small item, at once", {QByteArray("a few pasted words"), 64 * 1024, 0, -1}, true},
        {"4 MB in small pieces, slowly", {servedText(4'000'000), 64 * 1024, 15, -1}, true},
        {"an owner that stops answering halfway", {servedText(2'000'000), 64 * 1024, 5, 10}, false},
    };
    QWidget window;
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<AttributedString> handed;
        RichEditor *editor = startNote(window, handed);
        ASSERT_FALSE(editor->isLoading());

        ClipboardOwnerThread owner(c.serving);
        ASSERT_TRUE(runUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
        Answers answers;
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        answers.mark();
        QTest::keyClicks(editor->textView(), QStringLiteral("typed"));
        answers.mark();
        const bool finished = runUntil([&] { return !editor->media().isPasting(); }, 30000);
        answers.mark();
        const qint64 took = answers.clock.elapsed();
        QTest::qWait(100);
        const Answers::Gaps gaps = answers.gaps();
        std::printf("%s: %d pieces; the paste took %lld ms; the interface thread's longest gap %lld ms, %lld ms of it its own\n", c.name,
                    owner.piecesSent(), static_cast<long long>(took), static_cast<long long>(gaps.longest), static_cast<long long>(gaps.longestOwn));
        EXPECT_TRUE(finished) << "the paste never finished";
        EXPECT_LE(gaps.longestOwn, 100) << "the interface thread stopped answering while the item came";
        EXPECT_LE(gaps.longestWork, 100);
        const QString expected = QStringLiteral("Start ") + (c.arrives ? QString::fromUtf8(c.serving.text) : QString()) + QStringLiteral("typed");
        const QString got = editor->text().string();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the note holds " << got.left(80).toStdString() << "…" << got.right(40).toStdString();
        EXPECT_FALSE(got.contains(QChar(0xFFFC))) << "a placeholder was left in the note";
        EXPECT_FALSE(editor->textView()->isReadOnly());
        // What the note hands over to be stored is the whole of it.
        EXPECT_TRUE(runUntil([&] { return !handed.isEmpty() && handed.last().string() == expected; }, 20000))
            << "the stored note differs from what the editor shows";
        delete editor;
    }
}

// While another program's item is still coming: Undo waits for it, and the pasted item is one step; a
// note left before the item came is stored with all of it, never a part.
TEST(EditorClipboardX11, AnItemStillComingIsOnePasteAndIsStoredWhole)
{
    const QByteArray served = servedText(1'000'000);
    QWidget window;
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    {
        SCOPED_TRACE("undo");
        QList<AttributedString> handed;
        std::unique_ptr<RichEditor> editor(startNote(window, handed));
        ClipboardOwnerThread owner({served, 64 * 1024, 20, -1});
        ASSERT_TRUE(runUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(editor->media().isPasting());
        EXPECT_FALSE(editor->undo()) << "undo did not wait for the paste";
        ASSERT_TRUE(runUntil([&] { return !editor->media().isPasting(); }, 30000));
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
        ASSERT_TRUE(runUntil([&] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
        runUntil([] { return false; }, 100);
        ASSERT_TRUE(editor->media().isPasting());
        ASSERT_LT(owner.piecesSent(), 15) << "the item came before the note was left";
        editor->retireForNavigation();
        ASSERT_FALSE(handed.isEmpty());
        EXPECT_TRUE(handed.last().string() == QStringLiteral("Start ") + QString::fromUtf8(served)) << "the stored note holds "
                                                                                                   << handed.last().string().size() << " characters";
        editor.reset();
        EXPECT_TRUE(handed.last().string() == QStringLiteral("Start ") + QString::fromUtf8(served));
    }
}
