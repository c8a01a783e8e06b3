// The recorder on a fake service: sample conversion, the mono rule, the waveform pattern, the
// level, and the life of the two streams.

#include "recorder_test_support.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace quillon::testing {
namespace {

using audio::SampleFormat;
using logging::Level;
using ::testing::ElementsAre;
using ::testing::FloatEq;

// Integer formats are scaled by 1/32768: I16 maps -32768 to -1 and 16384 to 0.5; U16 subtracts 1
// after scaling, so 0 maps to -1, 32768 to 0 and 16384 to -0.5. F32 passes through unclamped, so
// 1.5 stays 1.5.
TEST_F(RecorderTest, ConvertsEachAcceptedFormatToFloat) {
    struct Case {
        SampleFormat format;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {SampleFormat::I16, {-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}},
        {SampleFormat::U16, {-1.0f, 0.0f, 65535.0f / 32768.0f - 1.0f, -0.5f}},
        {SampleFormat::F32, {0.25f, -0.75f, 1.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(audio::sample_format_name(c.format));
        // Each case adds another "mic" and makes it the default; devices from earlier cases stay
        // in the service.
        auto mic = service->add_device("mic", config_of(1, 16000, c.format));
        service->set_default_device(mic);
        auto recorder = open();
        ASSERT_TRUE(recorder.start_recording());
        auto stream = mic->latest_stream();
        ASSERT_EQ(stream->format(), c.format);
        // Samples are delivered in the device's own type, so the recorder's conversion is what
        // gets tested.
        switch (c.format) {
        case SampleFormat::I16:
            stream->deliver<std::int16_t>({-32768, 0, 16384, 32767});
            break;
        case SampleFormat::U16:
            stream->deliver<std::uint16_t>({0, 32768, 65535, 16384});
            break;
        default:
            stream->deliver<float>({0.25f, -0.75f, 1.5f, 0.0f});
            break;
        }
        auto samples = recorder.stop_recording();
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples.value(), c.expected);
    }
}

// Each group of channels becomes one value, their sum divided by the channel count even for a
// short last group: with 3 channels the lone 0.9 gives 0.3, and in the six-channel case 0.6 gives
// 0.1.
TEST_F(RecorderTest, MixesChannelGroupsToTheirMean) {
    struct Case {
        const char* what;
        std::uint16_t channels;
        std::vector<float> delivered;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"stereo", 2, {0.5f, 0.25f, -0.5f, 0.75f}, {0.375f, 0.125f}},
        {"three channels, short last group",
         3,
         {0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f},
         {(0.3f + 0.3f + 0.3f) / 3.0f, 0.6f / 3.0f, 0.9f / 3.0f}},
        {"six channels", 6, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0.6f}, {1.0f, 0.1f}},
        {"mono untouched", 1, {0.1f, -0.2f}, {0.1f, -0.2f}},
        {"empty buffer", 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto mic = service->add_device("mic", config_of(c.channels, 48000, SampleFormat::F32));
        service->set_default_device(mic);
        auto recorder = open();
        // The recorder keeps the device's channel count and the stream is opened with it; only the
        // stored samples are mono.
        ASSERT_EQ(recorder.channels(), c.channels);
        ASSERT_TRUE(recorder.start_recording());
        EXPECT_EQ(mic->latest_stream()->config().channels, c.channels);
        mic->latest_stream()->deliver(c.delivered);
        auto samples = recorder.stop_recording().value();
        ASSERT_EQ(samples.size(), c.expected.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_FLOAT_EQ(samples[i], c.expected[i]) << "at " << i;
    }
}

TEST_F(RecorderTest, IntegerChannelsAreConvertedBeforeMixing) {
    auto recorder = open_default(config_of(2, 44100, SampleFormat::I16));
    ASSERT_TRUE(recorder.start_recording());
    // Conversion comes first: -32768 and 16384 become -1 and 0.5, whose mean is -0.25.
    device->latest_stream()->deliver<std::int16_t>({-32768, 16384});
    EXPECT_THAT(recorder.stop_recording().value(), ElementsAre(FloatEq(-0.25f)));
}

TEST_F(RecorderTest, AppendsBuffersInArrivalOrder) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_recording());
    auto stream = device->latest_stream();
    stream->deliver<float>({0.1f, 0.2f});
    stream->deliver<float>({0.3f});
    // buffer_of reads the buffer mid-recording, so samples are visible as soon as each buffer is
    // delivered.
    EXPECT_EQ(buffer_of(recorder), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    stream->deliver<float>({0.4f});
    EXPECT_EQ(recorder.stop_recording().value(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

// Delivers `count` mono buffers and returns what the waveform callback received.
std::vector<std::vector<float>> waveform_of(RecorderTest& test, AudioRecorder& recorder,
                                            FakeAudioDevice& mic,
                                            const std::vector<std::vector<float>>& buffers,
                                            std::size_t step = 20, std::size_t interval = 3) {
    std::vector<std::vector<float>> received;
    // The callback is installed before start, as a recording only uses the callback present when
    // it started.
    recorder.set_waveform_callback(step, interval,
                                   [&](const std::vector<float>& s) { received.push_back(s); });
    EXPECT_TRUE(recorder.start_recording());
    for (const auto& b : buffers)
        mic.latest_stream()->deliver(b);
    (void)test;
    EXPECT_TRUE(recorder.stop_recording());
    return received;
}

// Each value equals its index, so the thinned output shows which positions were kept.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(i);
    return out;
}

TEST_F(RecorderTest, WaveformPassesEveryThirdBufferThinnedToEveryTwentiethSample) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    auto got = waveform_of(*this, recorder, *device, {ramp(100), ramp(100), ramp(100)});
    // Of three 100-sample buffers only the third passes (interval 3), and a step of 20 keeps
    // indices 0, 20, 40, 60 and 80.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<float>{0, 20, 40, 60, 80}));

    struct Case {
        std::size_t length;
        std::size_t expected_values;
    };
    // The value count is the length divided by 20, rounded up: 19 and 20 give 1, 21 gives 2, 41
    // gives 3, and index 0 is always kept.
    for (auto c : {Case{1, 1}, Case{19, 1}, Case{20, 1}, Case{21, 2}, Case{41, 3}}) {
        SCOPED_TRACE(c.length);
        got = waveform_of(*this, recorder, *device, {{}, {}, ramp(c.length)});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), c.expected_values);
        EXPECT_EQ(got[0][0], 0.0f);
    }

