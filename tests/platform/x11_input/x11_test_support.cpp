/*
 * Helpers for the X11 tests: running child programs (run, spawn, BackgroundProgram,
 * ClipboardKeeper, PasteTarget), a private Xvfb server, and small X clients that own the clipboard
 * without answering, record key presses, fake keys, or request the clipboard themselves. Most X
 * helpers open a connection of their own, either kept for the object's lifetime or closed before
 * the function returns. Children with pipes speak a line protocol: ClipboardKeeper must first say
 * "ready", and PasteTarget first says "ready <window>" and then answers each command with a line.
 * xclip_read and xclip_write go through the xclip program by way of run and spawn.
 */
#include "x11_test_support.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillon::testing {

namespace {

// The array points into the strings of `argv` and ends with a null pointer, as execvp needs; it
// stays valid only while `argv` lives unchanged.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& arg : argv)
        out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with its standard input from `in_fd` and its output to `out_fd` (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd,
            const std::vector<int>& close_in_child) {
    auto args = c_argv(argv);
    const pid_t pid = fork();
    if (pid == 0) {
        // /dev/null stands for any stream given as -1, and standard error always goes there, so
        // child programs print nothing into the test output.
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(in_fd >= 0 ? in_fd : null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        dup2(null_fd, 2);
        // The child must not keep the parent's pipe ends: if it held the write end of its own
        // input, the parent closing that end (as ClipboardKeeper's destructor does) would never
        // give it end of file.
        for (int fd : close_in_child)
            close(fd);
        // Set only in the child's environment, not in the test process.
        setenv("NO_AT_BRIDGE", "1", 1);
        execvp(args[0], args.data());
        // Reached only when exec fails; _exit skips the parent's atexit handlers, and run() then
        // reports exit code 127.
        _exit(127);
    }
    return pid;
}

// Appends to what `out` already holds until it has `count` bytes. Each read asks for at most the
// bytes still missing, so nothing beyond them is taken from the pipe. End of file or an error
// returns false, with the bytes read so far left in `out`.
bool read_exact(int fd, std::string& out, std::size_t count) {
    while (out.size() < count) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace

// True only when QUILLON_TEST_SESSION is exactly "1" and DISPLAY is set and not empty.
bool in_desktop_session() {
    const char* session = std::getenv("QUILLON_TEST_SESSION");
    const char* display = std::getenv("DISPLAY");
    return session && std::string(session) == "1" && display && *display;
}

// Takes the first display number without a lock file in /tmp, starting at a pid-dependent number
// from 140 to 179 and going up to 199; pid 1005, for example, starts at 140 + 5 = 145. When all
// are taken, m_number is left as it was.
PrivateXServer::PrivateXServer() {
    for (int number = 140 + getpid() % 40; number < 200; ++number) {
        if (!std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            m_number = number;
            break;
        }
    }
    start();
}

// Runs Xvfb on that display with TCP off, then polls every 10 ms for up to 10 s until its Unix
// socket exists. If the deadline passes or the child has already exited (waitpid returns
// non-zero), m_pid becomes -1, which stop() treats as nothing to stop.
void PrivateXServer::start() {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(m_number);
    const std::string name = display();
    m_pid = fork();
    if (m_pid == 0) {
        execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket)) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A second call does nothing, since m_pid is then -1.
void PrivateXServer::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

// The window never reads its events, so a SelectionRequest sent to it goes unanswered. XSync makes
// the ownership real before the constructor returns. The connection stays open until the
// destructor because closing it ends the ownership.
SilentOwner::SilentOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_display = display;
    m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), m_window, CurrentTime);
    XSync(display, False);
}

// The window must be viewable before XSetInputFocus, or the server refuses the focus, hence the
// wait for MapNotify.
KeyProbe::KeyProbe() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_display = display;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    m_window = window;
}

KeyProbe::~KeyProbe() {
    if (m_display != nullptr)
        XCloseDisplay(static_cast<Display*>(m_display));
}

// Collects names of key presses on the probe window for `wait_ms`, draining the queue every 5 ms.
// Index 0 gives the unshifted keysym, so Shift+a is recorded as "a", and an unnamed keysym as "?".
// MappingNotify refreshes Xlib's copy of the keymap, so presses after a remap are named by the new
// mapping.
std::vector<std::string> KeyProbe::presses(int wait_ms) {
    auto* display = static_cast<Display*>(m_display);
    std::vector<std::string> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress) {
                const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
                out.push_back(name ? name : "?");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
}

