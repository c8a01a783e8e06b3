// A clipboard read takes only the data of its own transfer. An owner that stalled in the middle
// of an incremental transfer, until the reader gave up, may still write the chunk it owed into
// the window and property that the abandoned read named; the next read must not take that
// chunk for its answer, nor for a piece of it.

// Before the X headers, whose macros (None, Bool) clash with it.
#include "platform/linux/x11_input/x11_input_backend.h"
#include "x11_test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <thread>

// Last: Xlibint.h, for the per-connection error hook, defines min and max as macros.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#undef min
#undef max

using namespace quillon;
using namespace quillon::testing;

namespace {

// The errors of the stalled owner (its late write may name a window that is gone) are its own
// business; they must not reach the process's handler, whose default ends the test.
Bool ignore_error(Display*, XErrorEvent*, xError*) {
    return False;
}

// Owns the clipboard and answers the first request with the start of an incremental transfer,
// which it then never continues. It answers the second request with `fresh`, at once or
// incrementally, and as it does, the stalled transfer writes its chunk `stale` where the first
// request asked for the data.
class StalledIncrOwner {
public:
    StalledIncrOwner(bool incremental, std::string stale, std::string fresh)
        : m_incremental(incremental)
        , m_stale(std::move(stale))
        , m_fresh(std::move(fresh)) {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return;
        for (int code = 0; code < 256; ++code)
            XESetWireToError(m_display, code, ignore_error);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~StalledIncrOwner() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    StalledIncrOwner(const StalledIncrOwner&) = delete;
    StalledIncrOwner& operator=(const StalledIncrOwner&) = delete;

    bool owns() const { return m_display != nullptr; }
    // Whether the second request came and was answered in full.
    bool answered() const { return m_answered; }

private:
    enum class Step { FirstRequest, SecondRequest, FirstChunk, LastChunk, Done };

    void serve() {
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest)
                    on_request(event.xselectionrequest);
                else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    on_delete(event.xproperty);
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    void on_request(const XSelectionRequestEvent& request) {
        Atom property = request.property == None ? request.target : request.property;
        if (m_step == Step::FirstRequest) {
            m_stale_window = request.requestor;
            m_stale_property = property;
            announce_incr(request.requestor, property);
            m_step = Step::SecondRequest;
        } else if (m_step == Step::SecondRequest && m_incremental) {
            m_window_now = request.requestor;
            m_property_now = property;
            announce_incr(request.requestor, property);
            m_step = Step::FirstChunk;
        } else if (m_step == Step::SecondRequest) {
            write(request.requestor, property, m_fresh);
            write_stale();
            m_answered = true;
            m_step = Step::Done;
        } else {
            property = None; // whatever comes later is refused
        }
        notify(request, property);
    }

    void on_delete(const XPropertyEvent& deleted) {
        if (deleted.window != m_window_now || deleted.atom != m_property_now)
            return;
        if (m_step == Step::FirstChunk) {
            write(m_window_now, m_property_now, m_fresh);
            write_stale();
            m_step = Step::LastChunk;
        } else if (m_step == Step::LastChunk) {
            write(m_window_now, m_property_now, "");
            m_answered = true;
            m_step = Step::Done;
        }
    }

    void announce_incr(Window requestor, Atom property) {
        XSelectInput(m_display, requestor, PropertyChangeMask);
        const long size = static_cast<long>(m_fresh.size());
        XChangeProperty(m_display, requestor, property, m_incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
    }

    void write(Window requestor, Atom property, const std::string& text) {
        XChangeProperty(m_display, requestor, property, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    }

    // The late chunk of the stalled transfer, in the server before the reader looks.
    void write_stale() {
        write(m_stale_window, m_stale_property, m_stale);
        XSync(m_display, False);
    }

    void notify(const XSelectionRequestEvent& request, Atom property) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = property;
        reply.xselection.time = request.time;
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    const bool m_incremental;
    const std::string m_stale, m_fresh;
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_incr = 0, m_utf8 = 0;
    Step m_step = Step::FirstRequest;
    Window m_stale_window = 0, m_window_now = 0;
    Atom m_stale_property = 0, m_property_now = 0;
    std::atomic<bool> m_answered = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

TEST(X11StaleTransfer, AReadTakesOnlyTheDataOfItsOwnTransfer) {
    if (!in_desktop_session())
        GTEST_SKIP() << "needs the X server of scripts/test-session";
    auto backend = x11::make_input_backend();
    auto clipboard = backend->open_clipboard();
    ASSERT_TRUE(clipboard) << clipboard.message();

    struct Case {
        const char* name;
        bool incremental;
    };
    for (const Case c : {Case{"answered at once", false}, Case{"answered incrementally", true}}) {
        SCOPED_TRACE(c.name);
        StalledIncrOwner owner(c.incremental, "old chunk", "the text of now");
        ASSERT_TRUE(owner.owns());

        auto stalled = clipboard.value()->get_text();
        ASSERT_TRUE(stalled) << stalled.message();
        EXPECT_EQ(stalled.value(), std::nullopt) << "the stalled transfer gave something";

        auto read = clipboard.value()->get_text();
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(read.value(), std::optional<std::string>("the text of now"));
        EXPECT_TRUE(owner.answered());
    }
}
