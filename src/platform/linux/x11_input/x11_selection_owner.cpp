#include "platform/linux/x11_input/x11_selection_owner.h"

#include "log/logging.h"
#include "platform/linux/x11_input/x11_chromium_reads.h"
#include "platform/linux/x11_input/x11_connection.h"
#include "platform/linux/x11_input/x11_focused_reader.h"
#include "platform/linux/x11_input/x11_reader_quiet.h"
#include "platform/linux/x11_input/x11_text.h"
#include "util/quit_signal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillon::x11 {

namespace {

constexpr std::string_view kLogTarget = "quillon_lib::platform::linux::x11_input";

// A requestor that stops taking chunks of an incremental transfer is given up after this long.
constexpr auto kIncrStallLimit = std::chrono::seconds(5);
// Chunks of an incremental transfer; also the largest text sent whole in one request.
constexpr std::size_t kMaxChunk = 256 * 1024;
// How long a caller waits for the owner thread to carry out a command.
constexpr auto kCommandLimit = std::chrono::seconds(5);
// Texts kept for requests stamped before the latest change: a paste's transcript and the text
// put back after it, with room for a change or two more.
constexpr std::size_t kKeptOffers = 4;

using Clock = std::chrono::steady_clock;

struct Atoms {
    Atom clipboard, targets, timestamp, multiple, atom_pair, utf8_string, text_plain_utf8, text,
        incr, stamp_property, clipboard_manager, save_targets, save_property;

    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False))
        , targets(XInternAtom(d, "TARGETS", False))
        , timestamp(XInternAtom(d, "TIMESTAMP", False))
        , multiple(XInternAtom(d, "MULTIPLE", False))
        , atom_pair(XInternAtom(d, "ATOM_PAIR", False))
        , utf8_string(XInternAtom(d, "UTF8_STRING", False))
        , text_plain_utf8(XInternAtom(d, "text/plain;charset=utf-8", False))
        , text(XInternAtom(d, "TEXT", False))
        , incr(XInternAtom(d, "INCR", False))
        , stamp_property(XInternAtom(d, "_QUILLON_TIMESTAMP", False))
        , clipboard_manager(XInternAtom(d, "CLIPBOARD_MANAGER", False))
        , save_targets(XInternAtom(d, "SAVE_TARGETS", False))
        , save_property(XInternAtom(d, "_QUILLON_SAVE_TARGETS", False)) {}
};

// True when server time `time` is at or after `since`. Server times are 32-bit milliseconds
// that wrap about every 49 days.
bool at_or_after(Time time, Time since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) -
                                     static_cast<std::uint32_t>(since)) >= 0;
}

// One text the clipboard has held, from the server time `since` until the next one's.
struct Offer {
    Time since;
    std::uint64_t id;
    std::shared_ptr<const std::string> text;
};

struct IncrTransfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    std::uint64_t offer;
    std::size_t offset = 0;
    bool final_chunk_sent = false;
    Clock::time_point deadline;
};

struct Command {
    enum class Kind { Own, Disown, ExpectPaste, HandOver, SharePrimary, RestorePrimary };
    Kind kind;
    std::string text;                   // Own, SharePrimary
    std::optional<unsigned long> focus; // ExpectPaste
    std::optional<std::string> primary; // RestorePrimary
    std::promise<Result<void>> done;
};

// The paste being watched for. Shared with the quit watcher of a wait, which may still run on
// the quitting thread after the wait has ended.
//
// The wait's rule: it ends when the text stops being ours (another client owns the clipboard),
// when the program quits, or once the focused client has taken the text (see PasteReads) and
// then been quiet (see ReaderQuiet); at the latest at the caller's limit.
struct PasteWatch {
    std::mutex mutex;
    std::condition_variable changed_signal;
    std::uint64_t offer = 0;
    bool taken = false;
    ReaderQuiet reader_quiet;
    std::optional<PasteWait> outcome; // set once the wait has ended, or must end
    // The client that took the clipboard from us last; None when it went to nobody.
    Window taken_over_by = None;

    void end(PasteWait how) {
        {
            std::lock_guard lock(mutex);
            if (outcome)
                return;
            outcome = how;
        }
        changed_signal.notify_all();
    }
};

// The hand-over of the clipboard to a clipboard manager at exit.
struct HandOverWatch {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool pending = false;
    std::optional<bool> saved; // the manager's answer
};

} // namespace

