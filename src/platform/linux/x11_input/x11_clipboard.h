#pragma once

// One handle on the X11 clipboard: reads go through the backend's input session, changes
// through the process's selection owner, which keeps serving the text after the handle is gone.

#include "platform/linux/x11_input/x11_input_session.h"
#include "platform/linux/x11_input/x11_selection_owner.h"
#include "system/input_backend.h"

#include <memory>

namespace quillon::x11 {

class X11Clipboard : public Clipboard {
public:
    X11Clipboard(std::shared_ptr<InputSession> session, std::shared_ptr<SelectionOwner> owner);

    Result<std::optional<std::string>> get_text() override;
    Result<void> set_text(std::string_view text) override;
    Result<void> clear() override;
    Result<void> expect_paste() override;
    PasteWait wait_for_paste(std::chrono::milliseconds limit) override;
    std::string new_owner() override;
    Result<std::optional<std::string>> get_primary_text() override;
    Result<void> share_with_primary(std::string_view text) override;
    Result<void> restore_primary(const std::optional<std::string>& text) override;

private:
    std::shared_ptr<InputSession> m_session;
    std::shared_ptr<SelectionOwner> m_owner;
};

} // namespace quillon::x11
