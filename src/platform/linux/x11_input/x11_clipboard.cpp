/*
 * Implements the clipboard on X11 over two shared objects: reads of the clipboard and primary
 * selection run on the InputSession's connection under its mutex, after a check that the
 * connection is not lost, while setting, clearing, sharing with primary and paste waits go to the
 * SelectionOwner. expect_paste joins the two: it finds the keyboard focus under the session lock,
 * then hands it to the owner once the lock is released.
 */
#include "platform/linux/x11_input/x11_clipboard.h"

#include "platform/linux/x11_input/x11_client_id.h"
#include "platform/linux/x11_input/x11_selection_reader.h"

#include <fmt/format.h>
#include <mutex>

namespace quillon::x11 {

X11Clipboard::X11Clipboard(std::shared_ptr<InputSession> session,
                           std::shared_ptr<SelectionOwner> owner)
    : m_session(std::move(session))
    , m_owner(std::move(owner)) {}

Result<std::optional<std::string>> X11Clipboard::get_text() {
    std::lock_guard lock(m_session->mutex());
    if (m_session->broken())
        return fail("Cannot read the clipboard: the connection to the X display was lost");
    return read_clipboard_text(m_session->connection());
}

Result<void> X11Clipboard::set_text(std::string_view text) {
    return m_owner->own(std::string(text));
}

Result<void> X11Clipboard::clear() {
    return m_owner->disown();
}

Result<void> X11Clipboard::expect_paste() {
    const auto lost = [] {
        return fail("Cannot find the focused window: the connection to the X display was lost");
    };
    std::optional<Window> focused;
    {
        std::lock_guard lock(m_session->mutex());
        if (m_session->broken())
            return lost();
        // Checked again after the query: the query itself may lose the connection, and its answer
        // is then not used.
        const Window focus = keyboard_focus_window(m_session->display());
        if (m_session->broken())
            return lost();
        // With no focus, or the root window's, the keystroke reaches no application: there is
        // nobody to wait for.
        if (focus != None && focus != DefaultRootWindow(m_session->display()))
            focused = focus;
    }
    // Called outside the session lock; with no focused application the owner gets nullopt.
    return m_owner->expect_paste(focused);
}

std::string X11Clipboard::new_owner() {
    const auto window = m_owner->taken_over_by();
    if (!window)
        return "nobody";
    // The window id in hex: window 4194311 reads "window 0x400007".
    return fmt::format("window 0x{:x}", *window);
}

PasteWait X11Clipboard::wait_for_paste(std::chrono::milliseconds limit) {
    return m_owner->wait_for_paste(limit);
}

Result<std::optional<std::string>> X11Clipboard::get_primary_text() {
    std::lock_guard lock(m_session->mutex());
    if (m_session->broken())
        return fail("Cannot read the primary selection: the connection to the X display was lost");
    return read_primary_text(m_session->connection());
}

Result<void> X11Clipboard::share_with_primary(std::string_view text) {
    return m_owner->share_with_primary(std::string(text));
}

Result<void> X11Clipboard::restore_primary(const std::optional<std::string>& text) {
    return m_owner->restore_primary(text);
}

} // namespace quillon::x11