class SelectionOwner::Impl {
public:
    Impl(std::unique_ptr<Connection> connection, int wake_fd)
        : m_connection(std::move(connection))
        , m_display(m_connection->display())
        , m_atoms(m_display)
        , m_window(create_helper_window(m_display))
        , m_wake_fd(wake_fd) {
        long max_request = XExtendedMaxRequestSize(m_display);
        if (max_request == 0)
            max_request = XMaxRequestSize(m_display);
        // Leave room for the request header of ChangeProperty.
        m_chunk =
            std::min<std::size_t>(kMaxChunk, static_cast<std::size_t>(max_request) * 4 - 1024);
        XFlush(m_display);
        m_thread = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
        if (!m_connection->broken())
            XDestroyWindow(m_display, m_window);
        m_connection.reset();
        close(m_wake_fd);
    }

    Result<void> submit(std::shared_ptr<Command> command) {
        auto answer = command->done.get_future();
        {
            std::lock_guard lock(m_mutex);
            if (m_lost)
                return lost_error();
            m_commands.push_back(command);
        }
        wake();
        if (answer.wait_for(kCommandLimit) != std::future_status::ready)
            return fail("The clipboard did not answer in time");
        return answer.get();
    }

    bool lost() {
        std::lock_guard lock(m_mutex);
        return m_lost;
    }

    PasteWait wait_for_paste(std::chrono::milliseconds limit) {
        auto watch = m_watch;
        const quit::Watch on_quit([watch] { watch->end(PasteWait::Quitting); });
        const auto deadline = Clock::now() + limit;
        std::unique_lock lock(watch->mutex);
        while (!watch->outcome) {
            const auto now = Clock::now();
            const auto quiet_from = watch->reader_quiet.quiet_from();
            if (watch->taken && now >= quiet_from)
                watch->outcome = PasteWait::Taken;
            else if (now >= deadline) // a late request no longer counts
                watch->outcome = watch->taken ? PasteWait::Taken : PasteWait::TimedOut;
            else
                watch->changed_signal.wait_until(lock, watch->taken ? std::min(deadline, quiet_from)
                                                                    : deadline);
        }
        return *watch->outcome;
    }

    std::optional<unsigned long> taken_over_by() {
        std::lock_guard lock(m_watch->mutex);
        if (m_watch->taken_over_by == None)
            return std::nullopt;
        return m_watch->taken_over_by;
    }

    // Waits for the manager's answer to a hand-over that `execute` has started, for at most
    // `limit`; nothing else cuts it short, the quit signal included: at exit it is raised anyway.
    HandOver wait_for_hand_over(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_hand_over->mutex);
        if (!m_hand_over->pending)
            return HandOver::NoManager;
        m_hand_over->done_signal.wait_for(lock, limit,
                                          [&] { return m_hand_over->saved.has_value(); });
        m_hand_over->pending = false;
        if (!m_hand_over->saved)
            return HandOver::TimedOut;
        return *m_hand_over->saved ? HandOver::Saved : HandOver::Refused;
    }

