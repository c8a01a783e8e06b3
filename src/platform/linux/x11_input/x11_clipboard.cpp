#include "platform/linux/x11_input/x11_clipboard.h"

#include "platform/linux/x11_input/x11_selection_reader.h"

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

} // namespace quillon::x11
