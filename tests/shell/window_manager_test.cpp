// The program's two windows under a real window manager (the one tests/fixtures/desktop/
// desktop-session started, named in QUILLON_TEST_WM), with a fullscreen GTK text window as the
// application the user dictates into. The overlay is shown and hidden through the real hot key;
// what the test reads is what task bars, pagers and the screen show: the X stacking order, the
// window manager's client list and states, the window's place, its shape and the pixels on
// screen. The keyboard focus is sampled every 10 ms while the overlay is up: it must stay in
// the application.

#include "fixtures/app_driver.h"
#include "platform/x11_input/x11_test_support.h"
#include "shell/pill_outline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <spawn.h>
#include <thread>

// After the test framework: Xlib's macros (None, Bool, Status) break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// The overlay's place on the desktop session's 1440 x 900 screen: centred, its top at 82 %.
constexpr int kOverlayX = 580, kOverlayY = 738;
constexpr int kOverlayWidth = 280, kOverlayHeight = 50, kPillMargin = 6;

// The sidebar's item of the page shown, counted from 0.
constexpr const char* kCurrentPage =
    "return [...document.querySelectorAll('.sidebar-nav button')]"
    ".findIndex((b) => b.getAttribute('aria-current') === 'page');";

std::string window_manager() {
    const char* wm = std::getenv("QUILLON_TEST_WM");
    return wm ? wm : "";
}

