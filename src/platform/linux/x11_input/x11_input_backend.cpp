#include "platform/linux/x11_input/x11_input_backend.h"

#include "platform/linux/x11_input/x11_clipboard.h"
#include "platform/linux/x11_input/x11_key_injector.h"
#include "platform/linux/x11_input/x11_selection_owner.h"

#include <mutex>

namespace quillon::x11 {

namespace {

class X11InputBackend : public InputBackend {
public:
    Result<std::unique_ptr<Clipboard>> open_clipboard() override {
        std::shared_ptr<SelectionOwner> owner;
        {
            std::lock_guard lock(m_mutex);
            // Started on first use, and again after a failed start (no display yet).
            if (!m_owner)
                m_owner = QTRY(SelectionOwner::start());
            owner = m_owner;
        }
        return X11Clipboard::open(std::move(owner));
    }

    Result<std::unique_ptr<KeyInjector>> create_injector() override {
        return X11KeyInjector::create();
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<SelectionOwner> m_owner;
};

} // namespace

std::shared_ptr<InputBackend> make_input_backend() {
    return std::make_shared<X11InputBackend>();
}

} // namespace quillon::x11
