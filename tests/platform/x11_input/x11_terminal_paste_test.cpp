// Pastes into real terminal emulators under a real window manager (run by desktop-session): each
// terminal runs tty_recorder, which records what the terminal writes to its tty as a shell would
// read it. A terminal takes the transcript once and whole, inside its bracketed-paste markers,
// with no Ctrl+V (0x16) and no line end that would run a command; the user's CLIPBOARD and
// PRIMARY come back. With the default hot key grabbed, the user's own Ctrl+Shift+V still pastes.

#include "config/settings.h"
#include "platform/linux/x11_hotkey/x11_hotkey_service.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/hotkey_manager.h"
#include "x11_paste_fixture.h"
#include "x11_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillon;
using namespace quillon::testing;
using namespace std::chrono_literals;

namespace {

const std::string kOpen = "\033[200~";
const std::string kClose = "\033[201~";

std::shared_ptr<InputBackend> paste_backend() {
    static auto instance = x11::make_input_backend();
    return instance;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The WM_CLASS class of the window with the keyboard focus or the nearest ancestor that has
// one, as the test sees it; empty when there is none.
std::string focused_class() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    std::string found;
    while (window != None && window != PointerRoot && window != DefaultRootWindow(display)) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            found = hint.res_class ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
            break;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        XFree(children);
        window = parent;
    }
    XCloseDisplay(display);
    return found;
}

// Bytes that show what went wrong: control characters by their escapes.
std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b)
            out += "\\e";
        else if (c < 0x20 || c == 0x7f)
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        else
            out += static_cast<char>(c);
    }
    return out;
}

// One terminal running tty_recorder, focused by the window manager.
class RecordedTerminal {
public:
    struct Kind {
        const char* name;
        const char* wm_class; // what the window manager's focus shows
        std::function<std::vector<std::string>(const std::string& recorder_args)> argv;
    };

    RecordedTerminal(const Kind& kind, const std::filesystem::path& dir)
        : m_record(dir / (std::string(kind.name) + ".bytes")) {
        std::filesystem::remove(m_record);
        std::filesystem::remove(ready_file());
        m_program = std::make_unique<BackgroundProgram>(kind.argv(m_record.string()));
        m_ready = eventually([&] { return std::filesystem::exists(ready_file()); }, 20s) &&
                  eventually([&] { return focused_class() == kind.wm_class; }, 10s);
    }

    bool ready() const { return m_ready; }
    std::string bytes() const { return read_file(m_record); }
    // What the terminal has sent once a bracketed paste has ended, or after a few seconds.
    std::string pasted() const {
        eventually([&] { return bytes().find(kClose) != std::string::npos; }, 3s);
        std::this_thread::sleep_for(100ms); // anything that would follow the paste
        return bytes();
    }

private:
    std::filesystem::path ready_file() const { return m_record.string() + ".ready"; }

    std::filesystem::path m_record;
    std::unique_ptr<BackgroundProgram> m_program;
    bool m_ready = false;
};

class X11TerminalPasteTest : public X11PasteFixture {
protected:
    X11TerminalPasteTest()
        : X11PasteFixture(paste_backend()) {}

