#include "platform/linux/x11_input/x11_selection_reader.h"

#include "log/logging.h"
#include "platform/linux/x11_input/x11_input_session.h"
#include "platform/linux/x11_input/x11_text.h"

#include <X11/Xatom.h>
#include <functional>
#include <poll.h>

namespace quillon::x11 {

namespace {

constexpr std::string_view kLogTarget = "quillon_lib::platform::linux::x11_input";
using Clock = std::chrono::steady_clock;

struct Property {
    Atom type = None;
    std::string bytes;
};

enum class Outcome { Text, Refused, TimedOut };

struct Conversion {
    Outcome outcome;
    Property property;
};

class Reader {
public:
    Reader(Connection& connection, Window window, Atom selection,
           std::chrono::milliseconds step_limit)
        : m_connection(connection)
        , m_display(connection.display())
        , m_window(window)
        , m_step_limit(step_limit)
        , m_selection(selection)
        , m_incr(XInternAtom(m_display, "INCR", False))
        , m_utf8_string(XInternAtom(m_display, "UTF8_STRING", False))
        , m_text_plain_utf8(XInternAtom(m_display, "text/plain;charset=utf-8", False))
        , m_property(XInternAtom(m_display, "_QUILLON_CLIPBOARD", False)) {}

    Result<std::optional<std::string>> read() {
        if (XGetSelectionOwner(m_display, m_selection) == None)
            return std::optional<std::string>();
        // The richest text form first; Latin-1 STRING is what the oldest clients offer.
        for (const Atom target : {m_utf8_string, m_text_plain_utf8, XA_STRING}) {
            auto conversion = convert(target);
            if (conversion.outcome == Outcome::TimedOut && m_connection.broken())
                return fail("Cannot read the clipboard: the connection to the X display was lost");
            if (conversion.outcome == Outcome::TimedOut) {
                logging::logger(kLogTarget)->debug("The clipboard owner did not answer in time");
                return std::optional<std::string>();
            }
            // Some owners answer every target with the one thing they hold (an image, say); only
            // data that says it is text counts as text.
            if (conversion.outcome == Outcome::Text && conversion.property.type == XA_STRING)
                return std::optional(latin1_to_utf8(conversion.property.bytes));
            if (conversion.outcome == Outcome::Text && is_utf8_type(conversion.property.type))
                return std::optional(std::move(conversion.property.bytes));
        }
        return std::optional<std::string>();
    }

private:
    bool is_utf8_type(Atom type) const {
        return type == m_utf8_string || type == m_text_plain_utf8;
    }

    Conversion convert(Atom target) {
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_selection, target, m_property, m_window, CurrentTime);
        XEvent event;
        const bool answered = wait_for(event, [&](const XEvent& e) {
            // The target tells this answer from a late one to an earlier, abandoned request.
            return e.type == SelectionNotify && e.xselection.requestor == m_window &&
                   e.xselection.selection == m_selection && e.xselection.target == target;
        });
        if (!answered)
            return {Outcome::TimedOut, {}};
        if (event.xselection.property == None)
            return {Outcome::Refused, {}};

        Property first = take_property();
        if (first.type != m_incr)
            return {first.type == None ? Outcome::Refused : Outcome::Text, std::move(first)};

        // Incremental: the owner writes one chunk after each deletion of the property (reading
        // the INCR announcement deleted it), and a zero-length chunk at the end.
        Property whole;
        for (;;) {
            const bool chunk_ready = wait_for(event, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_window &&
                       e.xproperty.atom == m_property && e.xproperty.state == PropertyNewValue;
            });
            if (!chunk_ready)
                return {Outcome::TimedOut, {}};
            Property chunk = take_property();
            if (chunk.bytes.empty())
                return {Outcome::Text, std::move(whole)};
            whole.type = chunk.type;
            whole.bytes += chunk.bytes;
        }
    }

    // Reads the whole property of our window and deletes it.
    Property take_property() {
        Property out;
        long offset = 0; // in 32-bit units, as the protocol counts
        constexpr long kSlice = 256 * 1024;
        for (;;) {
            Atom type;
            int format;
            unsigned long items, remaining;
            unsigned char* data = nullptr;
            const int status =
                XGetWindowProperty(m_display, m_window, m_property, offset, kSlice, False,
                                   AnyPropertyType, &type, &format, &items, &remaining, &data);
            if (status != Success) {
                out.type = None;
                break;
            }
            out.type = type;
            if (data != nullptr) {
                // Xlib hands 32-bit items as longs; only 8-bit data is text.
                if (format == 8)
                    out.bytes.append(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
            if (remaining == 0 || format != 8)
                break;
            offset += static_cast<long>(items / 4);
        }
        XDeleteProperty(m_display, m_window, m_property);
        XFlush(m_display);
        return out;
    }

    // Waits for the first event that `wanted` accepts, dropping the others (nobody else waits
    // for events of this connection); false when the step's time runs out or the connection is
    // lost.
    bool wait_for(XEvent& event, const std::function<bool(const XEvent&)>& wanted) {
        const auto deadline = Clock::now() + m_step_limit;
        XFlush(m_display);
        for (;;) {
            while (XPending(m_display) > 0) {
                XNextEvent(m_display, &event);
                if (wanted(event))
                    return true;
                note_unwanted_event(event);
            }
            if (m_connection.broken())
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    Connection& m_connection;
    Display* m_display;
    Window m_window;
    std::chrono::milliseconds m_step_limit;
    Atom m_selection, m_incr, m_utf8_string, m_text_plain_utf8, m_property;
};

// The requestor window of one read. An owner that is still busy with an abandoned transfer
// writes into the window of that read, which is gone by then; nothing it writes late can pass
// for the data of a later read, nor for a piece of it.
class RequestorWindow {
public:
    explicit RequestorWindow(Connection& connection)
        : m_connection(connection)
        , m_window(create_helper_window(connection.display())) {}
    ~RequestorWindow() {
        // A lost display may be touched by no other thread than the one that met the loss.
        if (!m_connection.broken()) {
            XDestroyWindow(m_connection.display(), m_window);
            XFlush(m_connection.display());
        }
    }
    RequestorWindow(const RequestorWindow&) = delete;
    RequestorWindow& operator=(const RequestorWindow&) = delete;

    Window id() const { return m_window; }

private:
    Connection& m_connection;
    Window m_window;
};

} // namespace

Result<std::optional<std::string>> read_clipboard_text(Connection& connection,
                                                       std::chrono::milliseconds step_limit) {
    RequestorWindow requestor(connection);
    const Atom clipboard = XInternAtom(connection.display(), "CLIPBOARD", False);
    return Reader(connection, requestor.id(), clipboard, step_limit).read();
}

Result<std::optional<std::string>> read_primary_text(Connection& connection,
                                                     std::chrono::milliseconds step_limit) {
    RequestorWindow requestor(connection);
    return Reader(connection, requestor.id(), XA_PRIMARY, step_limit).read();
}

} // namespace quillon::x11