    // An empty buffer at a passing call gives no call at all.
    got = waveform_of(*this, recorder, *device, {ramp(5), ramp(5), {}});
    EXPECT_TRUE(got.empty());
}

TEST_F(RecorderTest, WaveformCounterRunsOnAcrossTheRecordingAndSeesMonoSamples) {
    auto recorder = open_default(config_of(2, 16000, SampleFormat::F32));
    std::vector<std::vector<float>> stereo(7, {0.5f, 0.25f, -0.5f, 0.75f});
    stereo[5] = {1.0f, 0.0f};
    auto got = waveform_of(*this, recorder, *device, stereo, 1, 3);
    // Calls 3 and 6 pass; the sixth buffer is the odd one.
    ASSERT_EQ(got.size(), 2u);
    // The third buffer mixes frames (0.5, 0.25) and (-0.5, 0.75) to 0.375 and 0.125; the sixth,
    // {1, 0}, is a single frame giving 0.5.
    EXPECT_EQ(got[0], (std::vector<float>{0.375f, 0.125f}));
    EXPECT_EQ(got[1], (std::vector<float>{0.5f}));
}

// The callback in force at start serves the whole recording: the replacement is seen only after
// the next start.
TEST_F(RecorderTest, WaveformCallbackInstalledDuringARecordingReachesOnlyTheNext) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    int first = 0, second = 0;
    recorder.set_waveform_callback(1, 1, [&](const std::vector<float>&) { ++first; });
    ASSERT_TRUE(recorder.start_recording());
    recorder.set_waveform_callback(1, 1, [&](const std::vector<float>&) { ++second; });
    device->latest_stream()->deliver<float>({0.1f});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(recorder.stop_recording());
    ASSERT_TRUE(recorder.start_recording());
    device->latest_stream()->deliver<float>({0.1f});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// The callback runs while the sample buffer's mutex is held, so a callback must not lock that
