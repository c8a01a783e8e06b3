#include "platform/linux/x11_input/x11_key_injector.h"

#include "platform/linux/x11_input/x11_text.h"

#include <X11/extensions/XTest.h>
#include <algorithm>

namespace quillon::x11 {

Result<std::unique_ptr<KeyInjector>> X11KeyInjector::create() {
    auto connection = QTRY(Connection::open());
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor))
        return fail("Cannot simulate key presses: the X server has no XTest extension");
    return std::unique_ptr<KeyInjector>(new X11KeyInjector(std::move(connection)));
}

X11KeyInjector::X11KeyInjector(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

X11KeyInjector::~X11KeyInjector() {
    Display* display = m_connection->display();
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
}

Result<unsigned> X11KeyInjector::keycode_for(const Key& key) {
    const KeySym keysym = keysym_for(key);
    const KeyCode keycode =
        keysym == NoSymbol ? 0 : XKeysymToKeycode(m_connection->display(), keysym);
    if (keycode == 0)
        return fail("Cannot simulate the key " + describe_key(key) +
                    ": the keyboard layout has no key for it");
    return static_cast<unsigned>(keycode);
}

Result<void> X11KeyInjector::send(const Key& key, unsigned keycode, bool down) {
    if (!XTestFakeKeyEvent(m_connection->display(), keycode, down ? True : False, CurrentTime))
        return fail("Cannot simulate the key " + describe_key(key));
    if (int error = m_connection->sync_and_take_error(); error != 0)
        return fail("Cannot simulate the key " + describe_key(key) + ": " +
                    m_connection->error_text(error));
    if (down) {
        m_held.push_back(keycode);
    } else if (auto it = std::find(m_held.begin(), m_held.end(), keycode); it != m_held.end()) {
        m_held.erase(it);
    }
    return ok();
}

Result<void> X11KeyInjector::press(const Key& key) {
    const unsigned keycode = QTRY(keycode_for(key));
    return send(key, keycode, true);
}

Result<void> X11KeyInjector::release(const Key& key) {
    const unsigned keycode = QTRY(keycode_for(key));
    return send(key, keycode, false);
}

Result<void> X11KeyInjector::click(const Key& key) {
    const unsigned keycode = QTRY(keycode_for(key));
    QTRY(send(key, keycode, true));
    return send(key, keycode, false);
}

} // namespace quillon::x11
