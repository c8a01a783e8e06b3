// The recorder on the real sound server of the test session. Tests that play or pull sources
// away make null sinks of their own (unique names), so that they never disturb the session's
// virtual microphone or other test programs running at the same time.

#include "audio/input_devices.h"
#include "audio/recorder.h"
#include "log/logging.h"
#include "platform/linux/pulse/pulse_audio_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe))
            out += chunk;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Waits for `done` to hold; false after the deadline. Only to keep a broken server from
// hanging the test, never to measure anything.
bool eventually(const std::function<bool()>& done, std::chrono::seconds deadline = 15s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A null sink of this test program; its monitor is an input device named "Monitor of <desc>".
// On the session's server unless the address of another one is given.
class NullSink {
public:
    explicit NullSink(const std::string& tag, int channels = 2, std::uint32_t rate = kRate,
                      const std::string& server = {})
        : m_pactl(server.empty() ? "pactl" : "pactl -s " + server)
        , m_server(server) {
        static int counter = 0;
        const std::string unique = std::to_string(getpid()) + "_" + std::to_string(++counter);
        m_sink = "quillon_audio_test_" + unique;
        m_description = "QuillonAudioTest" + tag;
        m_module = run(m_pactl + " load-module module-null-sink sink_name=" + m_sink +
                       " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                       " sink_properties=device.description=" + m_description);
    }
    ~NullSink() { unload(); }

    bool loaded() const {
        return !m_module.empty() && m_module.find_first_not_of("0123456789") == std::string::npos;
    }
    void unload() {
        if (loaded())
            run(m_pactl + " unload-module " + m_module);
        m_module.clear();
    }
    const std::string& sink() const { return m_sink; }
    std::string monitor() const { return m_sink + ".monitor"; }
    std::string device_name() const { return "Monitor of " + m_description; }
    // The server's default source becomes this sink's monitor, as when a headset is plugged in.
    bool make_monitor_the_default() const {
        return std::system((m_pactl + " set-default-source " + monitor()).c_str()) == 0;
    }
    // Plays `wav` into the sink; returns once the server has played it.
    void play(const std::string& wav) const {
        const std::string cmd =
            "paplay" + (m_server.empty() ? "" : " -s " + m_server) + " -d " + m_sink + " " + wav;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

private:
    std::string m_pactl, m_server, m_sink, m_description, m_module;
};

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION") || !std::getenv("QUILLON_TEST_VMIC_SINK"))
            GTEST_SKIP() << "needs the PulseAudio of scripts/test-session";
        m_capture = logging::start_capture();
        char dir_template[] = "/tmp/quillon-pulse-test.XXXXXX";
        m_dir = mkdtemp(dir_template);
    }
    void TearDown() override {
        if (m_capture)
            logging::stop_capture(m_capture);
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // A stereo sine tone made with sox at the sinks' rate, with `pad` seconds of silence before
    // and after it. A null sink's monitor delivers nothing while the sink idles and loses the
    // first block when playback wakes it; the lead-in lets that block be silence.
    fs::path make_tone(double seconds, double pad) {
        auto path = m_dir / ("tone" + std::to_string(seconds) + "-" + std::to_string(pad) + ".wav");
        std::string cmd = "sox -q -n -r " + std::to_string(kRate) + " -c 2 -b 16 " + path.string() +
                          " synth " + std::to_string(seconds) + " sine 440 vol 0.5 pad " +
                          std::to_string(pad) + " " + std::to_string(pad);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    // Silence of the same length and layout as a tone.
    fs::path make_silence(double seconds) {
        auto path = m_dir / ("silence" + std::to_string(seconds) + ".wav");
        std::string cmd = "sox -q -n -r " + std::to_string(kRate) + " -c 2 -b 16 " + path.string() +
                          " trim 0 " + std::to_string(seconds);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }
    static void play(const NullSink& sink, const fs::path& wav) { sink.play(wav.string()); }

    AudioRecorder open(const std::optional<std::string>& name) {
        auto recorder = AudioRecorder::new_with_device(service, name);
        if (!recorder) {
            ADD_FAILURE() << "cannot open " << name.value_or("the default device") << ": "
                          << recorder.message();
            std::abort();
        }
        return std::move(recorder).value();
    }

    static std::size_t buffered(const AudioRecorder& recorder) {
        std::lock_guard lock(recorder.sample_buffer()->mutex);
        return recorder.sample_buffer()->samples.size();
    }
    static float level_of(const AudioRecorder& recorder) {
        std::lock_guard lock(recorder.level()->mutex);
        return recorder.level()->value;
    }
    bool logged_prefix(logging::Level level, const std::string& prefix) const {
        auto records = m_capture->records();
        return std::any_of(records.begin(), records.end(), [&](const auto& r) {
            return r.level == level && r.message.rfind(prefix, 0) == 0;
        });
    }

    audio::AudioServicePtr service = std::make_shared<pulse::PulseAudioService>();
    std::shared_ptr<logging::CaptureSink> m_capture;
    fs::path m_dir;
};

TEST_F(PulseCaptureTest, ListsSourcesByTheirDescriptionsMonitorsIncluded) {
    NullSink first("Twin", 1), second("Twin", 2);
    ASSERT_TRUE(first.loaded() && second.loaded());
    EXPECT_EQ(service->default_host()->name(), "PulseAudio");

    auto names = audio::list_input_device_names(*service);
    ASSERT_TRUE(names) << names.message();
    const std::string vmic = std::getenv("QUILLON_TEST_VMIC_NAME");
    EXPECT_EQ(std::count(names->begin(), names->end(), vmic), 1) << vmic;
    EXPECT_EQ(std::count(names->begin(), names->end(), first.device_name()), 2);

    // Two sources of one name: the first in the server's order (the older one) is opened.
    auto twin = open(first.device_name());
    EXPECT_EQ(twin.channels(), 1u);
    EXPECT_EQ(twin.sample_rate(), kRate);
}

TEST_F(PulseCaptureTest, OpensTheDefaultSourceAndRefusesNearMisses) {
    const std::string vmic = std::getenv("QUILLON_TEST_VMIC_NAME");
    auto recorder = open(std::nullopt);
    EXPECT_TRUE(m_capture->contains("Audio host: PulseAudio"));
    EXPECT_TRUE(m_capture->contains("Input device: " + vmic));
    EXPECT_GT(recorder.sample_rate(), 0u);

    std::string lower = vmic;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const std::string& near : {lower, " " + vmic, vmic + " "}) {
        auto failed = AudioRecorder::new_with_device(service, near);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.message(), "Device '" + near + "' not found");
    }
}

TEST_F(PulseCaptureTest, CapturesAPlayedToneWithTheSamplesOfItsDuration) {
    NullSink mic("Tone");
    ASSERT_TRUE(mic.loaded());
    const double seconds = 1.0, pad = 0.5;
    auto tone = make_tone(seconds, pad);

    auto recorder = open(mic.device_name());
    ASSERT_EQ(recorder.channels(), 2u);
    ASSERT_EQ(recorder.sample_rate(), kRate);
    ASSERT_TRUE(recorder.start_recording());
    EXPECT_TRUE(m_capture->contains("Sample format: F32"));
    play(mic, tone);
    // paplay returns once the server has played the file; let the tail reach the recorder.
    const std::size_t after_play = buffered(recorder);
    ASSERT_TRUE(eventually([&] { return buffered(recorder) > after_play + kRate / 4; }));
    auto samples = recorder.stop_recording();
    ASSERT_TRUE(samples);

    const auto& s = samples.value();
    auto loud = [](float x) { return std::fabs(x) > 0.05f; };
    auto first = std::find_if(s.begin(), s.end(), loud);
    ASSERT_NE(first, s.end()) << "the tone was not captured";
    auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
    const auto span = static_cast<long>(last - first);
    const long expected = static_cast<long>(seconds * kRate);
    // Nothing lost or added inside the tone: within one 20 ms buffer.
    EXPECT_NEAR(span, expected, kRate / 50);
    EXPECT_GE(static_cast<long>(s.size()), expected + static_cast<long>(pad * kRate));
    const float peak = *std::max_element(first, last);
    EXPECT_NEAR(peak, 0.5f, 0.05f) << "both channels carry the tone; their mean keeps its height";
}

TEST_F(PulseCaptureTest, LevelRisesWithSoundAndFallsToZeroOnStop) {
    NullSink mic("Level");
    ASSERT_TRUE(mic.loaded());
    auto tone = make_tone(1.0, 0.2);
    auto recorder = open(mic.device_name());
    ASSERT_TRUE(recorder.start_monitoring());
    std::thread player([&] { play(mic, tone); });
    bool rose = eventually([&] { return level_of(recorder) > 0.1f; });
    recorder.stop_monitoring();
    player.join();
    EXPECT_TRUE(rose) << "the level stayed at " << level_of(recorder);
    EXPECT_EQ(level_of(recorder), 0.0f);
    EXPECT_TRUE(m_capture->contains("Mic monitoring stopped"));
}

TEST_F(PulseCaptureTest, ASourceThatGoesAwayEndsInAStreamErrorAndKeepsTheSamples) {
    NullSink mic("Gone");
    ASSERT_TRUE(mic.loaded());
    auto recorder = open(mic.device_name());
    ASSERT_TRUE(recorder.start_recording());
    ASSERT_TRUE(recorder.start_monitoring());
    // Played to its end before the sink goes: a stream still playing would be moved to the
    // session's virtual microphone and disturb the other tests.
    play(mic, make_tone(0.5, 0.1));
    bool flowing = eventually([&] { return buffered(recorder) > kRate / 10; });
    mic.unload();
    ASSERT_TRUE(flowing) << "no audio arrived";

    ASSERT_TRUE(
        eventually([&] { return logged_prefix(logging::Level::Error, "Audio stream error: "); }));
    EXPECT_TRUE(
        eventually([&] { return logged_prefix(logging::Level::Error, "Monitor stream error: "); }));
    EXPECT_TRUE(recorder.is_recording());

    const std::size_t arrived = buffered(recorder);
    auto samples = recorder.stop_recording();
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), arrived);
    EXPECT_GT(samples->size(), kRate / 10);
    recorder.stop_monitoring();

    // The device is gone for good: the next start says so instead of recording silence.
    auto again = recorder.start_recording();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.message(),
              "The audio device '" + mic.device_name() + "' is no longer available");
}

