/*
 * Turns Key values into XTest key events on the shared input session. press, release and click
 * each take the session lock, map the key with keycode_for and pass the keycode to send. send
 * syncs so that an X error or a lost connection is reported against that key, and it keeps m_held,
 * the keycodes still down, which the destructor releases.
 */
#include "platform/linux/x11_input/x11_key_injector.h"

#include "platform/linux/x11_input/x11_text.h"

#include <X11/extensions/XTest.h>
#include <algorithm>
#include <mutex>

namespace quillon::x11 {

Result<std::unique_ptr<KeyInjector>> X11KeyInjector::create(std::shared_ptr<InputSession> session) {
    if (!session->has_xtest())
        return fail("Cannot simulate key presses: the X server has no XTest extension");
    return std::unique_ptr<KeyInjector>(new X11KeyInjector(std::move(session)));
}

X11KeyInjector::X11KeyInjector(std::shared_ptr<InputSession> session)
    : m_session(std::move(session)) {}

X11KeyInjector::~X11KeyInjector() {
    std::lock_guard lock(m_session->mutex());
    if (m_session->broken())
        return; // the server and the keys it held are gone
    Display* display = m_session->display();
    // Releases in reverse order: Control then V pressed are let go as V, then Control.
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    // Errors of these releases are nobody's now; the next user must not find them.
    (void)m_session->connection().take_error();
}

Result<unsigned> X11KeyInjector::keycode_for(const Key& key) {
    // With the session's lock held (press, release, click).
    if (m_session->broken())
        return fail("Cannot simulate the key " + describe_key(key) +
                    ": the connection to the X display was lost");
    // Drained first so that a queued MappingNotify refreshes Xlib's keymap before the lookup.
    m_session->take_events();
    const KeySym keysym = keysym_for(key);
    // Keycode 0 is never a real key, so it stands for both a missing keysym and a layout without
    // the key.
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_session->display(), keysym);
    if (keycode == 0)
        return fail("Cannot simulate the key " + describe_key(key) +
                    ": the keyboard layout has no key for it");
    return static_cast<unsigned>(keycode);
}

Result<void> X11KeyInjector::send(const Key& key, unsigned keycode, bool down) {
    Connection& connection = m_session->connection();
    if (!XTestFakeKeyEvent(connection.display(), keycode, down ? True : False, CurrentTime))
        return fail("Cannot simulate the key " + describe_key(key));
    // The sync makes the server handle the event now, so an error it causes belongs to this key
    // and not to a later caller.
    if (int error = connection.sync_and_take_error(); error != 0)
        return fail("Cannot simulate the key " + describe_key(key) + ": " +
                    connection.error_text(error));
    if (connection.broken())
        return fail("Cannot simulate the key " + describe_key(key) +
                    ": the connection to the X display was lost");
    // Only a successful event is recorded. Pressing one keycode twice adds two entries, and each
    // release removes one.
    if (down) {
        m_held.push_back(keycode);
    } else if (auto it = std::find(m_held.begin(), m_held.end(), keycode); it != m_held.end()) {
        m_held.erase(it);
    }
    return ok();
}

Result<void> X11KeyInjector::press(const Key& key) {
    std::lock_guard lock(m_session->mutex());
    const unsigned keycode = QTRY(keycode_for(key));
    return send(key, keycode, true);
}

Result<void> X11KeyInjector::release(const Key& key) {
    std::lock_guard lock(m_session->mutex());
    const unsigned keycode = QTRY(keycode_for(key));
    return send(key, keycode, false);
}

Result<void> X11KeyInjector::click(const Key& key) {
    std::lock_guard lock(m_session->mutex());
    const unsigned keycode = QTRY(keycode_for(key));
    QTRY(send(key, keycode, true));
    return send(key, keycode, false);
}

} // namespace quillon::x11
