#pragma once

// Synthesises key events through the XTest extension on a display connection of its own. Keys
// it pressed and has not released are released when it is destroyed.

#include "platform/linux/x11_input/x11_connection.h"
#include "system/input_backend.h"

#include <memory>
#include <vector>

namespace quillon::x11 {

class X11KeyInjector : public KeyInjector {
public:
    static Result<std::unique_ptr<KeyInjector>> create();
    ~X11KeyInjector() override;

    Result<void> press(const Key& key) override;
    Result<void> release(const Key& key) override;
    Result<void> click(const Key& key) override;

private:
    explicit X11KeyInjector(std::unique_ptr<Connection> connection);
    Result<unsigned> keycode_for(const Key& key);
    Result<void> send(const Key& key, unsigned keycode, bool down);

    std::unique_ptr<Connection> m_connection;
    std::vector<unsigned> m_held; // keycodes pressed by us and still down
};

} // namespace quillon::x11
