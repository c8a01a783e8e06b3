/*
 * Opens a display connection of its own for global hot keys, grabs each registered combination on
 * the root window in four Caps Lock and Num Lock variants, and turns grabbed presses and releases
 * into Pressed and Released events on the shared queue. One thread, started last in the
 * constructor, alone uses the connection and the grab list. Register and unregister queue their
 * work as tasks under m_tasks_mutex, wake that thread through an eventfd and block on the task's
 * future until it has run. The destructor stops and joins the thread before it releases the grabs
 * and closes the display, so no task can still be using the connection.
 */
#include "platform/linux/x11_hotkey/x11_hotkey_manager.h"

#include "log/logging.h"
#include "platform/linux/x11_hotkey/evdev_codes.h"
#include "platform/linux/x11_hotkey/x11_error_trap.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillon::x11 {

namespace {

auto log() {
    return logging::logger("quillon_lib::platform::linux::x11_hotkey");
}

// The modifier bits that Alt, Super and NumLock have on this server (Mod1, Mod4, Mod2 on
// nearly every keymap, but a keymap may move them).
unsigned mask_of_keysyms(Display* display, std::initializer_list<KeySym> keysyms,
                         unsigned fallback) {
    // Each of the eight modifier rows holds up to max_keypermod keycodes; a match in row r sets
    // bit 1 << r, so Alt_L in row 3 gives 8, which is Mod1Mask.
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return fallback;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (keycode == 0)
                continue;
            // Only group 0, level 0 is read: a keysym reachable only with Shift does not count.
            const KeySym sym = XkbKeycodeToKeysym(display, keycode, 0, 0);
            if (std::find(keysyms.begin(), keysyms.end(), sym) != keysyms.end())
                mask |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    // Shift, Lock and Control are fixed; a keysym found only there would give a wrong mask.
    mask &= ~(ShiftMask | LockMask | ControlMask);
    // The fallback also covers a keysym found only in the Shift, Lock or Control rows, since the
    // mask is then zero.
    return mask ? mask : fallback;
}

} // namespace

Result<std::unique_ptr<X11HotkeyManager>>
X11HotkeyManager::open(std::shared_ptr<hotkey::HotkeyEventQueue> events) {
    // A busy X server may turn a connection away for a moment (its accept queue is full); that
    // must not cost the user the hot key, so try a few times before giving up.
    Display* display = nullptr;
    // Up to ten attempts with 100 ms between them, so at most about 0.9 s of waiting before the
    // failure below.
    for (int attempt = 0; attempt < 10 && !display; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display = XOpenDisplay(nullptr);
    }
    if (!display)
        return fail("Cannot connect to the X server: global hot keys need an X11 session "
                    "(DISPLAY is not set or the display does not answer)");
    // Every write adds one to the counter and a single read resets it to zero, so several wake-ups
    // before the thread reads fold into one; non-blocking, so the read never stalls.
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // No manager owns the display yet, so it is closed here.
        XCloseDisplay(display);
        return fail("Cannot create the wake-up descriptor of the hot-key thread");
    }
    return std::unique_ptr<X11HotkeyManager>(
        new X11HotkeyManager(display, wake_fd, std::move(events)));
}

X11HotkeyManager::X11HotkeyManager(Display* display, int wake_fd,
                                   std::shared_ptr<hotkey::HotkeyEventQueue> events)
    : m_display(display)
    , m_root(DefaultRootWindow(display))
    , m_wake_fd(wake_fd)
    , m_events(std::move(events)) {
    // With detectable auto-repeat a held key sends presses only; without it, release/press
    // pairs, which handle_release recognises.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    m_detectable_repeat = supported;
    // The masks are computed once, here; handle_press, x_modifiers and lock_variants all rely on
    // them.
    m_masks.alt = mask_of_keysyms(m_display, {XK_Alt_L, XK_Alt_R}, Mod1Mask);
    m_masks.super = mask_of_keysyms(m_display, {XK_Super_L, XK_Super_R}, Mod4Mask);
    m_masks.num_lock = mask_of_keysyms(m_display, {XK_Num_Lock}, Mod2Mask);
    // Started last, once every member the thread reads has its value.
    m_thread = std::thread([this] { thread_main(); });
}