// The key that had `from` gets `to` instead, and `from` moves to the highest keycode that has no
// keysym at all, each with a single keysym. If `from` has no key, no key is empty, or `to` is not
// a known name, it returns false and changes nothing.
bool KeyProbe::move_keysym(const std::string& from, const std::string& to) {
    auto* display = static_cast<Display*>(m_display);
    const KeySym from_sym = XStringToKeysym(from.c_str());
    KeySym to_sym = XStringToKeysym(to.c_str());
    const KeyCode old_code = XKeysymToKeycode(display, from_sym);
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int free_code = 0;
    // Stops at the first keycode, counting down, whose every keysym is NoSymbol.
    for (int code = max_code; code >= min_code && free_code == 0; --code) {
        int per_code = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &per_code);
        bool empty = true;
        for (int i = 0; i < per_code; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty)
            free_code = code;
    }
    if (old_code == 0 || free_code == 0 || to_sym == NoSymbol)
        return false;
    KeySym moved = from_sym;
    XChangeKeyboardMapping(display, old_code, 1, &to_sym, 1);
    XChangeKeyboardMapping(display, free_code, 1, &moved, 1);
    XSync(display, False);
    return true;
}

SilentOwner::~SilentOwner() {
    if (m_display != nullptr)
        XCloseDisplay(static_cast<Display*>(m_display));
}

// Asks the server each time, so this turns false once another client takes CLIPBOARD.
bool SilentOwner::owns() const {
    if (m_display == nullptr)
        return false;
    auto* display = static_cast<Display*>(m_display);
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == m_window;
}

// XQueryKeymap gives 256 bits, one per keycode; keycode 37, for example, is bit 37 % 8 = 5 of byte
// 37 / 8 = 4. Only the key carrying Control_L is checked.
bool control_key_is_down() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    char keys[32];
    XQueryKeymap(display, keys);
    const KeyCode code = XKeysymToKeycode(display, XK_Control_L);
    XCloseDisplay(display);
    return (keys[code / 8] >> (code % 8)) & 1;
}

