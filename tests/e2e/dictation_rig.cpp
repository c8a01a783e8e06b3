/*
 * Sets up and tears down a full dictation core on the test desktop for end-to-end tests, and reads
 * its results back from captured log records and app-handle events. Helper processes such as sox,
 * paplay and parec are forked with their output sent to /dev/null and reaped with waitpid.
 * DictationRig builds its parts in a fixed order: microphone keeper, log capture, work directory,
 * fake handle, speech service, core, paste target. Each step that fails leaves a reason in
 * m_problem and ends the constructor early. An optional X11 hot key feeds a listener thread that
 * shares m_app_mutex with the test's own calls. Its manager cell is published process-wide so the
 * one input backend can ask which keycodes the paste must wait for.
 */
#include "e2e/dictation_rig.h"

#include "platform/linux/x11_hotkey/registered_keycodes.h"
#include "platform/linux/x11_hotkey/x11_hotkey_service.h"
#include "platform/linux/x11_input/x11_input_backend.h"
#include "system/hotkey_listener.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillon::testing {
namespace {

// The hot key of the rig that registered one, for the paste to wait for its key.
std::mutex g_hotkey_mutex;
std::shared_ptr<HotkeyManagerCell> g_hotkey_cell;

// The application has one input backend for the whole process, since the clipboard's text
// lives in its selection owner; so does every rig of one program.
std::shared_ptr<InputBackend> input_backend() {
    // The function-local static is built once, even when several threads race to it. The lambda
    // runs later, each time the backend asks for the hot-key keycodes, so it sees whichever rig is
    // registered at that moment.
    static auto instance = x11::make_input_backend([] {
        std::shared_ptr<HotkeyManagerCell> cell;
        {
            std::lock_guard lock(g_hotkey_mutex);
            // The shared_ptr is copied under the lock, so the cell stays alive while its keycodes
            // are read even if stop_hotkey clears the global at the same time.
            cell = g_hotkey_cell;
        }
        // With no rig holding a hot key, the backend is given no keycodes to wait for.
        return cell ? x11::registered_hotkey_keycodes(*cell) : std::vector<unsigned>{};
    });
    return instance;
}

pid_t spawn_quietly(const std::vector<std::string>& argv) {
    // The argument array is built before fork, so the child only calls dup2, execvp and _exit. The
    // pointers borrow from `argv`, which outlives the exec.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    // In the child, stdin, stdout and stderr all point at /dev/null so the tool's chatter stays
    // out of the test output.
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execvp(args[0], args.data());
        // 127 is the usual exit status for a command that could not be run. _exit skips the
        // parent's atexit handlers and stdio flushes in the copied process.
        _exit(127);
    }
    // A failed fork returns -1; every caller treats only a positive pid as started.
    return pid;
}

} // namespace

bool in_audio_desktop_session() {
    return in_desktop_session() && std::getenv("QUILLON_TEST_VMIC_SINK") != nullptr;
}