// One connection of the test's own to the display, for reading what any X client can read.
class Screen {
public:
    Screen()
        : m_display(XOpenDisplay(nullptr)) {
        // Windows come and go while the tree is read: a window gone by the time it is asked
        // about is no error of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool open() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    std::vector<Window> children(Window parent) const {
        Window root_return, parent_return, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(m_display, parent, &root_return, &parent_return, &list, &count) && list) {
            out.assign(list, list + count); // bottom to top
            XFree(list);
        }
        return out;
    }

    Window parent(Window window) const {
        Window root_return, parent_return = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree(m_display, window, &root_return, &parent_return, &list, &count) && list)
            XFree(list);
        return parent_return;
    }

    // The child of the root window that holds `window`: its frame under a reparenting window
    // manager, the window itself otherwise.
    Window top_of(Window window) const {
        for (Window w = window; w && w != root(); w = parent(w))
            if (parent(w) == root())
                return w;
        return 0;
    }

    std::string name(Window window) const {
        char* text = nullptr;
        std::string out;
        if (XFetchName(m_display, window, &text) && text) {
            out = text;
            XFree(text);
        }
        return out;
    }

    // The first window titled `title`, searched a few levels below the root.
    Window find(const std::string& title, Window from = 0, int depth = 0) const {
        if (!from)
            from = root();
        for (Window child : children(from)) {
            if (name(child) == title)
                return child;
            if (depth < 3)
                if (Window found = find(title, child, depth + 1))
                    return found;
        }
        return 0;
    }

    bool viewable(Window window) const {
        XWindowAttributes attributes;
        return window && XGetWindowAttributes(m_display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    bool override_redirect(Window window) const {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect;
    }

    // The top-left corner of the window's own area, in root coordinates.
    std::pair<int, int> origin(Window window) const {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
        return {x, y};
    }

    std::vector<unsigned long> list_property(Window window, const char* property, Atom type) const {
        Atom actual;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        if (XGetWindowProperty(m_display, window, atom(property), 0, 4096, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            data) {
            if (format == 32) {
                auto* values = reinterpret_cast<unsigned long*>(data);
                out.assign(values, values + count);
            }
            XFree(data);
        }
        return out;
    }

    bool has_state(Window window, const char* state) const {
        for (unsigned long value : list_property(window, "_NET_WM_STATE", XA_ATOM))
            if (value == atom(state))
                return true;
        return false;
    }

    bool composited() const { return XGetSelectionOwner(m_display, atom("_NET_WM_CM_S0")) != None; }

    // The screen's pixels in a rectangle, as the user sees them.
    std::vector<unsigned long> pixels(int x, int y, int width, int height) const {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(m_display, root(), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return out;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                out.push_back(XGetPixel(image, column, row) & 0xffffff);
        XDestroyImage(image);
        return out;
    }

private:
    Display* m_display;
};

// The keyboard focus as X reports it, sampled on a connection of its own until stopped. A
// sample counts as the application's when the focus window is the application's window or lies
// inside it.
class FocusWatch {
public:
    explicit FocusWatch(Window application)
        : m_application(application) {
        m_thread = std::thread([this] {
            Screen screen;
            while (!m_stop) {
                Window focus = 0;
                int revert;
                XGetInputFocus(screen.display(), &focus, &revert);
                bool inside = false;
                for (Window w = focus; w > PointerRoot && w != screen.root(); w = screen.parent(w))
                    if (w == m_application)
                        inside = true;
                ++m_samples;
                if (!inside) {
                    std::lock_guard lock(m_mutex);
                    m_elsewhere.insert(focus);
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~FocusWatch() { stop(); }

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int samples() const { return m_samples; }
    std::set<Window> elsewhere() {
        std::lock_guard lock(m_mutex);
        return m_elsewhere;
    }

private:
    Window m_application;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_samples{0};
    std::mutex m_mutex;
    std::set<Window> m_elsewhere;
    std::thread m_thread;
};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return condition();
}

// What one show of the overlay looked like, read while the hot key was held.
struct OverlayShow {
    bool viewable = false;
    bool above_application = false;
    std::pair<int, int> origin;
    bool in_client_list = false;
    bool skip_taskbar = false;
    bool demands_attention = false;
    bool urgent = false;
    std::vector<unsigned long> area; // the screen under the overlay's rectangle
    bool hidden_again = false;
    int focus_samples = 0;
    std::set<Window> focus_elsewhere;
};

// The program, the fullscreen application and the display they share, once for every case.
class Desktop {
public:
    static Desktop& get() {
        static Desktop desktop;
        return desktop;
    }

    std::string problem; // why the desktop could not be set up
    AppDriver app;
    Screen screen;
    std::unique_ptr<PasteTarget> application;
    Window application_top = 0;

    Window overlay() const { return screen.find("Recording"); }
    Window main_window() const { return screen.find("Quillon"); }

    // Holds the hot key (the default, Ctrl+Alt+Space) until the overlay is up, reads it, lets go
    // and waits for it to be hidden again.
    OverlayShow show_overlay(const std::function<void(Window)>& while_shown = {}) {
        OverlayShow show;
        FocusWatch focus(application->window());
        {
            HeldKeys keys;
            keys.down("Control_L");
            keys.down("Alt_L");
            keys.down("space");
            Window window = 0;
            show.viewable = eventually([&] {
                window = overlay();
                return screen.viewable(window);
            });
            if (show.viewable) {
                // What the page draws takes a frame or two to reach the screen, more on a busy
                // machine after the window was hidden for long.
                eventually(
                    [&] {
                        read_overlay(window, show);
                        return std::set<unsigned long>(show.area.begin(), show.area.end()).size() >
                               2;
                    },
                    2s);
                if (while_shown)
                    while_shown(window);
            }
            keys.release_all();
        }
        show.hidden_again = eventually([&] { return !screen.viewable(overlay()); }, 10s);
        focus.stop();
        show.focus_samples = focus.samples();
        show.focus_elsewhere = focus.elsewhere();
        return show;
    }

private:
    Desktop() {
        if (!screen.open()) {
            problem = "cannot open the display";
            return;
        }
        // Nothing listens there: a dictation long enough to be sent fails at once, and the
        // overlay goes without waiting on the network.
        setenv("QUILLON_SERVICE_HOST", "127.0.0.1:9", 1);
        AppDriverOptions options;
        options.own_display = false; // the window manager's display
        if (auto started = app.start(options); !started) {
            problem = "the program did not start: " + started.message();
            return;
        }
        if (!app.wait_for_log("App setup complete")) {
            problem = "the program's setup did not complete";
            return;
        }
        if (auto switched = app.switch_to_label("main"); !switched) {
            problem = switched.message();
            return;
        }
        application = std::make_unique<PasteTarget>(PasteTarget::Widget::TextView,
                                                    PasteTarget::Size::Fullscreen);
        if (!application->started()) {
            problem = "the fullscreen application did not start";
            return;
        }
        Window target = application->window();
        bool fullscreen = eventually(
            [&] {
                return screen.has_state(target, "_NET_WM_STATE_FULLSCREEN") ||
                       // i3 sets no state on a window it shows fullscreen by itself.
                       screen.origin(target) == std::make_pair(0, 0);
            },
            10s);
        if (!fullscreen || !application->focus()) {
            problem = "the application is not fullscreen and focused";
            return;
        }
        application_top = screen.top_of(target);
        // A first show while nobody looks: the web view paints the overlay's page once it is on
        // screen for the first time.
        show_overlay();
    }

    void read_overlay(Window window, OverlayShow& show) {
        std::vector<Window> stack = screen.children(screen.root());
        Window top = screen.top_of(window);
        auto position = [&](Window w) { return std::find(stack.begin(), stack.end(), w); };
        show.above_application = position(top) != stack.end() &&
                                 position(application_top) != stack.end() &&
                                 position(top) > position(application_top);
        show.origin = screen.origin(window);
        for (unsigned long client :
             screen.list_property(screen.root(), "_NET_CLIENT_LIST", XA_WINDOW))
            if (client == window)
                show.in_client_list = true;
        show.skip_taskbar = screen.has_state(window, "_NET_WM_STATE_SKIP_TASKBAR") &&
                            screen.has_state(window, "_NET_WM_STATE_SKIP_PAGER");
        show.demands_attention = screen.has_state(window, "_NET_WM_STATE_DEMANDS_ATTENTION");
        if (XWMHints* hints = XGetWMHints(screen.display(), window)) {
            show.urgent = (hints->flags & XUrgencyHint) != 0;
            XFree(hints);
        }
        show.area =
            screen.pixels(show.origin.first, show.origin.second, kOverlayWidth, kOverlayHeight);
    }
};

class WindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (window_manager().empty()) {
            if (std::getenv("QUILLON_TEST_SESSION"))
                FAIL() << "runs under a window manager: tests/fixtures/desktop/desktop-session "
                          "--wm openbox -- <this test>";
            GTEST_SKIP() << "needs the desktop session and a window manager";
        }
        ASSERT_TRUE(desktop().problem.empty()) << desktop().problem;
    }
    static Desktop& desktop() { return Desktop::get(); }
};

TEST_F(WindowManager, OverlayIsDrawnAboveTheFullscreenApplication) {
    auto show = desktop().show_overlay();
    ASSERT_TRUE(show.viewable) << "the overlay never came on screen";
    EXPECT_TRUE(show.above_application) << "stacked below the fullscreen window";
    std::set<unsigned long> colours(show.area.begin(), show.area.end());
    EXPECT_GT(colours.size(), 2u) << "the overlay's area shows no pill";
    EXPECT_TRUE(show.hidden_again);
    EXPECT_GT(show.focus_samples, 0);
    EXPECT_TRUE(show.focus_elsewhere.empty()) << "the focus left the application";
}

TEST_F(WindowManager, OverlayStaysAboveWhenTheApplicationIsRaisedAgain) {
    auto& d = desktop();
    std::vector<std::string> covered;
    auto show = d.show_overlay([&](Window overlay) {
        auto above = [&] {
            auto stack = d.screen.children(d.screen.root());
            auto top = std::find(stack.begin(), stack.end(), d.screen.top_of(overlay));
            auto below = std::find(stack.begin(), stack.end(), d.application_top);
            return top != stack.end() && below != stack.end() && top > below;
        };
        // The user clicks into the application while dictating; a pager or task bar activates
        // it. Either makes the window manager raise it.
        // Through XTest on the test's connection, quickly: a hold past 0.3 s would be sent off
        // as a dictation.
        XTestFakeMotionEvent(d.screen.display(), -1, 200, 200, CurrentTime);
        XTestFakeButtonEvent(d.screen.display(), 1, True, CurrentTime);
        XTestFakeButtonEvent(d.screen.display(), 1, False, CurrentTime);
        XSync(d.screen.display(), False);
        std::this_thread::sleep_for(80ms);
        if (!eventually(above, 300ms))
            covered.push_back("after a click into the application");
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = d.application->window();
        event.xclient.message_type = d.screen.atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d.screen.display(), d.screen.root(), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(d.screen.display());
        std::this_thread::sleep_for(80ms);
        if (!eventually(above, 300ms))
            covered.push_back("after the application was activated");
    });
    ASSERT_TRUE(show.viewable);
    EXPECT_TRUE(covered.empty()) << "covered by the application "
                                 << ::testing::PrintToString(covered);
    EXPECT_TRUE(show.focus_elsewhere.empty()) << "the focus left the application";
}

TEST_F(WindowManager, OverlayHasNoTaskBarButtonAndNeverAsksForAttention) {
    auto show = desktop().show_overlay();
    ASSERT_TRUE(show.viewable);
    EXPECT_TRUE(!show.in_client_list || show.skip_taskbar)
        << "task bars list the overlay (_NET_CLIENT_LIST without SKIP_TASKBAR/SKIP_PAGER)";
    EXPECT_FALSE(show.demands_attention);
    EXPECT_FALSE(show.urgent);
}

TEST_F(WindowManager, OverlayComesUpAtTheSamePlaceEveryTime) {
    for (int i = 0; i < 10; ++i) {
        auto show = desktop().show_overlay();
        ASSERT_TRUE(show.viewable) << "show " << i + 1;
        EXPECT_EQ(show.origin, std::make_pair(kOverlayX, kOverlayY)) << "show " << i + 1;
        EXPECT_TRUE(show.focus_elsewhere.empty()) << "show " << i + 1;
    }
}

// The overlay's pixels that its bounding shape (X Shape) gets wrong: with a compositor the
// window should be whole, without one exactly the pill. -1 when the shape cannot be read.
int pixels_off_the_shape(const Screen& screen, Window overlay, bool composited) {
    int count = 0, ordering = 0;
    XRectangle* rectangles =
        XShapeGetRectangles(screen.display(), overlay, ShapeBounding, &count, &ordering);
    if (!rectangles)
        return -1;
    std::vector<XRectangle> bounding(rectangles, rectangles + count);
    XFree(rectangles);
    auto inside = [&](int x, int y) {
        for (const auto& r : bounding)
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                return true;
        return false;
    };
    std::set<std::pair<int, int>> pill;
    for (const auto& row : shell::pill_rows(kOverlayWidth, kOverlayHeight, kPillMargin))
        for (int x = row.x; x < row.x + row.width; ++x)
            pill.insert({x, row.y});
    int wrong = 0;
    for (int y = 0; y < kOverlayHeight; ++y)
        for (int x = 0; x < kOverlayWidth; ++x)
            wrong += inside(x, y) != (composited || pill.count({x, y}) > 0);
    return wrong;
}

TEST_F(WindowManager, OverlayShowsThePillAndNothingAroundIt) {
    auto& d = desktop();
    // The application's own pixels where the overlay's clear margin will be.
    auto before = d.screen.pixels(kOverlayX, kOverlayY, kOverlayWidth, kOverlayHeight);
    const bool composited = d.screen.composited();
    int off_the_shape = -1;
    auto show = d.show_overlay([&](Window overlay) {
        off_the_shape = pixels_off_the_shape(d.screen, overlay, composited);
    });
    ASSERT_TRUE(show.viewable);
    EXPECT_EQ(off_the_shape, 0) << (composited
                                        ? "the compositor's window is cut"
                                        : "pixels where the window's shape is not the pill's");
    // Whatever the compositor, the margin and the pill's rounded corners show the application.
    ASSERT_EQ(show.area.size(), before.size());
    for (auto [x, y] : {std::pair{0, 0},
                        {3, 25},
                        {kOverlayWidth - 1, kOverlayHeight - 1},
                        {kPillMargin + 1, kPillMargin + 1},
                        {140, 2}})
        EXPECT_EQ(show.area[static_cast<std::size_t>(y * kOverlayWidth + x)],
                  before[static_cast<std::size_t>(y * kOverlayWidth + x)])
            << "at (" << x << ", " << y << ") of the overlay";
}

TEST_F(WindowManager, OverlayGetsThePointer) {
    auto& d = desktop();
    ASSERT_TRUE(d.app.switch_to_label("recording"));
    ASSERT_TRUE(d.app.execute("window.__moves = 0;"
                              "document.addEventListener('mousemove', () => window.__moves++);"
                              "return null;"));
    auto show = d.show_overlay([&](Window) {
        // Through XTest on the test's connection, quickly: a hold past 0.3 s would be sent off
        // as a dictation.
        for (int x : {kOverlayX + 130, kOverlayX + 150}) {
            XTestFakeMotionEvent(d.screen.display(), -1, x, kOverlayY + kOverlayHeight / 2,
                                 CurrentTime);
            XSync(d.screen.display(), False);
            std::this_thread::sleep_for(30ms);
        }
    });
    XTestFakeMotionEvent(d.screen.display(), -1, 200, 200, CurrentTime);
    XSync(d.screen.display(), False);
    ASSERT_TRUE(show.viewable);
    auto moves = d.app.execute("return window.__moves;");
    ASSERT_TRUE(d.app.switch_to_label("main"));
    ASSERT_TRUE(moves) << moves.message();
    EXPECT_GT(moves->get<int>(), 0) << "the page saw no pointer movement over the pill";
    EXPECT_TRUE(show.focus_elsewhere.empty()) << "the focus left the application";
}

TEST_F(WindowManager, ClosingTheMainWindowHidesItAndTheTrayBringsItBackOnItsPage) {
    auto& d = desktop();
    auto& app = d.app;
    Window main = d.main_window();
    ASSERT_TRUE(main);
    ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", std::to_string(main)}).exit_code == 0);
    ASSERT_TRUE(eventually([&] { return d.screen.viewable(main); }));
    // The sidebar's second item is the History page.
    ASSERT_TRUE(app.execute("document.querySelectorAll('.sidebar-nav button')[1].click();"
                            "return null;"));
    ASSERT_TRUE(eventually([&] {
        auto current = app.execute(kCurrentPage);
        return current && *current == 1;
    })) << "the History page did not open";

    // The window manager's own close: its key where it has one, its command in i3.
    if (window_manager() == "i3")
        ASSERT_EQ(run({"i3-msg", "[id=\"" + std::to_string(main) + "\"] kill"}).exit_code, 0);
    else
        ASSERT_EQ(run({"xdotool", "key", "--clearmodifiers", "alt+F4"}).exit_code, 0);
    ASSERT_TRUE(eventually([&] { return !d.screen.viewable(main); }))
        << "the window manager did not close the main window";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(d.main_window(), main) << "the main window was destroyed";

    auto name = app.tray_bus_name();
    ASSERT_TRUE(name) << name.message();
    ASSERT_TRUE(app.run_on_display("gdbus call --session --dest " + *name +
                                   " --object-path /StatusNotifierItem --method "
                                   "org.kde.StatusNotifierItem.Activate 0 0"));
    EXPECT_TRUE(eventually([&] { return d.screen.viewable(d.main_window()); }))
        << "the tray did not bring the main window back";
    auto current = app.execute(kCurrentPage);
    ASSERT_TRUE(current) << current.message();
    EXPECT_EQ(*current, 1) << "the main window came back on another page";
}

// Last: it replaces the window manager. xfwm4 is the one here whose compositor can be turned on
// and off under a running program; the shape follows it without a restart.
TEST_F(WindowManager, OverlayFollowsACompositorThatStartsOrStops) {
    const std::string wm = window_manager();
    if (wm != "xfwm4" && wm != "xfwm4-compositor")
        GTEST_SKIP() << "only xfwm4 turns its compositor on and off here";
    auto& d = desktop();
    const bool was_composited = d.screen.composited();
    pid_t replacement = -1;
    std::vector<std::string> argv = {"xfwm4", "--replace",
                                     was_composited ? "--compositor=off" : "--compositor=on",
                                     "--sm-client-disable"};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&replacement, "xfwm4", nullptr, nullptr, args.data(), environ), 0);
    ASSERT_TRUE(eventually([&] { return d.screen.composited() != was_composited; }, 10s))
        << "xfwm4 did not switch its compositor";
    // The new window manager hands the focus round as it takes the windows over.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(d.application->focus());
    int off_the_shape = -1;
    auto show = d.show_overlay([&](Window overlay) {
        eventually([&] {
            off_the_shape = pixels_off_the_shape(d.screen, overlay, !was_composited);
            return off_the_shape == 0;
        });
    });
    ASSERT_TRUE(show.viewable);
    EXPECT_EQ(off_the_shape, 0) << (was_composited
                                        ? "not cut to the pill once the compositor stopped"
                                        : "still cut once a compositor started");
    EXPECT_TRUE(show.focus_elsewhere.empty()) << "the focus left the application";
}

} // namespace
} // namespace quillon::testing
