#pragma once

// A dictation core on the real desktop of scripts/test-session: the PulseAudio recorder on the
// virtual microphone, the local speech service over TLS on loopback, the X11 clipboard and key
// injector, and a real GTK application with the keyboard focus that receives the paste. Only
// the application handle is a fake, so the records land in a data directory of the rig's own.

#include "core/app.h"
#include "fixtures/fake_app_handle.h"
#include "fixtures/speech_service/speech_service.h"
#include "log/logging.h"
#include "platform/x11_input/x11_test_support.h"
#include "system/hotkey_events.h"
#include "system/hotkey_manager_cell.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace quillon::testing {

// True inside scripts/test-session with its virtual microphone up.
bool in_audio_desktop_session();

// A tone of `tone_seconds` after `silence_seconds` of silence, as a 48 kHz mono WAV made with
// sox. The virtual microphone loses the first few milliseconds of every playback, so the
// silence comes first.
bool make_tone_wav(const std::filesystem::path& path, double silence_seconds, double tone_seconds);

// Plays a WAV into the virtual microphone in the background; the destructor waits for the end.
class VmicPlayer {
public:
    explicit VmicPlayer(const std::filesystem::path& wav);
    ~VmicPlayer();
    VmicPlayer(const VmicPlayer&) = delete;
    VmicPlayer& operator=(const VmicPlayer&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits for paplay to end; true when it played the file to its end.
    bool wait();
    // Ends the playback early (the benchmark's long tone).
    void stop();

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// A recording stream on the virtual microphone that asks for a small latency, held open for as
// long as it lives. Without one, the null sink behind the microphone renders in blocks of up to
// two seconds, and a recording stream that joins it waits that long for its first samples
// (or gets none in a short recording); a real microphone delivers within a fragment.
class VmicKeeper {
public:
    VmicKeeper();
    ~VmicKeeper();
    VmicKeeper(const VmicKeeper&) = delete;
    VmicKeeper& operator=(const VmicKeeper&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits until the sink runs at the small latency (its last long block has passed).
    void wait_settled() const;

private:
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started;
};

// What the recorder reported when it stopped: "Recording stopped: N samples, ..., R Hz".
struct RecordedAudio {
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
    // The same audio at the service's 16 kHz.
    double at_stream_rate() const;
};
std::optional<RecordedAudio> last_recording(const logging::CaptureSink& capture);

// Every "[timing] <phase>: N ms" record of the core, as (phase, N).
std::vector<std::pair<std::string, double>> timing_records(const logging::CaptureSink& capture);

class DictationRig {
public:
    // `transcript` is what the speech service answers; "{samples}" in it becomes the number of
    // 16-bit samples it received for that dictation.
    explicit DictationRig(std::string transcript);
    ~DictationRig();
    DictationRig(const DictationRig&) = delete;
    DictationRig& operator=(const DictationRig&) = delete;

    // Empty when everything is up: the microphone delivering promptly, the core ready, its
    // standby connection open and the paste target focused; otherwise what is missing.
    const std::string& problem() const { return m_problem; }

    // One toggle, as the page's trigger_hotkey gives.
    Result<void> hotkey();
    // Registers `text` with the X11 hot-key service and hands its presses and releases to the
    // core from a listener thread, as the application does; the paste then waits for the hot
    // key's own key too. Another program of the suite may hold the combination for a moment,
    // so this tries for a few seconds.
    Result<void> start_hotkey(const std::string& text);
    // Waits until the dictation has been counted (the last step of a successful one).
    bool wait_counted(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The transcript the core reported ("transcription_result").
    std::optional<std::string> transcript() const;

    QuillonApp& app() { return *m_app; }
    FakeAppHandle& handle() { return *m_handle; }
    SpeechService& speech() { return m_speech; }
    PasteTarget& target() { return *m_target; }
    logging::CaptureSink& capture() { return *m_capture; }
    const std::filesystem::path& data_dir() const { return m_data_dir; }
    const std::filesystem::path& work_dir() const { return m_work_dir; }

private:
    void stop_hotkey();

    std::string m_problem;
    VmicKeeper m_keeper;
    std::shared_ptr<logging::CaptureSink> m_capture;
    std::filesystem::path m_work_dir;
    std::filesystem::path m_data_dir;
    std::shared_ptr<FakeAppHandle> m_handle;
    SpeechService m_speech;
    std::shared_ptr<QuillonApp> m_app;
    std::unique_ptr<PasteTarget> m_target;
    // The QuillonApp mutex: the listener and the test's own calls take turns.
    std::mutex m_app_mutex;
    std::shared_ptr<hotkey::HotkeyEventQueue> m_hotkey_events;
    std::shared_ptr<HotkeyManagerCell> m_hotkey_cell;
    std::thread m_listener;
};

} // namespace quillon::testing