private:
    static Error lost_error() {
        return fail("Cannot use the clipboard: the connection to the X display was lost");
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(m_wake_fd, &one, sizeof one);
    }

    void run() {
        for (;;) {
            std::deque<std::shared_ptr<Command>> commands;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                commands.swap(m_commands);
            }
            for (auto& command : commands)
                command->done.set_value(m_connection->broken() ? lost_error() : execute(*command));

            // Commands make round trips that may have queued events; take them before sleeping.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                handle(event);
            }
            drop_stalled_transfers();
            XFlush(m_display);
            if (int error = m_connection->take_error(); error != 0)
                log()->debug("X error while serving the clipboard: {}",
                             m_connection->error_text(error));

            if (m_connection->broken()) {
                // A lost connection stays readable for ever; the thread would only spin.
                log()->warn("Lost the connection to the X display; the clipboard text is gone");
                std::lock_guard lock(m_mutex);
                m_lost = true;
                for (auto& command : m_commands)
                    command->done.set_value(lost_error());
                m_commands.clear();
                m_watch->end(PasteWait::Replaced);
                end_hand_over(false);
                return;
            }
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
            poll(fds, 2, m_transfers.empty() ? -1 : 1000);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto got = read(m_wake_fd, &count, sizeof count);
            }
        }
    }

    static std::shared_ptr<spdlog::logger> log() { return logging::logger(kLogTarget); }

    // A server timestamp, got by touching a property of our own window: ownership changes made
    // with CurrentTime can be applied out of order against other clients.
    Time server_time() {
        XChangeProperty(m_display, m_window, m_atoms.stamp_property, XA_INTEGER, 8, PropModeAppend,
                        nullptr, 0);
        XSync(m_display, False);
        XEvent event;
        while (XCheckTypedWindowEvent(m_display, m_window, PropertyNotify, &event)) {
            if (event.xproperty.atom == m_atoms.stamp_property)
                return event.xproperty.time;
        }
        return CurrentTime;
    }

    Result<void> execute(Command& command) {
        switch (command.kind) {
        case Command::Kind::ExpectPaste:
            expect_paste(command.focus);
            return ok();
        case Command::Kind::HandOver:
            start_hand_over();
            return ok();
        case Command::Kind::Disown: {
            XSetSelectionOwner(m_display, m_atoms.clipboard, None, server_time());
            forget_offers();
            if (int error = m_connection->sync_and_take_error(); error != 0)
                return fail("Cannot clear the clipboard: " + m_connection->error_text(error));
            return ok();
        }
        case Command::Kind::SharePrimary:
        case Command::Kind::RestorePrimary:
            return execute_primary(command);
        case Command::Kind::Own:
            break;
        }
        const Time now = server_time();
        XSetSelectionOwner(m_display, m_atoms.clipboard, m_window, now);
        if (XGetSelectionOwner(m_display, m_atoms.clipboard) != m_window) {
            forget_offers();
            return fail("Cannot take over the clipboard");
        }
        m_offers.push_back(
            {now, m_next_offer++, std::make_shared<const std::string>(std::move(command.text))});
        if (m_offers.size() > kKeptOffers)
            m_offers.pop_front();
        return ok();
    }

    // PRIMARY: the terminal paste's second selection. Its offers share ids with the clipboard's,
    // so a delivery from either ends the watched paste.
    Result<void> execute_primary(Command& command) {
        if (command.kind == Command::Kind::SharePrimary) {
            const Time now = server_time();
            XSetSelectionOwner(m_display, XA_PRIMARY, m_window, now);
            if (XGetSelectionOwner(m_display, XA_PRIMARY) != m_window) {
                m_primary_offers.clear();
                return fail("Cannot take over the primary selection");
            }
            // A clipboard taken from us meanwhile (a clipboard manager) leaves PRIMARY an offer
            // of its own, which no paste waits for.
            const bool same = !m_offers.empty() && *m_offers.back().text == command.text;
            keep_primary_offer(
                same ? Offer{now, m_offers.back().id, m_offers.back().text}
                     : Offer{now, m_next_offer++,
                             std::make_shared<const std::string>(std::move(command.text))});
            return ok();
        }
        if (XGetSelectionOwner(m_display, XA_PRIMARY) != m_window || m_primary_offers.empty()) {
            log()->debug("The primary selection changed hands during the paste; it stays so");
            m_primary_offers.clear();
            return ok();
        }
        const Time now = server_time();
        if (!command.primary) {
            XSetSelectionOwner(m_display, XA_PRIMARY, None, now);
            m_primary_offers.clear();
            if (int error = m_connection->sync_and_take_error(); error != 0)
                return fail("Cannot clear the primary selection: " +
                            m_connection->error_text(error));
            return ok();
        }
        // Still ours: a new owner time starts the restored text's offer, and requests stamped
        // before it keep getting the transcript.
        XSetSelectionOwner(m_display, XA_PRIMARY, m_window, now);
        keep_primary_offer({now, m_next_offer++,
                            std::make_shared<const std::string>(std::move(*command.primary))});
        return ok();
    }

    void keep_primary_offer(Offer offer) {
        m_primary_offers.push_back(std::move(offer));
        if (m_primary_offers.size() > kKeptOffers)
            m_primary_offers.pop_front();
    }

    // Another client took PRIMARY (or we gave it up).
    void primary_cleared() {
        if (XGetSelectionOwner(m_display, XA_PRIMARY) != m_window)
            m_primary_offers.clear();
    }

    // The offer that answers a request for `selection` stamped `time`.
    const Offer* offer_for(Atom selection, Time time) const {
        if (selection == m_atoms.clipboard)
            return offer_at(time);
        if (selection == XA_PRIMARY)
            return offer_in(m_primary_offers, time);
        return nullptr;
    }

    // The clipboard is no longer ours: nothing we held can be asked for any more. `new_owner`:
    // who has it now.
    void forget_offers(Window new_owner = None) {
        m_offers.clear();
        {
            std::lock_guard lock(m_watch->mutex);
            m_watch->taken_over_by = new_owner;
        }
        m_watch->end(PasteWait::Replaced);
    }

    void expect_paste(std::optional<Window> focus) {
        // Requests sent before the keystroke goes out are not its paste (an application that
        // reads the clipboard whenever its owner changes, or a read of the one before): answer
        // them all with the watch ended.
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle(event);
        }
        m_reader.reset();
        if (focus)
            m_reader = FocusedReader::of(m_display, *focus);
        m_reads.start();
        std::lock_guard lock(m_watch->mutex);
        m_watch->offer = m_offers.empty() ? 0 : m_offers.back().id;
        m_watch->taken = false;
        m_watch->reader_quiet = {};
        m_watch->outcome.reset();
        // Taken from us already: the keystroke will paste another owner's content.
        if (m_offers.empty())
            m_watch->outcome = PasteWait::Replaced;
        else if (!focus)
            m_watch->outcome = PasteWait::NoFocus;
    }

    // Whether the watched paste is still under way and `requestor` is the focused client.
    bool from_reader(Window requestor) {
        {
            std::lock_guard lock(m_watch->mutex);
            if (m_watch->outcome)
                return false;
        }
        return m_reader && m_reader->owns(m_display, requestor);
    }

    // The focused client asked for something: it is not done reading.
    void heard_reader(Window requestor) {
        if (!from_reader(requestor))
            return;
        {
            std::lock_guard lock(m_watch->mutex);
            m_watch->reader_quiet.heard(Clock::now());
        }
        m_watch->changed_signal.notify_all();
    }

    // Asks the clipboard manager, if one runs, to take a copy of the text we own: at exit the
    // clipboard's content would go with us. The manager asks for the targets named in our
    // property, then answers.
    void start_hand_over() {
        {
            std::lock_guard lock(m_hand_over->mutex);
            m_hand_over->pending = false;
            m_hand_over->saved.reset();
        }
        if (m_offers.empty() || XGetSelectionOwner(m_display, m_atoms.clipboard) != m_window)
            return;
        const Window manager = XGetSelectionOwner(m_display, m_atoms.clipboard_manager);
        if (manager == None)
            return;
        log()->debug("Handing the clipboard to the clipboard manager (window 0x{:x})", manager);
        const Atom saved[] = {m_atoms.utf8_string, m_atoms.text_plain_utf8, XA_STRING};
        XChangeProperty(m_display, m_window, m_atoms.save_property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(saved), std::size(saved));
        XConvertSelection(m_display, m_atoms.clipboard_manager, m_atoms.save_targets,
                          m_atoms.save_property, m_window, server_time());
        std::lock_guard lock(m_hand_over->mutex);
        m_hand_over->pending = true;
    }

    void end_hand_over(bool saved) {
        {
            std::lock_guard lock(m_hand_over->mutex);
            if (!m_hand_over->pending || m_hand_over->saved)
                return;
            m_hand_over->saved = saved;
        }
        m_hand_over->done_signal.notify_all();
    }

    // The text to answer a request stamped `time` with: the one the clipboard held then, or
    // now for CurrentTime; nothing for a time before we took the clipboard.
    const Offer* offer_at(Time time) const { return offer_in(m_offers, time); }

    static const Offer* offer_in(const std::deque<Offer>& offers, Time time) {
        if (offers.empty())
            return nullptr;
        if (time == CurrentTime)
            return &offers.back();
        for (auto it = offers.rbegin(); it != offers.rend(); ++it) {
            if (it->since == CurrentTime || at_or_after(time, it->since))
                return &*it;
        }
        return nullptr;
    }

    // `requestor` now has the whole of `offer`'s text, asked into `property`: the watched
    // paste is taken when the focused client has read it so.
    void delivered(Window requestor, Atom property, std::uint64_t offer) {
        {
            std::lock_guard lock(m_watch->mutex);
            if (m_watch->outcome || m_watch->offer != offer)
                return;
        }
        if (!from_reader(requestor) || !m_reads.pastes(property))
            return;
        {
            std::lock_guard lock(m_watch->mutex);
            m_watch->taken = true;
            m_watch->reader_quiet.heard(Clock::now());
        }
        m_watch->changed_signal.notify_all();
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionClear && event.xselectionclear.selection == XA_PRIMARY) {
            primary_cleared();
            return;
        }
        switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            // Another client owns the clipboard now; its content is no longer ours to give. The
            // notice may be older than a later take-over of ours, so ask who owns it now.
            if (event.xselectionclear.selection == m_atoms.clipboard) {
                const Window owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
                if (owner != m_window)
                    forget_offers(owner);
            }
            break;
        case SelectionNotify:
            // The clipboard manager's answer to a hand-over: None when it saved nothing.
            if (event.xselection.selection == m_atoms.clipboard_manager)
                end_hand_over(event.xselection.property != None);
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                continue_transfer(event.xproperty.window, event.xproperty.atom);
            break;
        default:
            break;
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        // Old clients name no property; the target then serves as one.
        const Atom property = request.property == None ? request.target : request.property;
        const Offer* offer = offer_for(request.selection, request.time);
        if (offer)
            heard_reader(request.requestor);
        const bool served =
            offer && (request.target == m_atoms.multiple
                          ? serve_multiple(request.requestor, property, *offer)
                          : serve(request.requestor, request.target, property, *offer));

        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.display = m_display;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : None;
        notify.time = request.time;
        XSendEvent(m_display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&notify));
    }

    bool serve(Window requestor, Atom target, Atom property, const Offer& offer) {
        if (target == m_atoms.targets) {
            const Atom offered[] = {
                m_atoms.targets,         m_atoms.timestamp, m_atoms.multiple, m_atoms.utf8_string,
                m_atoms.text_plain_utf8, m_atoms.text,      XA_STRING};
            XChangeProperty(m_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), std::size(offered));
            return true;
        }
        if (target == m_atoms.timestamp) {
            const long stamp = static_cast<long>(offer.since);
            XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&stamp), 1);
            return true;
        }
        if (target == m_atoms.utf8_string || target == m_atoms.text_plain_utf8) {
            send_text(requestor, property, target, offer.text, offer.id);
            return true;
        }
        if (target == m_atoms.text) {
            // TEXT lets the owner choose the encoding; UTF-8 loses nothing.
            send_text(requestor, property, m_atoms.utf8_string, offer.text, offer.id);
            return true;
        }
        if (target == XA_STRING) {
            send_text(requestor, property, XA_STRING,
                      std::make_shared<const std::string>(utf8_to_latin1(*offer.text)), offer.id);
            return true;
        }
        return false;
    }

    // MULTIPLE: the requestor's property lists pairs of a target and a property to put it in;
    // each pair is served as a request of its own, and a target we do not have gets None in
    // place of its property. Clipboard managers fetch every target so at once.
    bool serve_multiple(Window requestor, Atom property, const Offer& offer) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, requestor, property, 0, 1024, False, AnyPropertyType,
                               &type, &format, &count, &remaining, &data) != Success ||
            format != 32 || count % 2 != 0) {
            if (data)
                XFree(data);
            return false;
        }
        // Format-32 properties come as longs, whatever their size.
        std::vector<Atom> pairs(reinterpret_cast<const unsigned long*>(data),
                                reinterpret_cast<const unsigned long*>(data) + count);
        XFree(data);
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (pairs[i + 1] == None || !serve(requestor, pairs[i], pairs[i + 1], offer))
                pairs[i + 1] = None;
        }
        XChangeProperty(m_display, requestor, property, m_atoms.atom_pair, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pairs.data()),
                        static_cast<int>(pairs.size()));
        return true;
    }

    void send_text(Window requestor, Atom property, Atom type,
                   std::shared_ptr<const std::string> data, std::uint64_t offer) {
        if (data->size() <= m_chunk) {
            XChangeProperty(m_display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()),
                            static_cast<int>(data->size()));
            delivered(requestor, property, offer);
            return;
        }
        // Too large for one request: announce the size and send chunks each time the requestor
        // deletes the property. The transfer keeps its own copy, so it completes even if the
        // clipboard changes meanwhile.
        XSelectInput(m_display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data->size());
        XChangeProperty(m_display, requestor, property, m_atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        m_transfers.push_back({requestor, property, type, std::move(data), offer, 0, false,
                               Clock::now() + kIncrStallLimit});
    }

    void continue_transfer(Window window, Atom property) {
        auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const auto& t) {
            return t.requestor == window && t.property == property;
        });
        if (it == m_transfers.end())
            return;
        if (it->final_chunk_sent) {
            finish_transfer(it);
            return;
        }
        const std::size_t length = std::min(m_chunk, it->data->size() - it->offset);
        XChangeProperty(m_display, window, property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                        static_cast<int>(length));
        it->offset += length;
        // The zero-length chunk written after the last data marks the end of the transfer.
        it->final_chunk_sent = length == 0;
        it->deadline = Clock::now() + kIncrStallLimit;
        if (it->final_chunk_sent)
            delivered(window, property, it->offer);
    }

    void finish_transfer(std::vector<IncrTransfer>::iterator it) {
        const Window requestor = it->requestor;
        m_transfers.erase(it);
        const bool more = std::any_of(m_transfers.begin(), m_transfers.end(),
                                      [&](const auto& t) { return t.requestor == requestor; });
        if (!more)
            XSelectInput(m_display, requestor, NoEventMask);
    }

    void drop_stalled_transfers() {
        const auto now = Clock::now();
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            if (it->deadline > now) {
                ++it;
                continue;
            }
            log()->warn("Gave up sending the clipboard to a client that stopped reading it");
            finish_transfer(it);
            it = m_transfers.begin();
        }
    }

    std::unique_ptr<Connection> m_connection;
    Display* m_display;
    Atoms m_atoms;
    Window m_window;
    int m_wake_fd;
    std::size_t m_chunk = kMaxChunk;

    // Touched only by the owner thread. The offers are those of the clipboard's current run of
    // ownership by us, oldest first.
    std::deque<Offer> m_offers;
    std::deque<Offer> m_primary_offers; // the same, of PRIMARY
    std::uint64_t m_next_offer = 1;
    std::vector<IncrTransfer> m_transfers;
    std::optional<FocusedReader> m_reader; // of the watched paste
    PasteReads m_reads{m_display};
    const std::shared_ptr<PasteWatch> m_watch = std::make_shared<PasteWatch>();
    const std::shared_ptr<HandOverWatch> m_hand_over = std::make_shared<HandOverWatch>();

    std::mutex m_mutex; // guards the three below
    std::deque<std::shared_ptr<Command>> m_commands;
    bool m_stopping = false;
    bool m_lost = false;

    std::thread m_thread;
};