bool make_tone_wav(const std::filesystem::path& path, double silence_seconds, double tone_seconds) {
    // sox writes a 440 Hz sine at half volume, 48 kHz, mono, 16-bit. The pad puts
    // `silence_seconds` before the tone and nothing after it.
    const pid_t pid =
        spawn_quietly({"sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16", path.string(),
                       "synth", std::to_string(tone_seconds), "sine", "440", "vol", "0.5", "pad",
                       std::to_string(silence_seconds), "0"});
    int status = 0;
    // True only when sox was spawned, reaped and exited with status 0.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

VmicPlayer::VmicPlayer(const std::filesystem::path& wav) {
    const char* sink = std::getenv("QUILLON_TEST_VMIC_SINK");
    // Without the sink variable no process runs, and started() stays false.
    if (sink != nullptr)
        m_pid = spawn_quietly({"paplay", "-d", sink, wav.string()});
}

VmicPlayer::~VmicPlayer() {
    wait();
}

bool VmicPlayer::wait() {
    if (m_pid > 0) {
        waitpid(m_pid, &m_status, 0);
        m_pid = -1;
    }
    // A second call reuses the status stored by the first. If paplay never started, m_status keeps
    // -1, which WIFEXITED does not accept, so this returns false.
    return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

void VmicPlayer::stop() {
    if (m_pid > 0)
        kill(m_pid, SIGTERM);
    wait();
}

VmicKeeper::VmicKeeper()
    : m_started(std::chrono::steady_clock::now()) {
    const char* source = std::getenv("QUILLON_TEST_VMIC_SOURCE");
    if (source != nullptr)
        m_pid = spawn_quietly({"parec", "--latency-msec=10", "--raw", "-d", source});
}

VmicKeeper::~VmicKeeper() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

void VmicKeeper::wait_settled() const {
    // The deadline counts from construction, not from this call, so a slow rig set-up shortens or
    // skips the sleep. 2500 ms lies past the up-to-two-second block the sink may be in when the
    // keeper joins.
    std::this_thread::sleep_until(m_started + std::chrono::milliseconds(2500));
}

double RecordedAudio::at_stream_rate() const {
    // For example, 96000 samples at 48000 Hz become 32000 at 16 kHz. A zero rate gives 0 instead
    // of dividing by zero.
    return rate == 0 ? 0.0
                     : static_cast<double>(samples) * kStreamSampleRate / static_cast<double>(rate);
}

std::optional<RecordedAudio> last_recording(const logging::CaptureSink& capture) {
    static const std::regex record(R"(^Recording stopped: (\d+) samples, .*, (\d+) Hz$)");
    std::optional<RecordedAudio> found;
    for (const auto& message : capture.messages()) {
        std::smatch match;
        // Every match overwrites `found`, so the latest "Recording stopped" record wins; nullopt
        // when there is none.
        if (std::regex_match(message, match, record))
            found = RecordedAudio{std::stoull(match[1]),
                                  static_cast<std::uint32_t>(std::stoul(match[2]))};
    }
    return found;
}

std::vector<std::pair<std::string, double>> timing_records(const logging::CaptureSink& capture) {
    // "[timing] WS handle ready: 12ms after stop", "[timing] Total stop→text: 130ms", ...
    static const std::regex record(R"(^\[timing\] ([^:]+): (\d+)ms.*$)");
    std::vector<std::pair<std::string, double>> out;
    for (const auto& message : capture.messages()) {
        std::smatch match;
        if (std::regex_match(message, match, record))
            out.emplace_back(match[1], std::stod(match[2]));
    }
    return out;
}

DictationRig::DictationRig(std::string transcript) {
    // The keeper is the first member built, so the microphone is already held open before anything
    // else starts.
    if (!m_keeper.started()) {
        m_problem = "parec could not hold the virtual microphone open";
        return;
    }
    m_capture = logging::start_capture();
    logging::set_level(logging::Level::Debug); // the pump's and the session's records are DEBUG

    // The process id and the rig's address make the directory unique across concurrent test
    // processes and across rigs alive together. remove_all clears anything left from an earlier
    // run with the same name.
    m_work_dir = std::filesystem::temp_directory_path() /
                 ("quillon-e2e-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::remove_all(m_work_dir);
    m_data_dir = m_work_dir / "data";
    std::filesystem::create_directories(m_data_dir);
    m_handle = std::make_shared<FakeAppHandle>(m_data_dir);
    m_handle->add_window("recording");

    SpeechService::Options options;
    options.behaviour.transcript = std::move(transcript);
    options.dir = m_work_dir / "service";
    m_speech.start(options);

    m_app = QuillonApp::create();
    m_app->stream_environment =
        std::make_shared<StreamEnvironment>(StreamEnvironment{m_speech.config(), StreamTimings{}});
    // No audio service given: the recorder opens the default source of the sound server.
    if (auto started = m_app->start_background_init(m_handle, std::nullopt,
                                                    CorePlatform{nullptr, input_backend()});
        !started) {
        m_problem = "background init: " + started.message();
        return;
    }
    // The error events' payloads are appended so the test report shows why the core did not come
    // up.
    if (!m_handle->wait_for("ready")) {
        m_problem = "the core did not become ready";
        for (const auto& e : m_handle->events())
            if (e.name == "error")
                m_problem += ": " + e.payload.dump();
        return;
    }
    if (!m_handle->wait_for("ws_status", "connected")) {
        m_problem = "no standby connection to the local speech service";
        return;
    }

    m_target = std::make_unique<PasteTarget>();
    if (!m_target->started()) {
        m_problem = "the paste target did not start";
        return;
    }
    if (!m_target->focus()) {
        m_problem = "the paste target could not be focused";
        return;
    }
    // This comes last so the time spent starting the core and the target counts toward the
    // settling delay.
    m_keeper.wait_settled();
}

DictationRig::~DictationRig() {
    // The listener thread is joined first so nothing calls into m_app while the rest is torn down.
    // This destructor also runs after an early return from the constructor, so each step tolerates
    // parts that never started.
    stop_hotkey();
    m_target.reset();
    m_speech.stop();
    if (m_capture)
        logging::stop_capture(m_capture);
    logging::set_level(logging::Level::Info);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_work_dir, ignored);
}

Result<void> DictationRig::hotkey() {
    // Holding the lock means a test's toggle never runs at the same time as a press or release
    // from the listener.
    std::lock_guard lock(m_app_mutex);
    return m_app->handle_hotkey(m_handle, HotkeyAction::Toggle);
}

Result<void> DictationRig::start_hotkey(const std::string& text) {
    m_hotkey_events = std::make_shared<hotkey::HotkeyEventQueue>();
    auto service = x11::make_x11_hotkey_service(m_hotkey_events);
    auto manager = QTRY(HotkeyManager::create(*service));
    Result<void> registered = fail("not tried");
    // `registered` starts as a failure so the loop runs at least once. It makes at most 25
    // attempts with 200 ms between them, waiting 4.8 s in all.
    for (int attempt = 0; attempt < 25 && !registered; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        registered = manager.register_str(text);
    }
    QTRY(std::move(registered));
    m_hotkey_cell = std::make_shared<HotkeyManagerCell>();
    (void)m_hotkey_cell->set(std::move(manager));
    {
        // The cell is published only after the manager is stored in it, so the input backend never
        // reads an empty cell.
        std::lock_guard lock(g_hotkey_mutex);
        g_hotkey_cell = m_hotkey_cell;
    }
    // As the application's start-up builds it: the key's state decides between press and
    // release.
    HotkeyHandler handler = [this](const AppHandlePtr& app, hotkey::KeyState state) {
        std::lock_guard lock(m_app_mutex);
        return m_app->handle_hotkey(
            app, state == hotkey::KeyState::Pressed ? HotkeyAction::Press : HotkeyAction::Release);
    };
    m_listener = std::thread([this, handler = std::move(handler)] {
        // The thread reads m_hotkey_events, m_hotkey_cell and m_handle through `this`, which is
        // why stop_hotkey joins it before releasing them.
        run_hotkey_listener(*m_hotkey_events, *m_hotkey_cell, m_handle, handler);
    });
    return ok();
}

void DictationRig::stop_hotkey() {
    if (m_listener.joinable()) {
        // Disconnecting the queue is what lets run_hotkey_listener return, so it must come before
        // the join.
        m_hotkey_events->disconnect();
        m_listener.join();
    }
    {
        std::lock_guard lock(g_hotkey_mutex);
        // The global is cleared only if it still points at this rig's cell, so a newer rig's
        // registration is left in place.
        if (g_hotkey_cell == m_hotkey_cell)
            g_hotkey_cell.reset();
    }
    m_hotkey_cell.reset(); // its manager lets go of the grab
}

bool DictationRig::wait_counted(std::chrono::milliseconds timeout) {
    return m_handle->wait_for("history_updated", std::nullopt, timeout);
}

std::optional<std::string> DictationRig::transcript() const {
    std::optional<std::string> out;
    // The latest transcription_result wins; nullopt if the core never reported one.
    for (const auto& e : m_handle->events())
        if (e.name == "transcription_result")
            out = e.payload.get<std::string>();
    return out;
}

} // namespace quillon::testing
