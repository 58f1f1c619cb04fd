/*
 * Fetches clipboard contents straight from the X server and returns them, or a message saying why
 * it could not. fetch() opens a Session, which connects, makes a window to receive data, interns
 * its atoms and obtains a server timestamp, in that order. It then lists the owner's targets and
 * converts at most one per wanted group. The conversions share one window property, so they must
 * run one after another. Problems travel as a thrown Failure, which fetch() turns into the Result.
 */
#include "Inkbay/Platform/ClipboardTransfer.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace Inkbay::ClipboardTransfer {

namespace {

using Clock = std::chrono::steady_clock;

// XCB hands out replies and events as malloc'd blocks that the caller must free(), not delete.
struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

struct Failure {
    QString message;
};

// One transfer's connection, window and property. Every wait gives up after the idle timeout, counted
// again from each piece that arrives.
class Session {
public:
    explicit Session(const Request &request) : m_request(request)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(request.display.isEmpty() ? nullptr : request.display.constData(), &screenNumber);
        if (!m_connection || xcb_connection_has_error(m_connection))
            throw Failure{QStringLiteral("The display could not be reached to read the clipboard.")};
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // The iterator has no random access, so it is stepped to the screen the display name
        // selected; rem reaches 0 if the server has no such screen.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            throw Failure{QStringLiteral("The display could not be reached to read the clipboard.")};
        m_window = xcb_generate_id(m_connection);
        // Without this mask the server would report no property changes, and both serverTime() and
        // the INCR loop would wait until they time out.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_property = atom("INKBAY_CLIPBOARD_TRANSFER");
        // Comes last because it writes m_property on m_window, so both must exist already.
        m_time = serverTime();
    }
    ~Session()
    {
        if (m_window)
            xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool owned()
    {
        // A failed request gives a null reply and counts as no owner.
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // Every target the owner offers, by name.
    QList<std::pair<QString, xcb_atom_t>> targets()
    {
        // The list passes through convert() like any other data, so it is checked against the size
        // cap, but fetch() never adds it to the total.
        const QByteArray bytes = convert(m_targets, QStringLiteral("TARGETS"));
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(bytes.constData());
        const qsizetype count = bytes.size() / qsizetype(sizeof(xcb_atom_t));
        QList<xcb_get_atom_name_cookie_t> cookies;
        // All the requests go out before the first reply is awaited, so a long list costs about
        // one round trip instead of one per atom.
        for (qsizetype i = 0; i < count; ++i)
            cookies.append(xcb_get_atom_name(m_connection, atoms[i]));
        QList<std::pair<QString, xcb_atom_t>> named;
        for (qsizetype i = 0; i < count; ++i) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
            // An atom the server cannot name is left out; the rest still pair up, since cookies
            // and atoms share the index.
            if (name)
                named.append({QString::fromLatin1(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())), atoms[i]});
        }
        return named;
    }

