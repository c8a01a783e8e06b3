#include "platform/linux/x11_input/x11_clipboard.h"

#include "platform/linux/x11_input/x11_selection_reader.h"

namespace quillon::x11 {

Result<std::unique_ptr<Clipboard>> X11Clipboard::open(std::shared_ptr<SelectionOwner> owner) {
    auto connection = QTRY(Connection::open());
    return std::unique_ptr<Clipboard>(new X11Clipboard(std::move(connection), std::move(owner)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Connection> connection,
                           std::shared_ptr<SelectionOwner> owner)
    : m_connection(std::move(connection))
    , m_requestor(create_helper_window(m_connection->display()))
    , m_owner(std::move(owner)) {}

X11Clipboard::~X11Clipboard() {
    XDestroyWindow(m_connection->display(), m_requestor);
}

Result<std::optional<std::string>> X11Clipboard::get_text() {
    return read_clipboard_text(*m_connection, m_requestor);
}

Result<void> X11Clipboard::set_text(std::string_view text) {
    return m_owner->own(std::string(text));
}

Result<void> X11Clipboard::clear() {
    return m_owner->disown();
}

} // namespace quillon::x11