// mutex itself.
TEST_F(RecorderTest, WaveformRunsInsideTheSampleBufferLock) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    bool buffer_locked = false;
    recorder.set_waveform_callback(1, 1, [&](const std::vector<float>&) {
        buffer_locked = !recorder.sample_buffer()->mutex.try_lock();
        if (!buffer_locked)
            recorder.sample_buffer()->mutex.unlock();
    });
    ASSERT_TRUE(recorder.start_recording());
    device->latest_stream()->deliver<float>({0.1f});
    EXPECT_TRUE(buffer_locked);
}

// Stop hands back the samples but also leaves them in the shared buffer, readable until the next
// start.
TEST_F(RecorderTest, StopKeepsTheBufferUntilTheNextStart) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_recording());
    device->latest_stream()->deliver<float>({0.1f, 0.2f});
    auto stopped = recorder.stop_recording().value();
    EXPECT_EQ(buffer_of(recorder), stopped);
    EXPECT_FALSE(recorder.is_recording());
    EXPECT_TRUE(device->latest_stream()->released());

    // The next start empties the buffer before its stream exists.
    device->fail_build("no stream today");
    EXPECT_EQ(recorder.start_recording().message(), "no stream today");
    EXPECT_TRUE(buffer_of(recorder).empty());
}

// A second start succeeds as a no-op with a warning: no new stream, and the buffer keeps its 0.5.
TEST_F(RecorderTest, SecondStartWarnsAndLeavesEverythingAsItWas) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_recording());
    device->latest_stream()->deliver<float>({0.5f});
    EXPECT_TRUE(recorder.start_recording());
    EXPECT_TRUE(logged(Level::Warn, "Already recording"));
    EXPECT_EQ(buffer_of(recorder), std::vector<float>{0.5f});
    EXPECT_EQ(device->streams().size(), 1u);
    EXPECT_TRUE(recorder.is_recording());
}

// Stopping while idle is not an error: it succeeds with no samples and a warning.
TEST_F(RecorderTest, StopWithoutRecordingWarnsAndGivesNothing) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    auto samples = recorder.stop_recording();
    ASSERT_TRUE(samples);
    EXPECT_TRUE(samples.value().empty());
    EXPECT_TRUE(logged(Level::Warn, "Not recording"));
}

// Seconds are samples divided by the sample rate, to two decimals: 48000 / 16000 = 3.00 and 12345
// / 16000 = 0.7716, shown as 0.77.
TEST_F(RecorderTest, LogsTheRecordingWithTwoDecimalSeconds) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_EQ(recorder.sample_rate(), 16000u);
    ASSERT_TRUE(recorder.start_recording());
    EXPECT_TRUE(logged(Level::Info, "Sample format: F32"));
    EXPECT_TRUE(logged(Level::Info, "Recording started"));
    device->latest_stream()->deliver(std::vector<float>(48000, 0.0f));
    ASSERT_TRUE(recorder.stop_recording());
    EXPECT_TRUE(logged(Level::Info, "Recording stopped: 48000 samples, 3.00s, 16000 Hz"));

    ASSERT_TRUE(recorder.start_recording());
    device->latest_stream()->deliver(std::vector<float>(12345, 0.0f));
    ASSERT_TRUE(recorder.stop_recording());
    EXPECT_TRUE(logged(Level::Info, "Recording stopped: 12345 samples, 0.77s, 16000 Hz"));
}