    // The owner's data in `target`, whole or in pieces (INCR): what ICCCM asks of a requestor.
    QByteArray convert(xcb_atom_t target, const QString &name)
    {
        // Clears what an earlier use left, so that what is read below was written for this
        // conversion.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, m_time);
        // wait() only reads, so a request still in XCB's output buffer would never reach the
        // server.
        xcb_flush(m_connection);
        // The owner writes the property before it sends this notice, so the property change for
        // that write is discarded here and cannot be mistaken for the first INCR piece.
        Reply<xcb_generic_event_t> event = wait([&](const xcb_generic_event_t *e) {
            // The mask drops the top bit, which marks events sent by another client, as a
            // selection owner's answer is.
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return notify->requestor == m_window && notify->selection == m_clipboard;
        });
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
        if (notify->property == XCB_NONE)
            throw Failure{QStringLiteral("The program that owns the clipboard refused to give it as %1.").arg(name)};
        // Read without deleting: for an INCR transfer the deletion is the signal to start sending,
        // so the type is looked at first.
        Reply<xcb_get_property_reply_t> first = property(false);
        if (first->type != m_incr) {
            QByteArray bytes = value(*first);
            xcb_delete_property(m_connection, m_window, m_property);
            xcb_flush(m_connection);
            return bytes;
        }
        // Pieces follow once the INCR property is gone, each written anew until an empty one.
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        QByteArray bytes;
        for (;;) {
            wait([&](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                // Our own deletions raise this event too, with the state XCB_PROPERTY_DELETE, and
                // must not pass for a new piece.
                return change->window == m_window && change->atom == m_property && change->state == XCB_PROPERTY_NEW_VALUE;
            });
            // Reading with removal also asks the owner for the next piece, so no separate delete
            // is needed in the loop.
            Reply<xcb_get_property_reply_t> piece = property(true, bytes.size());
            const int length = xcb_get_property_value_length(piece.get());
            if (length == 0)
                return bytes;
            // Takes the sum of this item so far, not just the new piece: with a maximum of 100, 30
            // charged earlier and 50 held, a piece of 25 makes 105 and fails.
            charge(bytes.size() + length);
            bytes.append(static_cast<const char *>(xcb_get_property_value(piece.get())), length);
        }
    }

    // Only checks; the total grows in add(), which fetch() calls once a format has been read
    // whole. An item that reaches the maximum exactly is accepted.
    void charge(qint64 bytes)
    {
        if (m_charged + bytes > m_request.maximumBytes)
            throw Failure{QStringLiteral("The clipboard's item is too large to paste.")};
    }
    void add(qint64 bytes) { m_charged += bytes; }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 0 lets the server create a name it does not know yet, so a null reply means a failed
        // request, not an unknown name.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        if (!reply)
            throw Failure{QStringLiteral("The display could not be reached to read the clipboard.")};
        return reply->atom;
    }

    // A timestamp of the server's, as ICCCM asks for a conversion (not CurrentTime): the time of a
    // change to our own window's property.
    xcb_timestamp_t serverTime()
    {
        // Appending zero bytes leaves the value as it is, yet the server still reports a change,
        // and that event carries its time.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_property, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        Reply<xcb_generic_event_t> event = wait([&](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            return reinterpret_cast<const xcb_property_notify_event_t *>(e)->window == m_window;
        });
        return reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time;
    }

    // The property's whole value, within what may still be read (`held` bytes are read already).
    Reply<xcb_get_property_reply_t> property(bool remove, qint64 held = 0)
    {
        const qint64 room = std::max<qint64>(0, m_request.maximumBytes - m_charged - held);
        // The protocol counts length in 4-byte units, and the extra one keeps the request above
        // the limit. With room for 10 bytes it asks for 3 units: a value of 13 bytes leaves 1
        // behind and fails below, while one of 11 arrives whole and is refused by charge().
        const uint32_t words = uint32_t(std::min<qint64>(room / 4 + 1, qint64(UINT32_MAX / 4)));
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, remove, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
        if (!reply)
            throw Failure{QStringLiteral("The clipboard could not be read.")};
        // The server deletes a property only when it was read to its end, so a value cut short
        // here is still in place.
        if (reply->bytes_after > 0)
            throw Failure{QStringLiteral("The clipboard's item is too large to paste.")};
        return reply;
    }

    QByteArray value(xcb_get_property_reply_t &reply)
    {
        const int length = xcb_get_property_value_length(&reply);
        charge(length);
        return QByteArray(static_cast<const char *>(xcb_get_property_value(&reply)), length);
    }

    // Returns the first event that matches and frees the others, so a caller cannot come back
    // later for one it skipped. The deadline is set once on entry; unrelated events do not extend
    // it.
    template <typename Matches>
    Reply<xcb_generic_event_t> wait(const Matches &matches)
    {
        auto deadline = Clock::now() + m_request.idleTimeout;
        for (;;) {
            // The queue is emptied before sleeping: XCB may have taken events off the socket while
            // fetching a reply, and poll() would not wake for those.
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
                Reply<xcb_generic_event_t> event(raw);
                if (matches(event.get()))
                    return event;
            }
            // A null event means either an empty queue or a broken connection, and this tells them
            // apart.
            if (xcb_connection_has_error(m_connection))
                throw Failure{QStringLiteral("The connection to the display was lost while reading the clipboard.")};
            if (m_request.cancelled && m_request.cancelled->load())
                throw Failure{QStringLiteral("Reading the clipboard was cancelled.")};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                throw Failure{QStringLiteral("The program that owns the clipboard stopped answering.")};
            // Sleeps at most 50 ms at a time, so a cancellation is noticed soon even when the
            // owner sends nothing; with 20 ms left it sleeps 20. The result of poll() is not
            // needed, as the loop checks everything again.
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<long long>(left, 50)));
        }
    }

    // Held by reference, so the request must outlive the session.
    const Request &m_request;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_targets = 0;
    xcb_atom_t m_incr = 0;
    xcb_atom_t m_property = 0;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    // Bytes of the formats already finished; the item in progress is not included.
    qint64 m_charged = 0;
};