// Syncs before closing, so the focus has changed by the time this returns. It returns false only
// when no display opens.
bool set_keyboard_focus(KeyboardFocus focus) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    switch (focus) {
    case KeyboardFocus::Nothing:
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        break;
    case KeyboardFocus::RootWindow:
        XSetInputFocus(display, DefaultRootWindow(display), RevertToNone, CurrentTime);
        break;
    case KeyboardFocus::UnderThePointer:
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        break;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// m_display may be null; then keycode() gives 0, down and up return false without sending, and
// release_all returns at once.
HeldKeys::HeldKeys()
    : m_display(XOpenDisplay(nullptr)) {}

HeldKeys::~HeldKeys() {
    release_all();
    if (m_display != nullptr)
        XCloseDisplay(static_cast<Display*>(m_display));
}

// Gives 0 unless the keysym is at level 0 of group 0 on its key. On a usual layout "V" finds the
// key whose level-0 keysym is "v", so it gets 0.
unsigned HeldKeys::keycode(const std::string& keysym) const {
    auto* display = static_cast<Display*>(m_display);
    const KeySym sym = XStringToKeysym(keysym.c_str());
    if (display == nullptr || sym == NoSymbol)
        return 0;
    const KeyCode code = XKeysymToKeycode(display, sym);
    // Only a key that has it without Shift or a level key is the one named.
    return code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == sym ? code : 0;
}

bool HeldKeys::down(const std::string& keysym) {
    return send(keysym, true);
}

bool HeldKeys::up(const std::string& keysym) {
    return send(keysym, false);
}

// The sync puts the event in the server before returning. Presses are recorded in order, and a
// release removes every recorded copy of that keycode.
bool HeldKeys::send(const std::string& keysym, bool down) {
    const unsigned code = keycode(keysym);
    if (code == 0)
        return false;
    auto* display = static_cast<Display*>(m_display);
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    if (down)
        m_down.push_back(code);
    else
        std::erase(m_down, code);
    return true;
}

// Releases in reverse order of pressing, so keys held first, such as Control before Shift, go up
// last. Every recorded keycode is released, including one pressed twice.
void HeldKeys::release_all() {
    auto* display = static_cast<Display*>(m_display);
    if (display == nullptr)
        return;
    for (auto it = m_down.rbegin(); it != m_down.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
    m_down.clear();
}

// Runs `argv` to its end and returns its standard output and exit code, with input and errors on
// /dev/null. The parent closes its write end at once, so the read loop ends only when the child
// and anything it started have closed theirs. Death by a signal gives -1, and a failed pipe gives
// a default RunResult.
RunResult run(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = spawn(argv, -1, out[1], {out[0]});
    close(out[1]);
    RunResult result;
    char buffer[65536];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Any non-zero exit becomes nullopt, so a failed read is told apart from an empty text.
std::optional<std::string> xclip_read(const std::string& target, const std::string& selection) {
    auto result = run({"xclip", "-o", "-selection", selection, "-t", target});
    if (result.exit_code != 0)
        return std::nullopt;
    return result.output;
}

namespace {

// Uses a connection of its own for each call; it gives None when there is no owner or no display.
Window selection_owner(const std::string& selection) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return None;
    const Window owner =
        XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    XCloseDisplay(display);
    return owner;
}

} // namespace

// The text goes through a per-process temporary file, removed afterwards. The atom name is
// upper-cased, "primary" becoming "PRIMARY", while xclip gets `selection` as passed.
void xclip_write(const std::string& text, const std::string& target, const std::string& selection) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("quillon-xclip-" + std::to_string(getpid()) + ".txt");
    std::ofstream(file, std::ios::binary) << text;
    std::string selection_atom = selection;
    for (char& c : selection_atom)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Window previous_owner = selection_owner(selection_atom);
    // xclip forks a child that keeps the clipboard. That child holds on to our standard output,
    // so none is given; and its parent may return before the child owns the clipboard, so wait
    // until the owner has changed and serves the text.
    const pid_t pid =
        spawn({"xclip", "-selection", selection, "-t", target, "-i", file.string()}, -1, -1, {});
    int status;
    waitpid(pid, &status, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits until the owner has changed and a read returns exactly `text`, or 5 s have passed.
    // Nothing reports a timeout; only a later read shows it.
    while ((selection_owner(selection_atom) == previous_owner ||
            xclip_read(target, selection) != text) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(file);
}

bool selection_has_owner(const std::string& selection) {
    return selection_owner(selection) != None;
}

// Setting the owner to None leaves the selection ownerless. The sync makes that so before this
// returns.
void clear_selection(const std::string& selection) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSetSelectionOwner(display, XInternAtom(display, selection.c_str(), False), None, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// The child gets a process group of its own, so the destructor can signal it and everything it
// starts, such as a terminal and its shell, through the negative pid.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv) {
    auto args = c_argv(argv);
    m_pid = fork();
    if (m_pid == 0) {
        setpgid(0, 0);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        setenv("NO_AT_BRIDGE", "1", 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (m_pid > 0)
        setpgid(m_pid, m_pid); // also here, so the group exists before the destructor may run
}

// Sends SIGTERM to the whole group, waits up to 100 × 20 ms = 2 s for the leader to exit, then
// sends SIGKILL to the group in any case. Only the leader is reaped, and without blocking.
BackgroundProgram::~BackgroundProgram() {
    if (m_pid <= 0)
        return;
    kill(-m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-m_pid, SIGKILL);
    waitpid(m_pid, &status, WNOHANG);
}

// Like KeyProbe, but it also selects PropertyChangeMask, which server_time and request rely on.
// Focus is taken only when `focused` is set.
RawRequestor::RawRequestor(bool focused) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    m_display = display;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    if (focused)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    m_window = window;
}

RawRequestor::~RawRequestor() {
    if (m_display != nullptr)
        XCloseDisplay(static_cast<Display*>(m_display));
}

namespace {

// Waits for the next event of `type` on `window`, for at most `wait`.
bool next_event(Display* display, Window window, int type, XEvent& event,
                std::chrono::milliseconds wait) {
    // Takes a matching event from the queue first, and otherwise waits on the connection's socket
    // in slices of at most 20 ms. Events of other types or windows stay queued for later calls.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!XCheckTypedWindowEvent(display, window, type, &event)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 20)));
    }
    return true;
}

} // namespace

// Gives the server time of the first press of v with Control held, which includes Ctrl+Shift+v,
// since index 0 ignores Shift. Other presses are consumed and dropped, and nullopt comes when the
// wait runs out.
std::optional<unsigned long> RawRequestor::wait_for_paste_key(std::chrono::milliseconds wait) {
    auto* display = static_cast<Display*>(m_display);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    XEvent event;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !next_event(display, m_window, KeyPress, event, left))
            return std::nullopt;
        if ((event.xkey.state & ControlMask) && XLookupKeysym(&event.xkey, 0) == XK_v)
            return event.xkey.time;
    }
}

// Appending zero bytes to a property still makes the server send PropertyNotify with its current
// time. PropertyNotify events for other properties are discarded. With no notification in 2 s, it
// returns CurrentTime.
unsigned long RawRequestor::server_time() {
    auto* display = static_cast<Display*>(m_display);
    const Atom stamp = XInternAtom(display, "_QUILLON_TEST_STAMP", False);
    XChangeProperty(display, m_window, stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    while (next_event(display, m_window, PropertyNotify, event, std::chrono::seconds(2))) {
        if (event.xproperty.atom == stamp)
            return event.xproperty.time;
    }
    return CurrentTime;
}

// Asks the CLIPBOARD owner for UTF8_STRING at the given time and waits 2 s for SelectionNotify. A
// refusal, where the property is None, or a timeout gives nullopt. The property is deleted as it
// is read.
std::optional<std::string> RawRequestor::request(unsigned long time) {
    auto* display = static_cast<Display*>(m_display);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "_QUILLON_TEST_PASTE", False);
    XConvertSelection(display, clipboard, utf8, property, m_window, time);
    XEvent event;
    if (!next_event(display, m_window, SelectionNotify, event, std::chrono::seconds(2)) ||
        event.xselection.property == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, m_window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::string text;
    if (data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// Waits up to 5 s for output from the keeper, then reads one line byte by byte; it counts as ready
// only if that line is exactly "ready". If a pipe fails, nothing is started.
ClipboardKeeper::ClipboardKeeper() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        return;
    m_pid =
        spawn({QUILLON_CLIPBOARD_KEEPER}, to_child[0], from_child[1], {to_child[1], from_child[0]});
    close(to_child[0]);
    close(from_child[1]);
    m_to_child = to_child[1];
    m_from_child = from_child[0];
    pollfd fd{m_from_child, POLLIN, 0};
    std::string line;
    char c;
    if (poll(&fd, 1, 5000) > 0)
        while (read(m_from_child, &c, 1) == 1 && c != '\n')
            line += c;
    m_ready = line == "ready";
}

ClipboardKeeper::~ClipboardKeeper() {
    // The end of its input ends it.
    if (m_to_child >= 0)
        close(m_to_child);
    if (m_from_child >= 0)
        close(m_from_child);
    // Waits without a time limit for the keeper to exit.
    if (m_pid > 0) {
        int status;
        waitpid(m_pid, &status, 0);
    }
}

// Passes "entry" and "fullscreen" only when asked, and waits up to 10 s for the first line. "ready
// 41943043" gives window 41943043; any other line leaves m_window as it was.
PasteTarget::PasteTarget(Widget widget, Size size) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        return;
    std::vector<std::string> argv = {QUILLON_PASTE_TARGET};
    if (widget == Widget::Entry)
        argv.push_back("entry");
    if (size == Size::Fullscreen)
        argv.push_back("fullscreen");
    m_pid = spawn(argv, to_child[0], from_child[1], {to_child[1], from_child[0]});
    close(to_child[0]);
    close(from_child[1]);
    m_to_child = to_child[1];
    m_from_child = from_child[0];

    pollfd fd{m_from_child, POLLIN, 0};
    if (poll(&fd, 1, 10000) <= 0)
        return;
    const std::string line = read_line();
    if (line.rfind("ready ", 0) == 0)
        m_window = std::stoul(line.substr(6));
}

// Asks the target to quit before closing its input, then waits for it to exit.
PasteTarget::~PasteTarget() {
    if (m_to_child >= 0) {
        send("quit");
        close(m_to_child);
    }
    if (m_from_child >= 0)
        close(m_from_child);
    if (m_pid > 0) {
        int status;
        waitpid(m_pid, &status, 0);
    }
}

// Succeeds only when xdotool exits with 0.
bool PasteTarget::focus() {
    return run({"xdotool", "windowfocus", "--sync", std::to_string(m_window)}).exit_code == 0;
}

// Reads one byte at a time, so nothing after the newline is taken from the pipe and the next reply
// stays whole. At end of file it returns what it has.
std::string PasteTarget::read_line() {
    std::string line;
    char c;
    while (read(m_from_child, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The result of the write is ignored; a short or failed write goes unnoticed.
void PasteTarget::send(const std::string& command) {
    const std::string line = command + "\n";
    [[maybe_unused]] auto written = write(m_to_child, line.data(), line.size());
}

// The reply is "text <n>", then n bytes and a newline. Reading by count lets the text contain
// newlines: "text 5" followed by "ab\ncd\n" reads 6 bytes and gives "ab\ncd".
std::string PasteTarget::text() {
    send("dump");
    const std::string header = read_line();
    if (header.rfind("text ", 0) != 0)
        return "<no answer from the paste target>";
    std::string body;
    read_exact(m_from_child, body, std::stoul(header.substr(5)) + 1);
    body.pop_back(); // the newline after the text
    return body;
}

// The reply line is read and dropped; it keeps the pipe in step for the next command.
void PasteTarget::clear() {
    send("clear");
    read_line();
}

// As with clear, the reply line only keeps the pipe in step.
void PasteTarget::stall_next_paste(std::chrono::milliseconds stall) {
    send("stall " + std::to_string(stall.count()));
    read_line();
}

// Polls every 20 ms for up to 5 s and returns the last text seen, so a failed comparison shows
// what was there instead.
std::string PasteTarget::wait_for_text(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string seen = text();
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = text();
    }
    return seen;
}

} // namespace quillon::testing
