// The audio device and microphone level commands through the dispatcher, on a real QuillonApp
// whose recorder runs on the fake audio service.

#include "audio_rig.h"
#include "config/fake_credential_store.h"
#include "config/settings.h"
#include "fixtures/fake_audio_service.h"

#include <gtest/gtest.h>

namespace quillon::testing {
namespace {

using Json = nlohmann::json;

// Members are built in declaration order, so the credential store is installed and Desk Mic exists
// as the default before the rig is built on the same service. SetUp then makes that service the
// process-wide default.
class AudioCommands : public ::testing::Test {
protected:
    void SetUp() override { audio::set_default_audio_service(service); }
    // Resetting the default to null keeps a later test from reaching this test's fake.
    void TearDown() override { audio::set_default_audio_service(nullptr); }

    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    FakeCredentialStore::Installed installed{store};
    std::shared_ptr<FakeAudioService> service = std::make_shared<FakeAudioService>();
    // Calling a member function here works only because service is declared above and is already
    // built.
    FakeDevicePtr mic = add_default("Desk Mic");
    AudioRig rig{service};

    FakeDevicePtr add_default(const std::string& name) {
        auto device = service->add_device(name);
        service->set_default_device(device);
        return device;
    }
    // A load failure counts as a test failure and is reported as no device.
    std::optional<std::string> saved_device() {
        auto s = AppSettings::load_from_file(rig.file("settings.json"));
        EXPECT_TRUE(s) << s.message();
        return s ? s->audio_device : std::nullopt;
    }
    // Returns the device's first playing stream, or null if none plays, so a test can feed samples
    // to the stream the recorder currently reads.
    static FakeStreamPtr playing_stream(const FakeDevicePtr& device) {
        for (const auto& s : device->streams())
            if (s->playing())
                return s;
        return nullptr;
    }
};

// Desk Mic from the fixture, Speaker without input, an unnamed device, a second Desk Mic and USB
// Mic give three entries: devices without input or a readable name are dropped, and repeated names
// are kept in service order.
TEST_F(AudioCommands, ListsInputDevicesInOrderWithDuplicates) {
    auto speaker = service->add_device("Speaker");
    speaker->set_supports_input(false);
    service->add_device(std::nullopt); // a name the service cannot read
    service->add_device("Desk Mic");
    service->add_device("USB Mic");
    auto answer = rig.call("list_audio_devices");
    ASSERT_TRUE(answer.ok) << answer;
    EXPECT_EQ(answer.value, (Json{"Desk Mic", "Desk Mic", "USB Mic"}));

    service->fail_enumeration();
    auto failed = rig.call("list_audio_devices");
    EXPECT_FALSE(failed.ok);
    // A failed enumeration becomes an error answer with fixed text.
    EXPECT_EQ(failed.value, "Failed to enumerate input devices");
}

TEST_F(AudioCommands, ListIsEmptyWithoutInputDevices) {
    mic->set_supports_input(false);
    EXPECT_EQ(rig.call("list_audio_devices").value, Json::array());
}

// A missing file and an unparseable one both give null; only a file saved with a device name
// yields that name.
TEST_F(AudioCommands, GetAudioDeviceIsNullUnlessAReadableFileNamesOne) {
    EXPECT_EQ(rig.call("get_audio_device").value, nullptr);
    rig.write("settings.json", "{");
    EXPECT_EQ(rig.call("get_audio_device").value, nullptr);
    AppSettings s;
    s.audio_device = "USB Mic";
    ASSERT_TRUE(s.save_to_file(rig.file("settings.json")));
    auto answer = rig.call("get_audio_device");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, "USB Mic");
}

// Channel counts show which device the recorder opened: USB Mic has two and the default Desk Mic
// reports one.
TEST_F(AudioCommands, SetAudioDeviceSavesThenReopensTheRecorder) {
    auto usb = service->add_device("USB Mic", {2, 48000, std::nullopt, audio::SampleFormat::F32});
    ASSERT_TRUE(rig.open_recorder(std::nullopt));

    EXPECT_EQ(rig.call("set_audio_device", {{"device", "USB Mic"}}).value, nullptr);
    EXPECT_EQ(saved_device(), "USB Mic");
    EXPECT_EQ(rig.core().recorder->recorder->channels(), 2u);

    // Without the key the choice goes back to the system default.
    auto answer = rig.call("set_audio_device", Json::object());
    EXPECT_TRUE(answer.ok) << answer;
    EXPECT_EQ(saved_device(), std::nullopt);
    EXPECT_EQ(rig.core().recorder->recorder->channels(), 1u);
}

// Of two devices named USB Mic, with two and four channels, the recorder gets two, the one listed
// first.
TEST_F(AudioCommands, ANameThatTwoDevicesShareOpensTheFirstListed) {
    service->add_device("USB Mic", {2, 48000, std::nullopt, audio::SampleFormat::F32});
    service->add_device("USB Mic", {4, 48000, std::nullopt, audio::SampleFormat::F32});
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    EXPECT_EQ(rig.call("list_audio_devices").value, (Json{"Desk Mic", "USB Mic", "USB Mic"}));
    ASSERT_TRUE(rig.call("set_audio_device", {{"device", "USB Mic"}}).ok);
    EXPECT_EQ(rig.core().recorder->recorder->channels(), 2u);
}

// A trailing space matches no device. The exact text is still saved and the call fails, while the
// recording already running on Desk Mic keeps receiving samples.
TEST_F(AudioCommands, AMissingDeviceKeepsTheNewSettingAndTheOldRecorderCapturing) {
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    ASSERT_TRUE(rig.core().recorder->recorder->start_recording());
    auto answer = rig.call("set_audio_device", {{"device", "Desk Mic "}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Device 'Desk Mic ' not found");
    EXPECT_EQ(saved_device(), "Desk Mic ");
    auto stream = playing_stream(mic);
    ASSERT_TRUE(stream);
    // Both samples delivered after the failed switch come back from stop_recording, so the old
    // stream still feeds the same recorder.
    EXPECT_TRUE(stream->deliver<float>({0.25f, 0.25f}));
    auto samples = rig.core().recorder->recorder->stop_recording();
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 2u);
}

TEST_F(AudioCommands, AFailedSaveLeavesTheRecorderAlone) {
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    // A directory in place of settings.json makes saving fail; a direct save's error text becomes
    // the expected answer.
    std::filesystem::create_directories(rig.file("settings.json") / "inside");
    auto expected = AppSettings::defaults().save_to_file(rig.file("settings.json"));
    ASSERT_FALSE(expected);
    service->add_device("USB Mic", {2, 48000, std::nullopt, audio::SampleFormat::F32});
    auto answer = rig.call("set_audio_device", {{"device", "USB Mic"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, expected.message());
    // One channel shows the USB device was not opened after the failed save.
    EXPECT_EQ(rig.core().recorder->recorder->channels(), 1u);
}

// Without a recorder, a start fails with fixed text and leaves the flag false, and a stop still
// succeeds. A device whose stream cannot be built refuses a start until that failure is cleared.
TEST_F(AudioCommands, MonitoringNeedsARecorder) {
    auto answer = rig.call("start_mic_monitor");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Recorder not initialized");
    EXPECT_FALSE(MIC_MONITORING.load());
    EXPECT_TRUE(rig.call("stop_mic_monitor").ok);

    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    mic->fail_build("device busy");
    auto refused = rig.call("start_mic_monitor");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(MIC_MONITORING.load());
    mic->fail_build(std::nullopt);
    EXPECT_TRUE(rig.call("start_mic_monitor").ok);
    EXPECT_TRUE(MIC_MONITORING.load());
}

TEST_F(AudioCommands, LevelsFollowTheMicrophoneUntilStopped) {
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    ASSERT_TRUE(rig.call("start_mic_monitor").ok);
    ASSERT_TRUE(rig.wait_levels(1));
    EXPECT_EQ(rig.levels().front(), 0.0f);
    // The repeated start must not open a second stream on the device.
    EXPECT_TRUE(rig.call("start_mic_monitor").ok) << "a second start does nothing";
    EXPECT_EQ(mic->live_streams(), 1u);

    // Alternating samples of 0.5 and -0.5 average to zero, yet the level must pass 0.49, so the
    // meter follows sample magnitude.
    ASSERT_TRUE(playing_stream(mic)->deliver<float>({0.5f, -0.5f, 0.5f, -0.5f}));
    EXPECT_TRUE(rig.wait_level_above(0.49f));

    ASSERT_TRUE(rig.call("stop_mic_monitor").ok);
    EXPECT_FALSE(MIC_MONITORING.load());
    // A stop resets the level to zero, ends the device stream and lets the level thread exit; four
    // further periods then bring no new events.
    EXPECT_EQ(rig.core().recorder->recorder->level()->value, 0.0f);
    EXPECT_EQ(mic->live_streams(), 0u);
    ASSERT_TRUE(eventually([] { return mic_level::live_threads() == 0; }));
    const auto after_stop = rig.level_count();
    std::this_thread::sleep_for(4 * mic_level::kPeriod);
    EXPECT_EQ(rig.level_count(), after_stop);
}

// Fifty quick start and stop pairs never leave more than one level thread alive, and after the
// final start exactly one runs.
TEST_F(AudioCommands, AStartRightAfterAStopKeepsOneLevelThread) {
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(rig.call("start_mic_monitor").ok);
        ASSERT_TRUE(rig.call("stop_mic_monitor").ok);
        EXPECT_LE(mic_level::live_threads(), 1u);
    }
    ASSERT_TRUE(rig.call("start_mic_monitor").ok);
    EXPECT_EQ(mic_level::live_threads(), 1u);
    // One thread sends about one level per period; a second one would double the count.
    rig.app().clear();
    std::this_thread::sleep_for(20 * mic_level::kPeriod);
    // Over twenty periods one thread sends about twenty events; thirty leaves room for timing
    // while staying below the roughly forty two threads would send.
    EXPECT_LE(rig.level_count(), 30u);
    EXPECT_GE(rig.level_count(), 2u);
}

// Switching devices while monitoring keeps the flag on, ends Desk Mic's streams and starts a
// playing stream on USB Mic with a single level thread.
TEST_F(AudioCommands, ChangingTheDeviceWhileMonitoringCarriesTheLevelOver) {
    auto usb = service->add_device("USB Mic");
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    ASSERT_TRUE(rig.call("start_mic_monitor").ok);
    ASSERT_TRUE(playing_stream(mic)->deliver<float>({0.5f, 0.5f}));
    ASSERT_TRUE(rig.wait_level_above(0.49f));

    ASSERT_TRUE(rig.call("set_audio_device", {{"device", "USB Mic"}}).ok);
    EXPECT_TRUE(MIC_MONITORING.load());
    EXPECT_EQ(mic->live_streams(), 0u) << "the replaced recorder's streams end";
    auto stream = playing_stream(usb);
    ASSERT_TRUE(stream) << "the new recorder's level stream runs";
    rig.app().clear();
    // The new recorder starts at 0, not at the replaced one's last level.
    ASSERT_TRUE(rig.wait_levels(1));
    EXPECT_EQ(rig.levels().front(), 0.0f);
    // Samples of 0.2 and -0.2 must bring the newest event within 1e-4 of 0.2, so the level now
    // comes from the USB stream.
    ASSERT_TRUE(stream->deliver<float>({0.2f, -0.2f}));
    ASSERT_TRUE(eventually([&] {
        auto v = rig.levels();
        return !v.empty() && std::abs(v.back() - 0.2f) < 1e-4f;
    }));
    EXPECT_EQ(mic_level::live_threads(), 1u);
}

// When the new device cannot build a stream, the switch fails and monitoring stops, but the
// setting still names USB Mic and the level thread exits.
TEST_F(AudioCommands, ANewDeviceThatCannotMonitorStopsTheMeterWithItsError) {
    auto usb = service->add_device("USB Mic");
    ASSERT_TRUE(rig.open_recorder(std::nullopt));
    ASSERT_TRUE(rig.call("start_mic_monitor").ok);
    usb->fail_build("device busy");
    auto answer = rig.call("set_audio_device", {{"device", "USB Mic"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(MIC_MONITORING.load());
    EXPECT_EQ(saved_device(), "USB Mic");
    EXPECT_TRUE(eventually([] { return mic_level::live_threads() == 0; }));
    // A later start tries again.
    usb->fail_build(std::nullopt);
    EXPECT_TRUE(rig.call("start_mic_monitor").ok);
}

} // namespace
} // namespace quillon::testing