X11HotkeyManager::~X11HotkeyManager() {
    {
        std::lock_guard lock(m_tasks_mutex);
        // Set under the lock, so run_on_thread queues nothing more once this holds.
        m_stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(m_wake_fd, &one, sizeof one);
    // Only after the join may this thread touch m_grabs, which is otherwise the hot-key thread's
    // alone.
    m_thread.join();
    for (const auto& grab : m_grabs)
        ungrab_keys(grab.keycode, grab.modifiers);
    XCloseDisplay(m_display); // also releases any grab left behind
    close(m_wake_fd);
}

Result<void> X11HotkeyManager::register_hotkey(const hotkey::HotKey& hotkey) {
    return run_on_thread([this, hotkey] { return grab(hotkey); });
}

Result<void> X11HotkeyManager::unregister_hotkey(const hotkey::HotKey& hotkey) {
    return run_on_thread([this, id = hotkey.id()] { return ungrab(id); });
}

// The stopping check and the push share the lock with the final drain in thread_main, so each
// queued task is either run or answered with a failure, and none waits for ever.
Result<void> X11HotkeyManager::run_on_thread(std::function<Result<void>()> task) {
    Task queued{std::move(task), {}};
    auto answer = queued.answer.get_future();
    {
        std::lock_guard lock(m_tasks_mutex);
        if (m_stopping)
            return fail("The hot-key thread has stopped");
        m_tasks.push_back(std::move(queued));
    }
    const std::uint64_t one = 1;
    // A failed write leaves the task queued; it runs once the thread wakes for another reason.
    if (write(m_wake_fd, &one, sizeof one) < 0)
        log()->warn("Cannot wake the hot-key thread");
    return answer.get();
}

void X11HotkeyManager::thread_main() {
    const int x_fd = ConnectionNumber(m_display);
    for (;;) {
        // Tasks first, then every event already queued: XPending flushes the output buffer and
        // reads the socket, and events Xlib has already read would not make the descriptor
        // readable, so polling without draining them could wait for ever.
        run_pending_tasks();
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            handle_event(event);
        }
        {
            std::lock_guard lock(m_tasks_mutex);
            if (m_stopping)
                break;
        }
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
        // With no timeout the thread sleeps until the X server or a caller has something; an
        // interrupted poll just goes round the loop again.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            log()->error("Polling the X connection failed; hot-key events stop");
            break;
        }
        // Reading resets the counter, so the next poll blocks again.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto got = read(m_wake_fd, &count, sizeof count);
        }
    }
    // Answer whatever is left so no caller waits for ever.
    std::lock_guard lock(m_tasks_mutex);
    // Also set on the error path above, so later callers are turned away instead of queueing tasks
    // that would never run.
    m_stopping = true;
    for (auto& task : m_tasks)
        task.answer.set_value(fail("The hot-key thread has stopped"));
    m_tasks.clear();
}

void X11HotkeyManager::run_pending_tasks() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_tasks_mutex);
            if (m_tasks.empty())
                return;
            // One task at a time, with the lock released while it runs, so callers can queue more
            // meanwhile; set_value wakes the waiting caller.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task.answer.set_value(task.work());
    }
}

void X11HotkeyManager::handle_event(XEvent& event) {
    if (event.type == KeyPress)
        handle_press(event.xkey);
    else if (event.type == KeyRelease)
        handle_release(event.xkey);
}

void X11HotkeyManager::handle_press(const XKeyEvent& key) {
    // Lock and NumLock are left out, matching the variants grabbed: Ctrl+Alt+F with Caps Lock on
    // has state Control|Lock|Mod1 and compares as Control|Mod1.
    const unsigned relevant = ShiftMask | ControlMask | m_masks.alt | m_masks.super;
    const unsigned modifiers = key.state & relevant;
    for (auto& grab : m_grabs) {
        if (grab.keycode != key.keycode || grab.modifiers != modifiers)
            continue;
        // With detectable auto-repeat a held key sends more presses without releases; only the
        // first reports.
        if (grab.held)
            return; // auto-repeat
        grab.held = true;
        m_events->send({grab.id, hotkey::KeyState::Pressed});
        return;
    }
}

