// Cost of the recording callback (conversion, downmix, append to the shared buffer and the
// waveform wrapper) per delivered sample, for 1, 2 and 6 channels of F32 at 48 kHz, in
// 10 ms buffers as a sound server delivers them. Prints figures; not a test.

#include "audio/recorder.h"
#include "fixtures/fake_audio_service.h"
#include "log/logging.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

// 48000 / 100 gives 480 frames per buffer, which is 10 ms of audio.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFramesPerBuffer = kRate / 100;
constexpr std::size_t kBuffersPerRound = 6000; // one minute of audio
constexpr int kRounds = 7;

// best is the fastest round's cost per sample, and median is the middle round's.
struct Figures {
    double best_ns_per_sample;
    double median_ns_per_sample;
};

// Builds a fake F32 device with the given channel count and opens the recorder on it as the
// default device. It exits the whole process when the recorder cannot be opened.
Figures measure(std::uint16_t channels, bool with_waveform) {
    auto service = std::make_shared<testing::FakeAudioService>();
    auto device =
        service->add_device("bench", {channels, kRate, std::nullopt, audio::SampleFormat::F32});
    service->set_default_device(device);
    auto recorder = AudioRecorder::new_with_device(service, std::nullopt);
    if (!recorder) {
        std::fprintf(stderr, "cannot open the fake device: %s\n", recorder.message().c_str());
        std::exit(1);
    }

    // The write to a volatile cannot be dropped, so the waveform callback's work stays observable.
    volatile float sink = 0.0f;
    if (with_waveform)
        recorder->set_waveform_callback(20, 3, [&](const std::vector<float>& s) { sink = s[0]; });

    // A fixed seed makes the sample values repeat from run to run.
    std::mt19937 random(42);
    std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
    std::vector<float> buffer(kFramesPerBuffer * channels);
    for (auto& x : buffer)
        x = amplitude(random);

    std::vector<double> per_sample;
    for (int round = 0; round < kRounds; ++round) {
        (void)recorder->start_recording(); // empties the buffer: every round starts alike
        // The stream is fetched again each round, after start_recording.
        auto stream = device->latest_stream();
        auto start = Clock::now();
        for (std::size_t i = 0; i < kBuffersPerRound; ++i)
            stream->deliver(buffer);
        auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        (void)recorder->stop_recording();
        // The divisor counts samples, not frames. With 2 channels a buffer holds 960 samples, so a
        // round delivers 6000 × 960, or 5,760,000 samples.
        per_sample.push_back(elapsed / static_cast<double>(kBuffersPerRound * buffer.size()));
    }
    std::sort(per_sample.begin(), per_sample.end());
    // After sorting the 7 rounds, the front is the best and index 3 is the median.
    return {per_sample.front(), per_sample[per_sample.size() / 2]};
}

} // namespace

int main() {
    // Keeps log output below errors out of the printed figures.
    logging::set_level(logging::Level::Error);
    std::printf("recording callback, F32 at %u Hz, %zu frames per buffer, %zu buffers per round\n",
                kRate, kFramesPerBuffer, kBuffersPerRound);
    std::printf("%-9s %-9s %18s %18s %16s\n", "channels", "waveform", "best ns/sample",
                "median ns/sample", "median ns/frame");
    for (std::uint16_t channels : {1, 2, 6}) {
        for (bool waveform : {true, false}) {
            auto f = measure(channels, waveform);
            // The last column multiplies by the channel count to get the cost per frame. For
            // example, 6 channels at 2 ns per sample make 12 ns per frame.
            std::printf("%-9u %-9s %18.3f %18.3f %16.3f\n", channels, waveform ? "yes" : "no",
                        f.best_ns_per_sample, f.median_ns_per_sample,
                        f.median_ns_per_sample * channels);
        }
    }
    return 0;
}