// Points the client library at another server for one scope.
class ScopedPulseServer {
public:
    explicit ScopedPulseServer(const std::string& address) {
        if (const char* saved = std::getenv("PULSE_SERVER"))
            m_saved = saved;
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ScopedPulseServer() {
        if (m_saved)
            setenv("PULSE_SERVER", m_saved->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> m_saved;
};

// These run everywhere: a sound server that is missing or hangs is what some users meet.
TEST(PulseWithoutServer, GivesTheRecordersOwnMessages) {
    ScopedPulseServer nowhere("unix:/nonexistent/quillon-no-server");
    auto service = std::make_shared<pulse::PulseAudioService>();
    auto listed = audio::list_input_device_names(*service);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.message(), "Failed to enumerate input devices");
    auto by_name = AudioRecorder::new_with_device(service, std::string("Mic"));
    ASSERT_FALSE(by_name);
    EXPECT_EQ(by_name.message(), "Failed to enumerate input devices");
    auto by_default = AudioRecorder::new_with_device(service, std::nullopt);
    ASSERT_FALSE(by_default);
    EXPECT_EQ(by_default.message(), "No default input device found");
}

TEST(PulseWithoutServer, AServerThatNeverAnswersDoesNotHangTheCaller) {
    // A socket that accepts connections into its backlog and never says a word.
    char dir_template[] = "/tmp/quillon-mute-server.XXXXXX";
    const fs::path dir = mkdtemp(dir_template);
    const fs::path path = dir / "native";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);

    {
        ScopedPulseServer mute("unix:" + path.string());
        auto service = std::make_shared<pulse::PulseAudioService>();
        auto listed = audio::list_input_device_names(*service);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.message(), "Failed to enumerate input devices");
    }
    close(fd);
    fs::remove_all(dir);
}