Result<std::shared_ptr<SelectionOwner>> SelectionOwner::start() {
    auto connection = QTRY(Connection::open());
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return fail("Cannot set up the clipboard: out of file descriptors");
    return std::shared_ptr<SelectionOwner>(
        new SelectionOwner(std::make_unique<Impl>(std::move(connection), wake_fd)));
}

SelectionOwner::SelectionOwner(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}
SelectionOwner::~SelectionOwner() = default;

namespace {
std::shared_ptr<Command> command_of(Command::Kind kind) {
    auto command = std::make_shared<Command>();
    command->kind = kind;
    return command;
}
} // namespace

Result<void> SelectionOwner::own(std::string text) {
    auto command = command_of(Command::Kind::Own);
    command->text = std::move(text);
    return m_impl->submit(std::move(command));
}
Result<void> SelectionOwner::disown() {
    return m_impl->submit(command_of(Command::Kind::Disown));
}
Result<void> SelectionOwner::expect_paste(std::optional<unsigned long> focus) {
    auto command = command_of(Command::Kind::ExpectPaste);
    command->focus = focus;
    return m_impl->submit(std::move(command));
}
std::optional<unsigned long> SelectionOwner::taken_over_by() {
    return m_impl->taken_over_by();
}
SelectionOwner::HandOver SelectionOwner::hand_over(std::chrono::milliseconds limit) {
    if (auto started = m_impl->submit(command_of(Command::Kind::HandOver)); !started)
        return HandOver::NoManager;
    return m_impl->wait_for_hand_over(limit);
}
PasteWait SelectionOwner::wait_for_paste(std::chrono::milliseconds limit) {
    return m_impl->wait_for_paste(limit);
}
bool SelectionOwner::lost() const {
    return m_impl->lost();
}
Result<void> SelectionOwner::share_with_primary(std::string text) {
    auto command = command_of(Command::Kind::SharePrimary);
    command->text = std::move(text);
    return m_impl->submit(std::move(command));
}
Result<void> SelectionOwner::restore_primary(std::optional<std::string> text) {
    auto command = command_of(Command::Kind::RestorePrimary);
    command->primary = std::move(text);
    return m_impl->submit(std::move(command));
}

} // namespace quillon::x11
