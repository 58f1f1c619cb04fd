/*
 * Plays a foreign clipboard owner on X11 inside the test process, so that a paste has to go
 * through the real selection protocol. The constructor claims the clipboard and then starts a
 * thread, which alone uses the connection until the destructor has joined it. That thread answers
 * each selection request at once or opens an incremental transfer, which then moves on as the
 * requestor deletes the property. The test's thread shares just two atomics with it: the stop flag
 * and the count of pieces.
 */
#pragma once

// Another program owning the clipboard, played by a thread of the test with an X connection of its own.
#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace EditorTest {

// Owns the clipboard over an X connection of its own and serves `text` as UTF-8 (or as `type` when one
// is named, such as "text/rtf", with `plain` as UTF-8 beside it): whole when it fits in one piece, else
// with INCR, a piece each time the requestor deletes the last, `pause` before each. With `stallAfter` it
// sends that many pieces and then never another. It tells the time it took the clipboard (TIMESTAMP), as
// owners do; destroyed, it lets the clipboard go as a program that quits.
class ClipboardOwnerThread {
public:
    // Sizes are in bytes and a negative stallAfter means no stall. The type pointer is read only
    // while the constructor runs, to look up its atom.
    struct Serving {
        QByteArray text;
        int piece = 64 * 1024;
        int pauseMs = 0;
        int stallAfter = -1;
        const char *type = nullptr;
        QByteArray plain = {};
    };
    explicit ClipboardOwnerThread(Serving serving) : m_serving(std::move(serving))
    {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped; it exists to own the selection and to receive events.
        // Property changes are selected because the timestamp below arrives as one.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        m_plainUtf8 = atom("text/plain;charset=utf-8");
        m_incr = atom("INCR");
        if (m_serving.type)
            m_typed = atom(m_serving.type);
        m_timestamp = atom("TIMESTAMP");
        // A timestamp of the server's for the ownership: a change to our own window's property.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_targets, XCB_ATOM_STRING, 8, 0, nullptr);
        // Requests are buffered, so without this flush the loop below could wait for an event the
        // server was never asked to cause.
        xcb_flush(m_connection);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        // Other events are dropped until the first property change. A failed connection gives null
        // and ends the loop too, leaving XCB_CURRENT_TIME.
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (property)
                time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
            std::free(event);
            if (property)
                break;
        }
        m_time = time;
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, time);
        xcb_flush(m_connection);
        // Started last, since the thread reads the atoms, window and time set above. The claim is
        // sent but not confirmed, so a test still has to wait until it sees the clipboard change
        // hands.
        m_thread = std::thread([this] { serve(); });
    }
    // The thread must have ended before the connection is closed under it. Destroying the window
    // makes the server drop the ownership.
    ~ClipboardOwnerThread()
    {
        m_stop = true;
        m_thread.join();
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    ClipboardOwnerThread(const ClipboardOwnerThread &) = delete;
    ClipboardOwnerThread &operator=(const ClipboardOwnerThread &) = delete;

    // Counts incremental pieces, the empty closing one included; an item sent whole leaves it at
    // 0.
    int piecesSent() const { return m_pieces; }

private:
    // Waits for the server's reply, creating the atom if the name is new. The reply belongs to the
    // caller and is freed here.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    // Tells the requestor that its answer is ready, so the property must be written first. A
    // property of XCB_NONE means the request is refused.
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
        // Older requestors may name no property; by convention the target then serves as its name.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const bool plain = request.target == m_utf8 || request.target == m_plainUtf8;
        if (request.target == m_targets) {
            QList<xcb_atom_t> offered{m_targets, m_timestamp};
            if (m_typed != XCB_NONE)
                offered.append(m_typed);
            // UTF-8 is offered when it is the main item or when a plain version goes with the
            // typed one. The serving branch below tests the same condition, so what is listed can
            // also be had.
            if (m_typed == XCB_NONE || !m_serving.plain.isEmpty())
                offered += {m_utf8, m_plainUtf8};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(offered.size()), offered.constData());
            notify(request, property);
        } else if (request.target == m_timestamp) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &m_time);
            notify(request, property);
        } else if ((plain && (m_typed == XCB_NONE || !m_serving.plain.isEmpty())) || (m_typed != XCB_NONE && request.target == m_typed)) {
            const QByteArray &bytes = m_typed != XCB_NONE && plain ? m_serving.plain : m_serving.text;
            if (bytes.size() <= m_serving.piece) {
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    uint32_t(bytes.size()), bytes.constData());
            } else {
                // Deletions happen on the requestor's window, so its property changes must be
                // selected before the INCR mark is written, or the first deletion could be missed.
                // Event masks are kept per client, so the requestor's own selection is untouched.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
                const uint32_t size = uint32_t(bytes.size());
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1, &size);
                m_incremental = Incremental{request.requestor, property, request.target, 0, bytes};
            }
            notify(request, property);
        } else {
            notify(request, XCB_NONE);
        }
        xcb_flush(m_connection);
    }

    void deleted(const xcb_property_notify_event_t &change)
    {
        // Our own writes to the property raise this event too, with another state; only a deletion
        // asks for the next piece.
        if (!m_incremental || change.window != m_incremental->requestor || change.atom != m_incremental->property
            || change.state != XCB_PROPERTY_DELETE)
            return;
        // The count runs over the owner's whole life: with stallAfter 10, ten pieces go out and
        // later deletions get no answer.
        if (m_serving.stallAfter >= 0 && m_pieces >= m_serving.stallAfter)
            return;
        if (m_serving.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_serving.pauseMs));
        Incremental &transfer = *m_incremental;
        // Past the end this is empty, and a zero-length property is what ends an INCR transfer.
        // With 200000 bytes and pieces of 65536, three full pieces and one of 3392 go out, then
        // the empty one: five in the count.
        const QByteArray piece = transfer.bytes.mid(transfer.offset, m_serving.piece);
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
            // Drains the queue before sleeping, since xcb may already hold events it has read, for
            // which the descriptor would not wake the poll. The timeout of 20 ms lets the loop
            // notice the stop flag.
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
        QByteArray bytes;
    };
    Serving m_serving;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_plainUtf8 = 0, m_incr = 0, m_timestamp = 0, m_typed = XCB_NONE;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    // Holds one transfer at a time, from the INCR mark until the empty piece has been written.
    std::optional<Incremental> m_incremental;
    std::atomic<int> m_pieces{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// About `size` bytes of plain lines, each numbered so that a piece out of place shows.
inline QByteArray servedText(qsizetype size)
{
    QByteArray text;
    // A line is at most 78 bytes, so the one that passes the size still fits the reserve and the
    // text is not reallocated.
    text.reserve(size + 100);
    for (int line = 0; text.size() < size; ++line)
        text += "Line " + QByteArray::number(line) + " of the long pasted text, where quiet words follow each other.\n";
    return text;
}

}  // namespace EditorTest