// The level is the root mean square of the buffer after mixing to mono, and it is 0 before
// monitoring starts.
TEST_F(RecorderTest, LevelIsTheRmsOfTheLatestMonoBuffer) {
    auto recorder = open_default(config_of(2, 48000, SampleFormat::I16));
    EXPECT_EQ(level_of(recorder), 0.0f);
    ASSERT_TRUE(recorder.start_monitoring());
    EXPECT_TRUE(logged(Level::Info, "Mic monitoring started"));
    auto stream = device->latest_stream();
    // Stereo frames (0.5, 0.5) and (-0.5, -0.5) mix to +-0.5: RMS 0.5.
    stream->deliver<std::int16_t>({16384, 16384, -16384, -16384});
    EXPECT_FLOAT_EQ(level_of(recorder), 0.5f);
    // Frames (0.5, -0.5) cancel out: RMS 0.
    stream->deliver<std::int16_t>({16384, -16384});
    EXPECT_FLOAT_EQ(level_of(recorder), 0.0f);
    stream->deliver<std::int16_t>({8192, 8192});
    // Both channels at 8192 / 32768 = 0.25 mix to 0.25, whose RMS is 0.25.
    EXPECT_FLOAT_EQ(level_of(recorder), 0.25f);
    // An empty buffer reads as silence, not as NaN.
    stream->deliver<std::int16_t>({});
    EXPECT_EQ(level_of(recorder), 0.0f);
    // Monitoring alone never sets the recording state.
    EXPECT_FALSE(recorder.is_recording());
}

TEST_F(RecorderTest, MonitoringStartsOnceAndAlwaysStopsToZero) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_monitoring());
    clear_log();
    // A second start_monitoring is silent and builds no second stream.
    ASSERT_TRUE(recorder.start_monitoring());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(device->streams().size(), 1u);

    device->latest_stream()->deliver<float>({0.5f});
    recorder.stop_monitoring();
    // Stopping resets the level to 0 even though the last buffer read 0.5.
    EXPECT_EQ(level_of(recorder), 0.0f);
    EXPECT_TRUE(device->latest_stream()->released());
    EXPECT_TRUE(logged(Level::Info, "Mic monitoring stopped"));

    // Without a level stream: still zero, still logged.
    clear_log();
    {
        // The level value is shared behind its mutex, so the test writes it under that lock.
        std::lock_guard lock(recorder.level()->mutex);
        recorder.level()->value = 0.7f;
    }
    // This stop has no level stream left to release, yet it still zeroes the value set to 0.7 and
    // still logs.
    recorder.stop_monitoring();
    EXPECT_EQ(level_of(recorder), 0.0f);
    EXPECT_TRUE(logged(Level::Info, "Mic monitoring stopped"));
}

// Monitoring and recording each own a separate stream; a buffer delivered to one reaches only the
// level or only the sample buffer.
TEST_F(RecorderTest, RecordingAndMonitoringRunSideBySide) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_monitoring());
    auto level_stream = device->latest_stream();
    ASSERT_TRUE(recorder.start_recording());
    auto recording_stream = device->latest_stream();
    ASSERT_NE(level_stream, recording_stream);
    // The level is read every 80 ms: buffers of that length wake the level stream least.
    EXPECT_EQ(level_stream->config().fragment, kLevelFragment);
    EXPECT_EQ(recording_stream->config().fragment.count(), 0) << "the backend's short buffers";
    recording_stream->deliver<float>({0.1f});
    level_stream->deliver<float>({0.5f});
    EXPECT_EQ(buffer_of(recorder), std::vector<float>{0.1f});
    EXPECT_FLOAT_EQ(level_of(recorder), 0.5f);
    // deliver_to_all returns how many live streams got the buffer: 2 while both run, 1 after
    // stop_recording; the level becomes the RMS of -0.25, which is 0.25.
    EXPECT_EQ(device->deliver_to_all<float>({-0.25f}), 2u);
    EXPECT_FLOAT_EQ(level_of(recorder), 0.25f);
    EXPECT_EQ(recorder.stop_recording().value(), (std::vector<float>{0.1f, -0.25f}));
    EXPECT_EQ(device->deliver_to_all<float>({0.5f}), 1u);
    // Stopping the recording leaves the level stream running.
    EXPECT_FALSE(level_stream->released());
    EXPECT_FLOAT_EQ(level_of(recorder), 0.5f);
}