// A sound server of this test alone, with a sine-wave source that always delivers, so that it
// can be stopped under a running recording. Kept off the session bus, where the session's own
// server already holds the name a second one would claim.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        char dir_template[] = "/tmp/quillon-private-pulse.XXXXXX";
        m_dir = mkdtemp(dir_template);
        m_address = "unix:" + m_dir.string() + "/native";
        start();
    }
    ~PrivateSoundServer() {
        stop();
        fs::remove_all(m_dir);
    }
    bool up() const { return m_up; }
    const std::string& address() const { return m_address; }
    // Starts the server (again, after `stop`) on the same socket.
    void start() {
        const std::string d = m_dir.string();
        const std::string cmd =
            "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR=" + d + " HOME=" + d +
            " pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no "
            "--disable-shm=yes --log-target=file:" +
            d + "/log" + " -L 'module-native-protocol-unix auth-anonymous=1 socket=" + d +
            "/native'" +
            " -L 'module-sine-source source_name=sine rate=48000 frequency=440"
            " source_properties=device.description=QuillonSine' >/dev/null 2>&1 & echo $!";
        m_pid = std::atoi(run(cmd).c_str());
        m_up = m_pid > 0 && eventually([&] {
                   return std::system(
                              ("pactl -s " + m_address + " info >/dev/null 2>&1").c_str()) == 0;
               });
    }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        m_up = false;
    }
    // The server's indexes of this test program's client connections.
    std::vector<std::string> own_clients() const {
        std::vector<std::string> out;
        std::istringstream lines(run("pactl -s " + m_address + " list clients"));
        const std::string own_pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
        std::string index;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Client #", 0) == 0)
                index = line.substr(8);
            else if (line.find(own_pid) != std::string::npos)
                out.push_back(index);
        }
        return out;
    }