void X11HotkeyManager::handle_release(const XKeyEvent& key) {
    // QueuedAfterReading reads what the socket holds before counting, so a repeat's press already
    // sent is seen here.
    if (!m_detectable_repeat && XEventsQueued(m_display, QueuedAfterReading) > 0) {
        // Without detectable auto-repeat a repeat is a release followed by a press of the same
        // key at the same time; the press is then folded by `held`.
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
            return;
    }
    // Matched by keycode alone: modifiers released first, or the active grab, change the state.
    for (auto& grab : m_grabs) {
        // Unlike a press, a release does not stop at the first match: every held grab on this
        // keycode is released.
        if (grab.keycode != key.keycode || !grab.held)
            continue;
        grab.held = false;
        m_events->send({grab.id, hotkey::KeyState::Released});
    }
}

// Shift and Control have fixed bits; Alt and Super take the masks found on this server, e.g. Super
// on Mod4 gives 0x40.
unsigned X11HotkeyManager::x_modifiers(hotkey::Modifiers modifiers) const {
    unsigned mask = 0;
    if (modifiers.has(hotkey::Modifier::Shift))
        mask |= ShiftMask;
    if (modifiers.has(hotkey::Modifier::Control))
        mask |= ControlMask;
    if (modifiers.has(hotkey::Modifier::Alt))
        mask |= m_masks.alt;
    if (modifiers.has(hotkey::Modifier::Super))
        mask |= m_masks.super;
    return mask;
}

// With Control (0x4) and Num Lock on Mod2 (0x10) the variants are 0x4, 0x6, 0x14 and 0x16.
std::vector<unsigned> X11HotkeyManager::lock_variants(unsigned modifiers) const {
    // Caps Lock and Num Lock are part of the state; the hot key must work whether they are on.
    return {modifiers, modifiers | LockMask, modifiers | m_masks.num_lock,
            modifiers | LockMask | m_masks.num_lock};
}

void X11HotkeyManager::ungrab_keys(unsigned keycode, unsigned modifiers) {
    for (unsigned variant : lock_variants(modifiers))
        XUngrabKey(m_display, static_cast<int>(keycode), variant, m_root);
    // Waits until the server has handled the ungrabs before returning.
    XSync(m_display, False);
}

Result<void> X11HotkeyManager::grab(const hotkey::HotKey& hotkey) {
    const auto name = hotkey::key_name(hotkey.key);
    const auto evdev = evdev_code(hotkey.key);
    if (!evdev)
        return fail(fmt::format("The key {} has no key code on Linux", name));
    int min_keycode = 0;
    int max_keycode = 0;
    // Keycode = evdev code + 8 (KEY_A, 30, gives 38) and must lie within the server's range.
    XDisplayKeycodes(m_display, &min_keycode, &max_keycode);
    const unsigned keycode = x_keycode_of(*evdev);
    if (keycode < unsigned(min_keycode) || keycode > unsigned(max_keycode))
        return fail(fmt::format("The key {} has no key code on this X server", name));

    const unsigned modifiers = x_modifiers(hotkey.modifiers);
    // Duplicates are found by keycode and mask, not by id, so two ids cannot share one
    // combination.
    const bool known = std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab& grab) {
        return grab.keycode == keycode && grab.modifiers == modifiers;
    });
    if (known)
        return fail(
            fmt::format("The combination {} is registered already", hotkey::debug_string(hotkey)));

    int error = Success;
    {
        // The trap's scope closes before ungrab_keys, so its destructor syncs and stops routing
        // first.
        XErrorTrap trap(m_display);
        for (unsigned variant : lock_variants(modifiers))
            XGrabKey(m_display, static_cast<int>(keycode), variant, m_root, False, GrabModeAsync,
                     GrabModeAsync);
        // The first error of the four grab requests, or Success when all were granted.
        error = trap.sync();
    }
    if (error != Success) {
        // Grabs of the variants that did succeed must not stay behind.
        ungrab_keys(keycode, modifiers);
        // BadAccess means another client already holds a grab on that combination.
        if (error == BadAccess)
            return fail("The key combination is already taken by another application");
        return fail(fmt::format("The X server refused the key grab (error {})", error));
    }
    // Recorded only once all four variants were granted.
    m_grabs.push_back({hotkey.id(), keycode, modifiers});
    return ok();
}

Result<void> X11HotkeyManager::ungrab(std::uint32_t id) {
    // Found by id alone; the combination of the hot key passed in is not compared.
    const auto it =
        std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.id == id; });
    if (it == m_grabs.end())
        return fail("The hot key is not registered");
    ungrab_keys(it->keycode, it->modifiers);
    m_grabs.erase(it);
    return ok();
}

} // namespace quillon::x11
