#pragma once

// One handle on the X11 clipboard: reads go through a connection of the handle's own, changes
// through the process's selection owner, which keeps serving the text after the handle is gone.

#include "platform/linux/x11_input/x11_connection.h"
#include "platform/linux/x11_input/x11_selection_owner.h"
#include "system/input_backend.h"

#include <memory>

namespace quillon::x11 {

class X11Clipboard : public Clipboard {
public:
    static Result<std::unique_ptr<Clipboard>> open(std::shared_ptr<SelectionOwner> owner);
    ~X11Clipboard() override;

    Result<std::optional<std::string>> get_text() override;
    Result<void> set_text(std::string_view text) override;
    Result<void> clear() override;

private:
    X11Clipboard(std::unique_ptr<Connection> connection, std::shared_ptr<SelectionOwner> owner);

    std::unique_ptr<Connection> m_connection;
    Window m_requestor;
    std::shared_ptr<SelectionOwner> m_owner;
};

} // namespace quillon::x11