private:
    fs::path m_dir;
    std::string m_address;
    pid_t m_pid = 0;
    bool m_up = false;
};

TEST(PulsePrivateServer, AServerThatStopsEndsTheStreamsWithAnErrorAndKeepsTheSamples) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pulseaudio program";
    PrivateSoundServer server;
    ASSERT_TRUE(server.up()) << "the private sound server did not start";
    auto capture = logging::start_capture();
    std::optional<AudioRecorder> recorder;
    {
        ScopedPulseServer private_server(server.address());
        auto service = std::make_shared<pulse::PulseAudioService>();
        auto opened = AudioRecorder::new_with_device(service, std::string("QuillonSine"));
        ASSERT_TRUE(opened) << opened.message();
        recorder.emplace(std::move(opened).value());
        ASSERT_TRUE(recorder->start_recording());
    }
    auto buffered = [&] {
        std::lock_guard lock(recorder->sample_buffer()->mutex);
        return recorder->sample_buffer()->samples.size();
    };
    ASSERT_TRUE(eventually([&] { return buffered() > 4800; })) << "no audio arrived";

    server.stop();
    auto records_error = [&] {
        for (const auto& r : capture->records())
            if (r.level == logging::Level::Error && r.message.rfind("Audio stream error: ", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(eventually(records_error));
    const std::size_t arrived = buffered();
    auto samples = recorder->stop_recording();
    logging::stop_capture(capture);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), arrived);
    EXPECT_GT(samples->size(), 4800u);
}

} // namespace
} // namespace quillon

