/*
 * Times, for each of several real X applications, how long the product's own paste path keeps the
 * earlier clipboard text away: from the latest injected key going up to the earlier text being set
 * back. When QUILLON_TEST_WM is unset, run_apps first re-runs the whole program under openbox on a
 * display of its own. Otherwise it wraps the real X11 input backend in TimedBackend, whose
 * clipboard and injector wrappers all write into one shared PasteTimes record. Each round puts an
 * earlier text on the clipboard with xclip, resets the record with start(), types a dictation
 * through InputSimulator and reads the gap back, giving one row per application.
 */
#include "paste_restore.h"

#include "figures.h"
#include "log/logging.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/input.h"
#include "x11_app_support.h"
#include "x11_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillon::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::activate_window;

// When the keystroke ended and when the earlier text went back, as the product's own paste
// code does them: the backend is the real one, its clipboard and injector watched on the way.
struct PasteTimes {
    // Guards the three fields below, which the clipboard and injector wrappers write and
    // keystroke_to_restore reads.
    std::mutex mutex;
    // Stamped on every key release, so it holds the time of the latest key going up.
    std::optional<Clock::time_point> keystroke;
    std::optional<Clock::time_point> restored;
    // Counts set_text calls since start(); only the second one stamps restored, and a third or
    // later leaves it as it was.
    int texts_set = 0;
};

// Passes every call through to the real clipboard and only watches set_text.
class TimedClipboard : public Clipboard {
public:
    TimedClipboard(std::unique_ptr<Clipboard> inner, std::shared_ptr<PasteTimes> times)
        : m_inner(std::move(inner))
        , m_times(std::move(times)) {}
    Result<std::optional<std::string>> get_text() override { return m_inner->get_text(); }
    Result<void> set_text(std::string_view text) override {
        // The stamp is taken after the inner call returns, so restored includes the time the real
        // clipboard took to accept the text.
        auto done = m_inner->set_text(text);
        std::lock_guard lock(m_times->mutex);
        if (++m_times->texts_set == 2) // the transcript, then the earlier text
            m_times->restored = Clock::now();
        return done;
    }
    Result<void> clear() override { return m_inner->clear(); }
    Result<void> expect_paste() override { return m_inner->expect_paste(); }
    PasteWait wait_for_paste(std::chrono::milliseconds limit) override {
        return m_inner->wait_for_paste(limit);
    }
    std::string new_owner() override { return m_inner->new_owner(); }
    Result<std::optional<std::string>> get_primary_text() override {
        return m_inner->get_primary_text();
    }
    Result<void> share_with_primary(std::string_view text) override {
        return m_inner->share_with_primary(text);
    }
    Result<void> restore_primary(const std::optional<std::string>& text) override {
        return m_inner->restore_primary(text);
    }

private:
    std::unique_ptr<Clipboard> m_inner;
    std::shared_ptr<PasteTimes> m_times;
};

// Passes every call through to the real injector; press and click leave the record alone.
class TimedInjector : public KeyInjector {
public:
    TimedInjector(std::unique_ptr<KeyInjector> inner, std::shared_ptr<PasteTimes> times)
        : m_inner(std::move(inner))
        , m_times(std::move(times)) {}
    Result<void> press(const Key& key) override { return m_inner->press(key); }
    Result<void> click(const Key& key) override { return m_inner->click(key); }
    Result<void> release(const Key& key) override {
        // The stamp follows the inner release, so it marks when that key had really gone up.
        auto done = m_inner->release(key);
        std::lock_guard lock(m_times->mutex);
        m_times->keystroke = Clock::now();
        return done;
    }

private:
    std::unique_ptr<KeyInjector> m_inner;
    std::shared_ptr<PasteTimes> m_times;
};

class TimedBackend : public InputBackend {
public:
    explicit TimedBackend(std::shared_ptr<InputBackend> inner)
        : m_inner(std::move(inner)) {}
    // Gives a fresh record for the next paste. Only clipboards and injectors opened after this
    // call share it, because open_clipboard and create_injector hand over whichever record is
    // current at that moment.
    void start() { m_times = std::make_shared<PasteTimes>(); }
    // Gives nothing until both a release and the second clipboard set have been seen. For example,
    // a release stamped at 10.0 ms and the restore at 160.0 ms give 150.0.
    std::optional<double> keystroke_to_restore() const {
        std::lock_guard lock(m_times->mutex);
        if (!m_times->keystroke || !m_times->restored)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*m_times->restored - *m_times->keystroke)
            .count();
    }

    Result<std::unique_ptr<Clipboard>> open_clipboard() override {
        // The real clipboard is wrapped together with the record current at this call.
        auto inner = QTRY(m_inner->open_clipboard());
        return std::unique_ptr<Clipboard>(new TimedClipboard(std::move(inner), m_times));
    }
    Result<std::unique_ptr<KeyInjector>> create_injector() override {
        auto inner = QTRY(m_inner->create_injector());
        return std::unique_ptr<KeyInjector>(new TimedInjector(std::move(inner), m_times));
    }
    Result<PasteShortcut> paste_shortcut() override { return m_inner->paste_shortcut(); }
    Result<std::vector<std::string>>
    held_keys_changing_paste(const PasteShortcut& shortcut) override {
        return m_inner->held_keys_changing_paste(shortcut);
    }

