// Opening a device and the failures of opening and starting, with their exact texts.

#include "recorder_test_support.h"

namespace quillon::testing {
namespace {

using audio::SampleFormat;
using logging::Level;

// Name matching is exact, and of two devices with the same name the one added first is opened.
TEST_F(RecorderTest, OpensTheDeviceWithExactlyTheGivenName) {
    service->add_device("Speakers", config_of(2, 44100, SampleFormat::F32))
        ->set_supports_input(false);
    service->add_device(std::nullopt, config_of(1, 8000, SampleFormat::F32));
    auto first = service->add_device("USB Mic", config_of(2, 48000, SampleFormat::F32));
    auto twin = service->add_device("USB Mic", config_of(1, 16000, SampleFormat::F32));

    auto recorder = open("USB Mic");
    EXPECT_EQ(recorder.channels(), 2u);
    EXPECT_EQ(recorder.sample_rate(), 48000u);
    ASSERT_TRUE(recorder.start_recording());
    EXPECT_EQ(first->live_streams(), 1u);
    // Only the first "USB Mic" got a stream, and its 2 channels at 48000 Hz are what the recorder
    // reported after open.
    EXPECT_EQ(twin->live_streams(), 0u);

    for (const char* other :
         {"usb mic", "USB MIC", " USB Mic", "USB Mic ", "USB  Mic", "Speakers", ""}) {
        SCOPED_TRACE(other);
        auto failed = AudioRecorder::new_with_device(service, std::string(other));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.message(), "Device '" + std::string(other) + "' not found");
    }
}

TEST_F(RecorderTest, CreationFailuresHaveTheirOwnTexts) {
    struct Case {
        const char* what;
        std::function<void(FakeAudioService&)> arrange;
        std::optional<std::string> name;
        std::string message;
    };
    // Each case arranges a fresh service, and a std::nullopt name asks for the default device
    // instead of a named one.
    const Case cases[] = {
        {"enumeration fails", [](FakeAudioService& s) { s.fail_enumeration("bus error"); }, "mic",
         "Failed to enumerate input devices"},
        {"no default device", [](FakeAudioService&) {}, std::nullopt,
         "No default input device found"},
        {"no device at all, by name", [](FakeAudioService&) {}, "mic", "Device 'mic' not found"},
        {"default device name unreadable",
         [](FakeAudioService& s) { s.set_default_device(s.add_device(std::nullopt)); },
         std::nullopt, "Device name unavailable"},
        {"configuration unreadable, default device",
         [](FakeAudioService& s) {
             auto d = s.add_device("mic");
             d->fail_config("busy");
             // A config failure gives the same text whether the device came as the default or by
             // name, and the service's "busy" is not passed on.
             s.set_default_device(d);
         },
         std::nullopt, "Failed to get default input config"},
        {"configuration unreadable, by name",
         [](FakeAudioService& s) { s.add_device("mic")->fail_config("busy"); }, "mic",
         "Failed to get default input config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = std::make_shared<FakeAudioService>();
        c.arrange(*fresh);
        auto recorder = AudioRecorder::new_with_device(fresh, c.name);
        ASSERT_FALSE(recorder);
        EXPECT_EQ(recorder.message(), c.message);
    }
}

TEST_F(RecorderTest, CreationLogsHostDeviceAndConfiguration) {
    // Debug is raised only around open and set back to Info at once, so the rest of the test runs
    // at Info.
    logging::set_level(Level::Debug);
    auto recorder = open_default(config_of(2, 44100, SampleFormat::I16));
    logging::set_level(Level::Info);
    auto all = records();
    // Four records in order: host and device at Info, the device's default config at Debug, then
    // the chosen recording config at Info.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].level, Level::Info);
    EXPECT_EQ(all[0].message, "Audio host: FakeAudio");
    EXPECT_EQ(all[1].level, Level::Info);
    EXPECT_EQ(all[1].message, "Input device: Built-in Microphone");
    EXPECT_EQ(all[2].level, Level::Debug);
    EXPECT_EQ(all[2].message, "Device default config: channels 2, sample rate 44100 Hz, buffer "
                              "size chosen by the service, format I16");
    EXPECT_EQ(all[3].level, Level::Info);
    EXPECT_EQ(all[3].message, "Recording config: 2 ch, 44100 Hz");
}

// Every format but I16, U16 and F32 opens, since the format is only checked when a stream is to
// start.
TEST_F(RecorderTest, RefusedFormatsOpenButNeverStart) {
    for (auto format : {SampleFormat::I8, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
                        SampleFormat::U32, SampleFormat::U64, SampleFormat::F64}) {
        const std::string name(audio::sample_format_name(format));
        SCOPED_TRACE(name);
        clear_log();
        auto recorder = open_default(config_of(1, 16000, format));
        auto started = recorder.start_recording();
        ASSERT_FALSE(started);
        // Recording logs the "Sample format" line before refusing; monitoring refuses without that
        // line, and neither builds a stream.
        EXPECT_EQ(started.message(), "Unsupported sample format: " + name);
        // position_of gives -1 when no record matches.
        int format_record = position_of("Sample format: " + name);
        ASSERT_GE(format_record, 0);
        EXPECT_EQ(records()[format_record].level, Level::Info);
        EXPECT_FALSE(recorder.is_recording());

        clear_log();
        auto monitoring = recorder.start_monitoring();
        ASSERT_FALSE(monitoring);
        EXPECT_EQ(monitoring.message(), "Unsupported sample format: " + name);
        EXPECT_EQ(position_of("Sample format: " + name), -1);
        EXPECT_FALSE(recorder.is_monitoring());
        EXPECT_TRUE(device->streams().empty());
    }
}

// The format is read again at each start: the device switched from F32 to I16 after open, and
// 16384 / 32768 gives 0.5.
TEST_F(RecorderTest, EachStartReadsTheFormatAnew) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    device->set_format(SampleFormat::I16);
    ASSERT_TRUE(recorder.start_recording());
    EXPECT_EQ(device->latest_stream()->format(), SampleFormat::I16);
    device->latest_stream()->deliver<std::int16_t>({16384});
    EXPECT_EQ(recorder.stop_recording().value(), std::vector<float>{0.5f});
    device->set_format(SampleFormat::F64);
    // Switching to F64 after a good recording makes the next start fail.
    EXPECT_EQ(recorder.start_recording().message(), "Unsupported sample format: F64");
}

// Config and build failures pass the service's text through, while a play failure gets a fixed
// text that names the stream.
TEST_F(RecorderTest, StartFailuresLeaveTheRecorderIdle) {
    struct Case {
        const char* what;
        std::function<void(FakeAudioDevice&)> arrange;
        std::string recording_message;
        std::string monitoring_message;
    };
    const Case cases[] = {
        {"configuration unreadable", [](FakeAudioDevice& d) { d.fail_config("device busy"); },
         "device busy", "device busy"},
        {"stream cannot be built", [](FakeAudioDevice& d) { d.fail_build("no such stream"); },
         "no such stream", "no such stream"},
        {"stream cannot be started", [](FakeAudioDevice& d) { d.fail_play("cork failed"); },
         "Failed to start audio stream", "Failed to start monitor stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
        // Leaves one sample in the buffer, kept after stop, so the check below has something to
        // see cleared.
        ASSERT_TRUE(recorder.start_recording());
        device->latest_stream()->deliver<float>({0.5f});
        ASSERT_TRUE(recorder.stop_recording());
        c.arrange(*device);

        auto started = recorder.start_recording();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.message(), c.recording_message);
        EXPECT_FALSE(recorder.is_recording());
        EXPECT_TRUE(buffer_of(recorder).empty()) << "the buffer is emptied before the failure";

        auto monitoring = recorder.start_monitoring();
        ASSERT_FALSE(monitoring);
        EXPECT_EQ(monitoring.message(), c.monitoring_message);
        EXPECT_FALSE(recorder.is_monitoring());
        EXPECT_EQ(device->live_streams(), 0u) << "a stream that did not start is released";
    }
}

TEST_F(RecorderTest, TheProcessWideServiceCanBeReplaced) {
    auto mic = service->add_device("Fake Mic", config_of(1, 22050, SampleFormat::F32));
    service->set_default_device(mic);
    audio::set_default_audio_service(service);
    // With no service argument the recorder uses the process-wide default; it is set back to
    // nullptr before any assertion, so a failing ASSERT cannot leave this fake installed for later
    // tests.
    auto recorder = AudioRecorder::new_with_device(std::nullopt);
    audio::set_default_audio_service(nullptr);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->sample_rate(), 22050u);
    EXPECT_TRUE(logged(Level::Info, "Input device: Fake Mic"));
}

} // namespace
} // namespace quillon::testing