namespace quillon {
namespace {

// Setting up a client connection is a good part of a recording start; one kept for the
// service's life spares it. The kept one must not outlive the server it was made with.
TEST(PulsePrivateServer, RecordingsShareOneConnectionAndARestartedServerIsFoundAgain) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pulseaudio program";
    PrivateSoundServer server;
    ASSERT_TRUE(server.up()) << "the private sound server did not start";
    ScopedPulseServer private_server(server.address());
    auto service = std::make_shared<pulse::PulseAudioService>();
    auto opened = AudioRecorder::new_with_device(service, std::string("QuillonSine"));
    ASSERT_TRUE(opened) << opened.message();
    AudioRecorder recorder = std::move(opened).value();
    auto buffered = [&] {
        std::lock_guard lock(recorder.sample_buffer()->mutex);
        return recorder.sample_buffer()->samples.size();
    };
    auto record_a_little = [&] {
        auto started = recorder.start_recording();
        if (!started)
            return "start: " + started.message();
        if (!eventually([&] { return buffered() > 960; }))
            return std::string("no audio arrived");
        return std::string();
    };

    std::set<std::string> seen;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(record_a_little(), "") << "round " << round;
        ASSERT_TRUE(recorder.start_monitoring());
        const auto clients = server.own_clients();
        EXPECT_EQ(clients.size(), 1u) << "recording and level stream on one connection";
        seen.insert(clients.begin(), clients.end());
        ASSERT_TRUE(recorder.stop_recording());
        recorder.stop_monitoring();
    }
    EXPECT_EQ(seen.size(), 1u) << "every recording start opened a connection of its own";
    EXPECT_EQ(server.own_clients().size(), 1u) << "the connection is kept between recordings";

    server.stop();
    server.start();
    ASSERT_TRUE(server.up()) << "the private sound server did not start again";
    EXPECT_EQ(record_a_little(), "") << "the broken connection was not replaced";
    ASSERT_TRUE(recorder.stop_recording());
    EXPECT_EQ(server.own_clients().size(), 1u);
}

// With its last source gone (the only microphone unplugged, no output to monitor) the server
// has no default: "Default" is refused with the recorder's own message, and is found again once
// a source comes back.
TEST(PulsePrivateServer, WithoutAnySourceThereIsNoDefaultUntilOneComesBack) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pulseaudio program";
    PrivateSoundServer server;
    ASSERT_TRUE(server.up()) << "the private sound server did not start";
    const std::string pactl = "pactl -s " + server.address() + " ";
    ASSERT_EQ(std::system((pactl + "unload-module module-sine-source").c_str()), 0);
    auto capture = logging::start_capture();
    ScopedPulseServer private_server(server.address());
    auto service = std::make_shared<pulse::PulseAudioService>();

    auto without = AudioRecorder::new_with_device(service, std::nullopt);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.message(), "No default input device found");
    EXPECT_TRUE(capture->contains("No default input device: The sound server has no default "
                                  "input device"));

    ASSERT_EQ(std::system((pactl + "load-module module-sine-source source_name=sine "
                                   "source_properties=device.description=QuillonSine >/dev/null")
                              .c_str()),
              0);
    auto with = AudioRecorder::new_with_device(service, std::nullopt);
    ASSERT_TRUE(with) << with.message();
    EXPECT_TRUE(capture->contains("Input device: QuillonSine"));
    logging::stop_capture(capture);
}