private:
    std::shared_ptr<InputBackend> m_inner;
    std::shared_ptr<PasteTimes> m_times = std::make_shared<PasteTimes>();
};

// One application under test: its name for the row, and how to get a window to paste into.
struct App {
    std::string name;
    // Gives the focused window to paste into, fresh for each paste where the application
    // needs it; nothing when it did not come up.
    std::function<std::optional<unsigned long>(int round)> window;
};

// Re-runs this same executable inside the desktop-session fixture with openbox, with
// QUILLON_BENCH_PATH forced to apps, and returns the child's exit status. It returns 1 when the
// executable's path cannot be read or the child did not exit normally.
int on_own_display() {
    char self[4096];
    // One byte is kept back for the terminator, which readlink does not write.
    const auto length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QUILLON_BENCH_PATH", "apps", 1);
        const std::string session = QUILLON_SOURCE_DIR "/tests/fixtures/desktop/desktop-session";
        execl(session.c_str(), session.c_str(), "--wm", "openbox", "--", self,
              static_cast<char*>(nullptr));
        // Reached only when execl fails; the parent then reports 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int run_apps(int pastes) {
    // Without QUILLON_TEST_WM the pastes run in the re-run child, and this process only passes on
    // its status.
    if (!std::getenv("QUILLON_TEST_WM"))
        return on_own_display();
    auto backend = std::make_shared<TimedBackend>(x11::make_input_backend());
    const InputSimulator simulator(backend);
    // Only warnings and worse from the product's paste code, so the rows stay readable.
    logging::set_level(logging::Level::Warn);

    std::unique_ptr<testing::PasteTarget> entry;
    testing::Chromium chromium;
    std::unique_ptr<testing::Writer> writer;
    const std::vector<App> apps = {
        {"GTK entry",
         [&](int) -> std::optional<unsigned long> {
             // The entry is made on the first round and reused afterwards, cleared each time.
             if (!entry)
                 entry =
                     std::make_unique<testing::PasteTarget>(testing::PasteTarget::Widget::Entry);
             if (!entry->started())
                 return std::nullopt;
             entry->clear();
             return entry->window();
         }},
        {"Chromium, idle",
         [&](int round) { return chromium.open("idle-" + std::to_string(round), ""); }},
        {"Chromium, busy 0.4 s",
         [&](int round) {
             // Each round opens a page of its own, named by the round.
             return chromium.open("busy-" + std::to_string(round), "stall=keydown&ms=400");
         }},
        {"LibreOffice Writer",
         [&](int) -> std::optional<unsigned long> {
             if (!writer)
                 writer = std::make_unique<testing::Writer>();
             // Writer is started once. It is cleared only when its window is there, and a missing
             // window ends this application's rounds.
             if (writer->window())
                 writer->clear();
             return writer->window();
         }},
    };

    std::printf("Pastes through the X11 input backend, %d per application, on a display of "
                "their own with openbox:\n",
                pastes);
    int status = 0;
    for (const auto& app : apps) {
        std::vector<double> restore;
        for (int round = 0; round < pastes; ++round) {
            const auto window = app.window(round);
            // A failure ends only this application's rounds. The other applications still run, and
            // this row shows whatever rounds finished.
            if (!window || !activate_window(*window)) {
                std::fprintf(stderr, "latency_bench: %s did not come up\n", app.name.c_str());
                status = 1;
                break;
            }
            testing::xclip_write("earlier " + std::to_string(round));
            // Reset just before the paste, so the counts and stamps belong to this round alone.
            backend->start();
            if (auto typed = simulator.type_text("a dictation, round " + std::to_string(round));
                !typed) {
                std::fprintf(stderr, "latency_bench: %s: %s\n", app.name.c_str(),
                             typed.message().c_str());
                status = 1;
                break;
            }
            // A round that saw no restore adds nothing, so a row can cover fewer rounds than were
            // run.
            if (auto took = backend->keystroke_to_restore())
                restore.push_back(*took);
        }
        print_row("keystroke -> restore, " + app.name, restore);
    }
    return status;
}

} // namespace quillon::bench