// In STRING the single byte E9 is "é" and becomes C3 A9.
QByteArray plainUtf8(const QString &target, const QByteArray &bytes)
{
    // STRING is Latin-1 by definition; the other plain targets carry UTF-8.
    if (target == QLatin1String("STRING"))
        return QString::fromLatin1(bytes).toUtf8();
    return bytes;
}

}  // namespace

// The order decides which form fetch() takes when several are offered; STRING is last because
// Latin-1 can hold the fewest characters.
QStringList plainTargets()
{
    return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain"), QStringLiteral("STRING")};
}

qint64 Result::bytes() const
{
    qint64 total = 0;
    for (const auto &format : formats)
        total += format.second.size();
    return total;
}

// Succeeds with no formats when the owner offers nothing that was wanted. A failure in one
// conversion ends the whole fetch; the next format in the group is not tried.
Result fetch(const Request &request)
{
    Result result;
    try {
        Session session(request);
        if (!session.owned())
            throw Failure{QStringLiteral("Nothing is on the clipboard.")};
        const QList<std::pair<QString, xcb_atom_t>> targets = session.targets();
        for (const auto &target : targets)
            result.offered.append(target.first);
        const auto offered = [&](const QString &name) -> std::optional<xcb_atom_t> {
            for (const auto &target : targets)
                if (target.first == name)
                    return target.second;
            return std::nullopt;
        };
        // For the groups {image/png, image/jpeg} and {text/plain}, an owner offering image/jpeg
        // and UTF8_STRING gives the JPEG first, then the string under the name "text/plain".
        for (const QStringList &group : request.wanted) {
            for (const QString &format : group) {
                const bool plain = format == QLatin1String("text/plain");
                const QStringList names = plain ? plainTargets() : QStringList{format};
                std::optional<std::pair<QString, xcb_atom_t>> chosen;
                for (const QString &name : names)
                    if (const auto atom = offered(name); atom && !chosen)
                        chosen = std::pair{name, *atom};
                if (!chosen)
                    continue;
                QByteArray bytes = session.convert(chosen->second, chosen->first);
                // Counted before the next conversion, so later formats get only the room that
                // remains.
                session.add(bytes.size());
                result.formats.append({format, plain ? plainUtf8(chosen->first, bytes) : std::move(bytes)});
                break;
            }
        }
        result.ok = true;
    } catch (const Failure &failure) {
        result.ok = false;
        result.error = failure.message;
        // Formats read before the failure are dropped, so no partial set gets out; the offered
        // names stay if they had been listed.
        result.formats.clear();
    }
    return result;
}

}  // namespace Inkbay::ClipboardTransfer
