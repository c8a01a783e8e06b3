// The audio and sign-out commands on the real desktop parts of scripts/test-session: the
// PulseAudio server with its virtual microphone, and the unlocked keyring. Tests that play
// sound make null sinks of their own, so they never disturb the session's virtual microphone.

#include "audio_rig.h"
#include "config/credential_store.h"
#include "config/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Exercises the audio and sign-out commands through AudioRig on the platform's sound server and
// the session keyring. Each test makes its own NullSinks with pactl, opens the rig's recorder on a
// sink's monitor and starts the level monitor, then plays sox tones with paplay to drive the
// levels. TearDown drops the rig before the sinks vector is destroyed, so the monitor stops first.
// UnreadableKeyring and StoreSwap put in, for one scope, a store whose reads fail while writes and
// removals pass through, to check that a failed read never signs the user out. run is the shell
// helper behind the sinks.
std::string run(const std::string& command) {
    std::string out;
    // If popen fails the answer is an empty string, which NullSink::loaded treats as a failed
    // load.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe))
            out += chunk;
        pclose(pipe);
    }
    // Only trailing newlines and spaces are cut, so the module index pactl prints comes back as
    // bare digits.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A null sink of this program; its monitor is the input device "Monitor of <description>".
class NullSink {
public:
    explicit NullSink(const std::string& tag) {
        // The counter is shared by every NullSink in the process. Together with the process id it
        // gives each sink a name no other sink in this run or another test process uses.
        static int counter = 0;
        m_sink = "quillon_cmd_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        // The description also carries the counter, so two sinks with the same tag still get
        // different monitor device names.
        m_description = "QuillonCommandTest" + tag + std::to_string(counter);
        // pactl prints the new module's index, and that text is kept so the destructor can unload
        // the module.
        m_module =
            run("pactl load-module module-null-sink sink_name=" + m_sink +
                " rate=48000 channels=1 sink_properties=device.description=" + m_description);
    }
    ~NullSink() {
        // Unloads only when the load printed a number, so a failed load never sends its error text
        // to unload-module.
        if (loaded())
            run("pactl unload-module " + m_module);
    }
    bool loaded() const {
        // True only for a non-empty run of digits such as "23". Empty output or an error message
        // counts as not loaded.
        return !m_module.empty() && m_module.find_first_not_of("0123456789") == std::string::npos;
    }
    std::string device_name() const { return "Monitor of " + m_description; }
    // Plays a 1 s tone with half a second of silence before it (the first block of a waking
    // sink is lost) and waits until the server has played it.
    void play_tone(const fs::path& dir) const {
        auto wav = dir / (m_sink + ".wav");
        std::string make =
            "sox -q -n -r 48000 -c 1 -b 16 " + wav.string() + " synth 1 sine 440 vol 0.5 pad 0.5 0";
        // ASSERT_EQ in a void member returns from play_tone on failure, so paplay runs only once
        // sox has written the file.
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::string play = "paplay -d " + m_sink + " " + wav.string();
        ASSERT_EQ(std::system(play.c_str()), 0) << play;
    }

private:
    std::string m_sink, m_description, m_module;
};

// The session's keyring, except that every read fails the way a D-Bus time-out does; writes and
// removals reach the keyring itself.
class UnreadableKeyring : public CredentialStore {
public:
    explicit UnreadableKeyring(CredentialStorePtr keyring)
        : m_keyring(std::move(keyring)) {}
    // Every read answers this failure without touching the wrapped keyring.
    Result<std::optional<std::string>> read() override {
        return fail("Could not read from the system keyring: Timeout was reached");
    }
    Result<void> write(std::string_view secret) override { return m_keyring->write(secret); }
    Result<void> remove() override { return m_keyring->remove(); }
    bool reachable() override { return m_keyring->reachable(); }

private:
    CredentialStorePtr m_keyring;
};

// Makes `store` the records' credential store until the end of the scope.
class StoreSwap {
public:
    // set_current returns the store it replaces. That store is kept and put back by the
    // destructor, so the previous store returns when the swap leaves scope.
    explicit StoreSwap(CredentialStorePtr store)
        : m_previous(credential_store::set_current(std::move(store))) {}
    ~StoreSwap() { credential_store::set_current(std::move(m_previous)); }

private:
    CredentialStorePtr m_previous;
};

class SessionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TEST_SESSION") || !std::getenv("QUILLON_TEST_VMIC_SINK"))
            GTEST_SKIP() << "needs the desktop of scripts/test-session";
        rig = std::make_unique<AudioRig>(nullptr); // the platform's sound server
    }
    // The monitor stops before the sinks go away, so no stream loses its device under it.
    void TearDown() override { rig.reset(); }

    std::vector<std::unique_ptr<NullSink>> sinks;
    std::unique_ptr<AudioRig> rig;

    // The vector owns each sink through a unique_ptr, so the returned reference stays valid while
    // the vector grows, until the fixture is destroyed.
    const NullSink& sink(const std::string& tag) {
        sinks.push_back(std::make_unique<NullSink>(tag));
        return *sinks.back();
    }

    void monitor_on(const NullSink& sink) {
        ASSERT_TRUE(sink.loaded());
        // The recorder opens the sink's monitor before the monitor command starts. wait_levels(1)
        // then makes sure a level has arrived before the test goes on.
        auto opened = rig->open_recorder(sink.device_name());
        ASSERT_TRUE(opened) << opened.message();
        auto started = rig->call("start_mic_monitor");
        ASSERT_TRUE(started.ok) << started;
        ASSERT_TRUE(rig->wait_levels(1));
    }
    // An empty list counts as silence, 0.
    static float loudest(const std::vector<float>& levels) {
        return levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    }
};

TEST_F(SessionCommands, ListsTheVirtualMicrophone) {
    auto answer = rig->call("list_audio_devices");
    ASSERT_TRUE(answer.ok) << answer;
    const std::string vmic = std::getenv("QUILLON_TEST_VMIC_NAME");
    EXPECT_NE(std::find(answer.value.begin(), answer.value.end(), Json(vmic)), answer.value.end())
        << answer.value.dump();
}

TEST_F(SessionCommands, LevelsComeAboutEveryPeriodRiseWithSoundAndStopWithTheMonitor) {
    const auto& mic = sink("Level");
    monitor_on(mic);
    // Over 2 s one thread sends about 25 levels; the bounds only catch a stalled or doubled one.
    rig->app().clear();
    // The wait lasts 25 periods. Between 8 and 40 levels allows for scheduling delays, and a
    // loudest level under 0.01 shows the new sink is silent.
    std::this_thread::sleep_for(25 * mic_level::kPeriod);
    const auto quiet = rig->levels();
    EXPECT_GE(quiet.size(), 8u);
    EXPECT_LE(quiet.size(), 40u);
    EXPECT_LT(loudest(quiet), 0.01f);

    mic.play_tone(rig->dir());
    EXPECT_TRUE(rig->wait_level_above(0.1f)) << "loudest level " << loudest(rig->levels());

    ASSERT_TRUE(rig->call("stop_mic_monitor").ok);
    // Waiting for every sending thread to exit before counting means no level from a thread that
    // is still ending can land during the 5-period check.
    ASSERT_TRUE(eventually([] { return mic_level::live_threads() == 0; }));
    const auto after_stop = rig->level_count();
    std::this_thread::sleep_for(5 * mic_level::kPeriod);
    EXPECT_EQ(rig->level_count(), after_stop);
}

