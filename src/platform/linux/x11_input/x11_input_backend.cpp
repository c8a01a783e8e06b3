#include "platform/linux/x11_input/x11_input_backend.h"

#include "log/logging.h"
#include "platform/linux/x11_input/x11_clipboard.h"
#include "platform/linux/x11_input/x11_held_keys.h"
#include "platform/linux/x11_input/x11_input_session.h"
#include "platform/linux/x11_input/x11_key_injector.h"
#include "platform/linux/x11_input/x11_selection_owner.h"
#include "platform/linux/x11_input/x11_terminals.h"
#include "platform/linux/x11_input/x11_window_class.h"

#include <mutex>

namespace quillon::x11 {

namespace {

constexpr std::string_view kLogTarget = "quillon_lib::platform::linux::x11_input";

// The selection owner of the process's backend, for the hand-over at exit.
std::mutex g_owner_mutex;
std::weak_ptr<SelectionOwner> g_owner;

// Two display connections for the backend's life: the selection owner's, and the input
// session's for reads and keys. Each is opened on first use and again when it was lost, so a
// paste opens none while the X server stays.
class X11InputBackend : public InputBackend {
public:
    explicit X11InputBackend(WatchedKeycodes watched)
        : m_watched(std::move(watched)) {}

    Result<std::unique_ptr<Clipboard>> open_clipboard() override {
        std::lock_guard lock(m_mutex);
        // The owner's thread reads its connection all the time and notices a loss at once.
        if (!m_owner || m_owner->lost()) {
            m_owner = QTRY(SelectionOwner::start());
            std::lock_guard owner_lock(g_owner_mutex);
            g_owner = m_owner;
        }
        auto session = QTRY(current_session());
        return std::unique_ptr<Clipboard>(new X11Clipboard(std::move(session), m_owner));
    }

    Result<std::unique_ptr<KeyInjector>> create_injector() override {
        std::lock_guard lock(m_mutex);
        auto session = QTRY(current_session());
        return X11KeyInjector::create(std::move(session));
    }

    Result<PasteShortcut> paste_shortcut() override {
        std::lock_guard lock(m_mutex);
        auto session = QTRY(current_session());
        std::lock_guard session_lock(session->mutex());
        auto focused = focused_window_class(session->display());
        if (session->broken())
            return fail("Cannot find the focused window: the connection to the X display was lost");
        // A window that went away while we looked leaves an error behind; it is nobody's.
        (void)session->connection().take_error();
        return paste_shortcut_for(focused);
    }

    Result<std::vector<std::string>>
    held_keys_changing_paste(const PasteShortcut& shortcut) override {
        // Asked before taking our lock: the hot key's keycodes come from elsewhere.
        const std::vector<unsigned> watched = m_watched ? m_watched() : std::vector<unsigned>{};
        std::lock_guard lock(m_mutex);
        auto session = QTRY(current_session());
        std::lock_guard session_lock(session->mutex());
        return x11::held_keys_changing_paste(*session, watched,
                                             shortcut.modifier != NamedKey::Control);
    }

private:
    Result<std::shared_ptr<InputSession>> current_session() {
        if (m_session && !m_session->broken()) {
            // A server that went away while the session was idle shows only once its
            // connection is read; finding out now beats failing in the middle of a paste.
            std::lock_guard lock(m_session->mutex());
            m_session->take_events();
        }
        if (!m_session || m_session->broken())
            m_session = QTRY(InputSession::open());
        return m_session;
    }

    const WatchedKeycodes m_watched;
    std::mutex m_mutex;
    std::shared_ptr<SelectionOwner> m_owner;
    std::shared_ptr<InputSession> m_session;
};

} // namespace

std::shared_ptr<InputBackend> make_input_backend(WatchedKeycodes watched) {
    return std::make_shared<X11InputBackend>(std::move(watched));
}

void keep_clipboard_after_exit() {
    std::shared_ptr<SelectionOwner> owner;
    {
        std::lock_guard lock(g_owner_mutex);
        owner = g_owner.lock();
    }
    if (!owner || owner->lost())
        return;
    auto log = logging::logger(kLogTarget);
    switch (owner->hand_over(kHandOverBound)) {
    case SelectionOwner::HandOver::Saved:
        log->info("Handed the clipboard to the clipboard manager");
        break;
    case SelectionOwner::HandOver::Refused:
        log->warn("The clipboard manager refused the clipboard; its text is gone with Quillon");
        break;
    case SelectionOwner::HandOver::TimedOut:
        log->warn("The clipboard manager did not take the clipboard within {} ms; its text is "
                  "gone with Quillon",
                  kHandOverBound.count());
        break;
    case SelectionOwner::HandOver::NoManager:
        break;
    }
}

std::size_t display_connections_opened() {
    return Connection::opened_count();
}

} // namespace quillon::x11
