#pragma once

// Synthesises key events through the XTest extension on the backend's input session. Keys it
// pressed and has not released are released when it is destroyed.

#include "platform/linux/x11_input/x11_input_session.h"
#include "system/input_backend.h"

#include <memory>
#include <vector>

namespace quillon::x11 {

class X11KeyInjector : public KeyInjector {
public:
    // Fails when the server has no XTest extension.
    static Result<std::unique_ptr<KeyInjector>> create(std::shared_ptr<InputSession> session);
    ~X11KeyInjector() override;

    Result<void> press(const Key& key) override;
    Result<void> release(const Key& key) override;
    Result<void> click(const Key& key) override;

private:
    explicit X11KeyInjector(std::shared_ptr<InputSession> session);
    Result<unsigned> keycode_for(const Key& key);
    Result<void> send(const Key& key, unsigned keycode, bool down);

    std::shared_ptr<InputSession> m_session;
    std::vector<unsigned> m_held; // keycodes pressed by us and still down
};

} // namespace quillon::x11