// "Default" is the default source of the moment: after another source has become the default
// (a headset plugged in), the next recording and the next meter hear that one, in the
// recorder's own format (the server converts), while a device chosen by name stays. On a
// private server, so that moving its default disturbs no other test of the session.
TEST_F(PulseCaptureTest, DefaultFollowsTheServersDefaultSourceFromOneStartToTheNext) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no pulseaudio program";
    PrivateSoundServer server;
    ASSERT_TRUE(server.up()) << "the private sound server did not start";
    ScopedPulseServer private_server(server.address());
    constexpr std::uint32_t kQuietRate = 16000;
    NullSink quiet("Quiet", 1, kQuietRate, server.address());
    NullSink loud("Loud", 2, kRate, server.address());
    ASSERT_TRUE(quiet.loaded() && loud.loaded());
    ASSERT_TRUE(quiet.make_monitor_the_default());

    auto private_service = std::make_shared<pulse::PulseAudioService>();
    auto opened_default = AudioRecorder::new_with_device(private_service, std::nullopt);
    ASSERT_TRUE(opened_default) << opened_default.message();
    AudioRecorder by_default = std::move(opened_default).value();
    auto opened_by_name = AudioRecorder::new_with_device(private_service, quiet.device_name());
    ASSERT_TRUE(opened_by_name) << opened_by_name.message();
    AudioRecorder by_name = std::move(opened_by_name).value();
    EXPECT_TRUE(m_capture->contains("Input device: " + quiet.device_name()));
    ASSERT_EQ(by_default.channels(), 1u);
    ASSERT_EQ(by_default.sample_rate(), kQuietRate);

    const double seconds = 1.0, pad = 0.5;
    const auto tone = make_tone(seconds, pad);
    const auto silence = make_silence(seconds + 2 * pad);
    // Both recorders record while the tone plays into one sink and silence into the other.
    auto record_both = [&](std::vector<float>& heard_by_default,
                           std::vector<float>& heard_by_name) {
        ASSERT_TRUE(by_default.start_recording());
        ASSERT_TRUE(by_name.start_recording());
        std::thread quiet_player([&] { quiet.play(silence.string()); });
        loud.play(tone.string());
        quiet_player.join();
        // The players return once the server has played their files; let the tail arrive.
        const std::size_t after_default = buffered(by_default), after_name = buffered(by_name);
        ASSERT_TRUE(eventually([&] {
            return buffered(by_default) > after_default + kQuietRate / 4 &&
                   buffered(by_name) > after_name + kQuietRate / 4;
        })) << "no audio arrived";
        auto from_default = by_default.stop_recording();
        auto from_name = by_name.stop_recording();
        ASSERT_TRUE(from_default && from_name);
        heard_by_default = std::move(from_default).value();
        heard_by_name = std::move(from_name).value();
    };
    auto loud_sample = [](float x) { return std::fabs(x) > 0.05f; };
    auto holds_sound = [&](const std::vector<float>& s) {
        return std::any_of(s.begin(), s.end(), loud_sample);
    };

    std::vector<float> first_default, first_name;
    record_both(first_default, first_name);
    EXPECT_FALSE(holds_sound(first_default)) << "the default source was the quiet one";
    EXPECT_FALSE(holds_sound(first_name));

    ASSERT_TRUE(loud.make_monitor_the_default());
    std::vector<float> second_default, second_name;
    record_both(second_default, second_name);
    EXPECT_FALSE(holds_sound(second_name)) << "a device chosen by name stays where it is";
    auto first = std::find_if(second_default.begin(), second_default.end(), loud_sample);
    EXPECT_NE(first, second_default.end()) << "the recording did not follow the new default";
    if (first != second_default.end()) {
        auto last =
            std::find_if(second_default.rbegin(), second_default.rend(), loud_sample).base();
        // The tone's length in samples of the recorder's rate, not of the new source's: the
        // server converted. Within one 20 ms buffer.
        EXPECT_NEAR(static_cast<long>(last - first), static_cast<long>(seconds * kQuietRate),
                    kQuietRate / 50);
        EXPECT_NEAR(*std::max_element(first, last), 0.5f, 0.05f);
    }

    // The meter opened now hears the new default too.
    ASSERT_TRUE(by_default.start_monitoring());
    std::thread player([&] { loud.play(tone.string()); });
    const bool rose = eventually([&] { return level_of(by_default) > 0.1f; });
    player.join();
    by_default.stop_monitoring();
    EXPECT_TRUE(rose) << "the meter did not follow the new default";
}

} // namespace
} // namespace quillon