// A runtime stream error is logged at Error with a prefix per stream and changes nothing else:
// both keep running and the samples before the error are kept.
TEST_F(RecorderTest, RuntimeStreamErrorsAreOnlyLogged) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_recording());
    ASSERT_TRUE(recorder.start_monitoring());
    auto streams = device->streams();
    streams[0]->deliver<float>({0.1f, 0.2f});
    streams[0]->raise_error("device unplugged");
    streams[1]->raise_error("device unplugged");
    EXPECT_TRUE(logged(Level::Error, "Audio stream error: device unplugged"));
    EXPECT_TRUE(logged(Level::Error, "Monitor stream error: device unplugged"));
    EXPECT_TRUE(recorder.is_recording());
    EXPECT_TRUE(recorder.is_monitoring());
    EXPECT_EQ(recorder.stop_recording().value(), (std::vector<float>{0.1f, 0.2f}));
}

TEST_F(RecorderTest, ReleaseStopsTheRecordingAndKeepsTheLevel) {
    SharedAudioLevel level;
    SharedSampleBuffer buffer;
    {
        auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
        ASSERT_TRUE(recorder.start_monitoring());
        ASSERT_TRUE(recorder.start_recording());
        // streams()[0] is the monitoring stream, started first, and streams()[1] the recording
        // one; hence a level of 0.5 and a buffer of {0.25}.
        device->streams()[0]->deliver<float>({0.5f});
        device->streams()[1]->deliver<float>({0.25f});
        level = recorder.level();
        buffer = recorder.sample_buffer();
    }
    EXPECT_EQ(device->live_streams(), 0u);
    EXPECT_TRUE(logged(Level::Info, "Recording stopped: 1 samples, 0.00s, 16000 Hz"));
    EXPECT_FLOAT_EQ(level->value, 0.5f);
    EXPECT_EQ(buffer->samples, std::vector<float>{0.25f});
}

TEST_F(RecorderTest, ReplacingARecorderReleasesTheOldOne) {
    auto old_mic = service->add_device("old", config_of(1, 16000, SampleFormat::F32));
    auto new_mic = service->add_device("new", config_of(1, 16000, SampleFormat::F32));
    auto recorder = open("old");
    ASSERT_TRUE(recorder.start_recording());
    // Assigning a new recorder releases the old one's stream; the new one starts idle, and
    // stopping it gives nothing.
    recorder = open("new");
    EXPECT_EQ(old_mic->live_streams(), 0u);
    EXPECT_FALSE(recorder.is_recording());
    EXPECT_TRUE(recorder.stop_recording().value().empty());
    ASSERT_TRUE(recorder.start_recording());
    EXPECT_EQ(new_mic->live_streams(), 1u);
}

// A second thread delivers three-sample buffers until told to stop; stop_recording must return
// only whole buffers, and nothing may be appended afterward.
TEST_F(RecorderTest, NoSampleArrivesAfterStopReturns) {
    auto recorder = open_default(config_of(1, 16000, SampleFormat::F32));
    ASSERT_TRUE(recorder.start_recording());
    auto stream = device->latest_stream();
    std::atomic<bool> go{true};
    std::thread audio_thread([&] {
        while (go)
            stream->deliver<float>({0.1f, 0.1f, 0.1f});
    });
    // Waits for at least 1000 buffers, so stop lands while deliveries are under way.
    while (buffer_of(recorder).size() < 3000)
        std::this_thread::yield();
    auto stopped = recorder.stop_recording().value();
    auto after = buffer_of(recorder);
    go = false;
    audio_thread.join();
    EXPECT_EQ(after.size(), stopped.size());
    // A size that is a multiple of 3 shows no buffer was cut partway.
    EXPECT_EQ(stopped.size() % 3, 0u);
}

} // namespace
} // namespace quillon::testing