TEST_F(SessionCommands, AMissingDeviceLeavesTheOldMicrophoneMonitored) {
    const auto& mic = sink("Old");
    monitor_on(mic);
    // The refused switch answers the exact not-found text.
    auto answer = rig->call("set_audio_device", {{"device", "No Such Microphone"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Device 'No Such Microphone' not found");
    // get_audio_device answers the refused name, so the name is stored even though the recorder
    // stays on the old sink. The tone played there shows monitoring went on.
    EXPECT_EQ(rig->call("get_audio_device").value, "No Such Microphone");
    rig->app().clear();
    mic.play_tone(rig->dir());
    EXPECT_TRUE(rig->wait_level_above(0.1f)) << "loudest level " << loudest(rig->levels());
}

TEST_F(SessionCommands, AStartRightAfterAStopSendsFromOneThread) {
    const auto& mic = sink("Restart");
    monitor_on(mic);
    // Twenty quick stop and start pairs try to leave a second sending thread behind.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(rig->call("stop_mic_monitor").ok);
        ASSERT_TRUE(rig->call("start_mic_monitor").ok);
    }
    rig->app().clear();
    std::this_thread::sleep_for(25 * mic_level::kPeriod);
    // One thread sends about 25 levels in 25 periods and two would send about 50, so 40 separates
    // them. live_threads must also be exactly 1.
    EXPECT_LE(rig->level_count(), 40u) << "two threads would send about 50";
    EXPECT_EQ(mic_level::live_threads(), 1u);
}

TEST_F(SessionCommands, ChangingTheDeviceWhileMonitoringFollowsTheNewMicrophone) {
    const auto& first = sink("First");
    const auto& second = sink("Second");
    // second must be loaded so that its monitor device exists when set_audio_device names it.
    ASSERT_TRUE(second.loaded());
    monitor_on(first);
    auto answer = rig->call("set_audio_device", {{"device", second.device_name()}});
    ASSERT_TRUE(answer.ok) << answer;
    // Clearing after the switch means only levels read from the new device can pass the 0.1 check.
    rig->app().clear();
    second.play_tone(rig->dir());
    EXPECT_TRUE(rig->wait_level_above(0.1f)) << "loudest level " << loudest(rig->levels());
}

TEST_F(SessionCommands, LogoutRemovesTheTokenFromTheKeyring) {
    // This is the session's real keyring, and an unreachable keyring fails the test rather than
    // skipping it.
    auto store = credential_store::current();
    ASSERT_TRUE(store->reachable());
    AppSettings signed_in;
    signed_in.desktop_token = "session-token-" + std::to_string(getpid());
    signed_in.user_name = "Ann";
    signed_in.prompt_words = {"Quillon"};
    // The following read shows that saving a record with a token puts the token into the keyring.
    // value_or turns a failed read into no token, so that case fails the assertion.
    ASSERT_TRUE(signed_in.save_to_file(rig->file("settings.json")));
    ASSERT_EQ(store->read().value_or(std::nullopt), signed_in.desktop_token);

    auto answer = rig->call("logout_user");
    ASSERT_TRUE(answer.ok) << answer;
    auto read = store->read();
    ASSERT_TRUE(read) << read.message();
    // A successful read with no value: the entry is gone, not merely unreadable.
    EXPECT_EQ(*read, std::nullopt);
    auto after = AppSettings::load_from_file(rig->file("settings.json"));
    ASSERT_TRUE(after);
    // Sign-out clears the account fields but keeps other settings such as prompt_words.
    EXPECT_EQ(after->user_name, std::nullopt);
    EXPECT_EQ(after->prompt_words, signed_in.prompt_words);
}

TEST_F(SessionCommands, AnUnreadableSettingsFileDoesNotSignOut) {
    auto store = credential_store::current();
    ASSERT_TRUE(store->reachable());
    AppSettings signed_in;
    signed_in.desktop_token = "kept-token-" + std::to_string(getpid());
    signed_in.user_name = "Ann";
    ASSERT_TRUE(signed_in.save_to_file(rig->file("settings.json")));
    ASSERT_EQ(store->read().value_or(std::nullopt), signed_in.desktop_token);

    // A change over a broken file saves the defaults plus the change, and keeps the sign-in.
    rig->write("settings.json", "{\"hotkey\": broken");
    // The change starts from the defaults because the file cannot be parsed, yet the keyring entry
    // must survive.
    auto changed = rig->call("set_post_process", {{"enabled", true}});
    ASSERT_TRUE(changed.ok) << changed;
    auto read = store->read();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, signed_in.desktop_token);
    auto after = AppSettings::load_from_file(rig->file("settings.json"));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->post_process);
    // The reloaded record carries the same token and has the new post_process value.
    EXPECT_EQ(after->desktop_token, signed_in.desktop_token);

    // Signing out over a broken file still removes the token.
    rig->write("settings.json", "{\"hotkey\": broken");
    auto answer = rig->call("logout_user");
    ASSERT_TRUE(answer.ok) << answer;
    read = store->read();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, std::nullopt);
}

TEST_F(SessionCommands, AFailedKeyringReadKeepsTheEntryUntilTheUserSignsOut) {
    auto keyring = credential_store::current();
    ASSERT_TRUE(keyring->reachable());
    AppSettings signed_in;
    signed_in.desktop_token = "unread-token-" + std::to_string(getpid());
    signed_in.user_name = "Ann";
    ASSERT_TRUE(signed_in.save_to_file(rig->file("settings.json")));
    ASSERT_EQ(keyring->read().value_or(std::nullopt), signed_in.desktop_token);

    // From here on, reads through the current store fail. keyring still points at the real store,
    // so the checks below can read the true entry.
    StoreSwap swap(std::make_shared<UnreadableKeyring>(keyring));
    // Both changes run while the token cannot be read, and each must leave the keyring entry in
    // place.
    for (const auto& [command, args] :
         std::vector<std::pair<std::string, Json>>{{"set_stt_engine", {{"engine", "elevenlabs"}}},
                                                   {"set_post_process", {{"enabled", true}}}}) {
        auto changed = rig->call(command, args);
        ASSERT_TRUE(changed.ok) << command << ": " << changed;
        auto read = keyring->read();
        ASSERT_TRUE(read) << read.message();
        EXPECT_EQ(*read, signed_in.desktop_token) << command << " signed the user out";
    }
    // The engine change was saved despite the failed read.
    EXPECT_EQ(rig->read_json("settings.json")["stt_engine"], "elevenlabs");

    // Sign-out goes through the wrapper, which forwards remove to the real keyring.
    auto answer = rig->call("logout_user");
    ASSERT_TRUE(answer.ok) << answer;
    auto read = keyring->read();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, std::nullopt);
}

} // namespace
} // namespace quillon::testing