    void SetUp() override {
        X11PasteFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NE(std::getenv("QUILLON_TEST_WM"), nullptr)
            << "runs under tests/fixtures/desktop/desktop-session";
        m_dir = std::filesystem::temp_directory_path() /
                ("quillon-terminal-paste-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "config");
        // The terminals read no configuration of the user running the tests.
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        setenv("KITTY_CONFIG_DIRECTORY", (m_dir / "config").c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override {
        m_gnome_server.reset();
        std::filesystem::remove_all(m_dir);
        X11PasteFixture::TearDown();
    }

    // gnome-terminal's windows belong to its D-Bus server; one of our own, on this display.
    std::vector<std::string> gnome_terminal(const std::string& record) {
        const std::string id = "org.quillon.test.Terminal" + std::to_string(getpid());
        if (!m_gnome_server) {
            m_gnome_server = std::make_unique<BackgroundProgram>(
                std::vector<std::string>{"/usr/libexec/gnome-terminal-server", "--app-id", id});
            std::this_thread::sleep_for(1s);
        }
        return {"gnome-terminal", "--app-id", id, "--wait", "--", QUILLON_TTY_RECORDER, record};
    }

    std::vector<RecordedTerminal::Kind> terminals() {
        const std::string recorder = QUILLON_TTY_RECORDER;
        return {
            {"gnome-terminal", "Gnome-terminal",
             [this](const std::string& r) { return gnome_terminal(r); }},
            {"konsole", "konsole",
             [=](const std::string& r) {
                 return std::vector<std::string>{"konsole", "--nofork", "-e", recorder, r};
             }},
            {"xterm", "XTerm",
             [=](const std::string& r) {
                 return std::vector<std::string>{"xterm", "-u8", "-e", recorder, r};
             }},
            {"kitty", "kitty",
             [=](const std::string& r) {
                 return std::vector<std::string>{"kitty", recorder, r};
             }},
        };
    }

    std::filesystem::path m_dir;
    std::unique_ptr<BackgroundProgram> m_gnome_server;
};

// The transcript goes in once, whole and non-ASCII intact, between the bracketed-paste markers:
// no ^V before it, no line end after it. The user's clipboard and PRIMARY selection come back.
TEST_F(X11TerminalPasteTest, EachTerminalGetsTheTranscriptOnceAndTheSelectionsComeBack) {
    const std::string transcript = "dictated grüße, 你好 — no newline";
    int round = 0;
    for (const auto& kind : terminals()) {
        SCOPED_TRACE(kind.name);
        RecordedTerminal terminal(kind, m_dir);
        ASSERT_TRUE(terminal.ready())
            << kind.name << " did not come up focused (scripts/setup-deps installs it)";
        const std::string clipboard = "earlier clipboard " + std::to_string(++round);
        const std::string primary = "earlier selection " + std::to_string(round);
        xclip_write(clipboard);
        xclip_write(primary, "UTF8_STRING", "primary");

        capture->clear();
        auto typed = simulator.type_text(transcript);
        ASSERT_TRUE(typed) << typed.message();
        const std::string got = terminal.pasted();
        EXPECT_EQ(visible(got), visible(kOpen + transcript + kClose));
        EXPECT_EQ(xclip_read(), clipboard);
        EXPECT_EQ(xclip_read("UTF8_STRING", "primary"), primary);
        // The terminal's read of the text ended the wait, not the bound.
        const auto messages = capture->messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find(": pasting with Shift+Insert") != std::string::npos;
        }));
        EXPECT_FALSE(capture->contains("The focused window did not take the text within 3 s"));
    }
}

// Nobody owned PRIMARY before the paste: nobody owns it afterwards either.
TEST_F(X11TerminalPasteTest, APrimarySelectionThatHadNoOwnerIsLeftWithout) {
    RecordedTerminal terminal(terminals()[2], m_dir); // xterm
    ASSERT_TRUE(terminal.ready());
    xclip_write("the clipboard before");
    clear_selection("PRIMARY");

    auto typed = simulator.type_text("into xterm");
    ASSERT_TRUE(typed) << typed.message();
    EXPECT_EQ(visible(terminal.pasted()), visible(kOpen + "into xterm" + kClose));
    EXPECT_EQ(xclip_read(), "the clipboard before");
    EXPECT_FALSE(selection_has_owner("PRIMARY"));
}

// The default hot key is grabbed as while the program runs; the user's Ctrl+Shift+V, the
// terminals' paste, still reaches the terminal.
TEST_F(X11TerminalPasteTest, CtrlShiftVPastesWhileTheDefaultHotKeyIsGrabbed) {
    auto manager = HotkeyManager::create(*x11::x11_hotkey_service());
    ASSERT_TRUE(manager) << manager.message();
    auto registered = manager.value().register_str(settings::default_hotkey);
    ASSERT_TRUE(registered) << registered.message();

    RecordedTerminal terminal(terminals()[0], m_dir); // gnome-terminal
    ASSERT_TRUE(terminal.ready());
    xclip_write("copied by the user");
    HeldKeys keys;
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(keys.down("Control_L"));
    ASSERT_TRUE(keys.down("Shift_L"));
    ASSERT_TRUE(keys.down("v"));
    keys.release_all();
    EXPECT_EQ(visible(terminal.pasted()), visible(kOpen + "copied by the user" + kClose));
}

} // namespace
