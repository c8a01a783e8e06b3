// pump_bench: what one pump pass costs, and how soon the end message follows the last audio.

#include "core/app.h"
#include "fixtures/speech_service/speech_service.h"
#include "log/logging.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A sine wave at 0.9 of full scale, advancing 0.01 radians per sample.
std::vector<float> signal(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.9f;
    return out;
}

// One pump pass per 100 ms chunk, over 60 s of audio, against copying the same chunks.
void throughput(std::uint32_t rate) {
    // A tenth of a second of samples: 4800 at 48 kHz, so 600 passes make 60 s of audio.
    const std::size_t chunk = rate / 10;
    const int passes = 600;
    auto input = signal(chunk);
    // Gathers every result's size and is printed modulo 7, so both loops' results feed the output.
    std::size_t sink = 0;

    auto start = Clock::now();
    for (int i = 0; i < passes; ++i) {
        auto bytes = QuillonApp::f32_slice_to_pcm16_bytes(
            QuillonApp::resample_audio(input, rate, kStreamSampleRate));
        sink += bytes.size();
    }
    double convert = seconds_since(start);

    start = Clock::now();
    for (int i = 0; i < passes; ++i) {
        std::vector<float> copy(input.begin(), input.end());
        sink += copy.size();
    }
    double copy = seconds_since(start);

    // At 48 kHz, for example, this is 4800 × 600 = 2,880,000 samples. Dividing by each loop's
    // seconds gives samples per second, and convert/copy gives how many times slower the
    // conversion is.
    const double samples = static_cast<double>(chunk) * passes;
    std::printf("%6u Hz: resample+convert %8.1f Msamples/s, plain copy %8.1f Msamples/s "
                "(%.1fx), %.2f us per 100 ms pass  [%zu]\n",
                rate, samples / convert / 1e6, samples / copy / 1e6, convert / copy,
                convert / passes * 1e6, sink % 7);
}

// Sorts its own copy and picks the element at p·(n−1), rounded down. With 30 values this gives
// index 14 for 0.5, 26 for 0.9, and 29, the largest, for 1.0.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

// From the moment the queue closes (the transcription step drops its sender after the pump's
// last pass) until the service has the end message.
void end_latency() {
    net::Runtime rt(3, 1);
    testing::SpeechService service;
    service.start();
    QuillonApp core;
    StreamTimings timings;
    // Ten-millisecond passes, so the 50 ms wait below spans several of them.
    timings.pump_period = std::chrono::milliseconds(10);
    core.stream_environment =
        std::make_shared<const StreamEnvironment>(StreamEnvironment{service.config(), timings});
    auto samples = std::make_shared<SampleBuffer>();
    samples->samples = signal(16000);

    std::vector<double> delays;
    for (int round = 0; round < 30; ++round) {
        service.clear_frames();
        // Each round starts a new stream task on the same core with a fresh stop signal.
        core.stop_signal = std::make_shared<StopSignal>();
        core.recording_active->store(true);
        rt.spawn("ws_stream_task", QuillonApp::ws_stream_task(core.stream_args(
                                       nullptr, AppSettings::defaults(), samples, 16000)));
        std::optional<WsStreamHandle> handle;
        // Polls every millisecond until the task has put its handle in the slot. It takes the
        // handle out and leaves the slot empty for the next round.
        while (!handle) {
            handle = rt.block_on(
                [](std::shared_ptr<WsHandleSlot> slot) -> net::Task<std::optional<WsStreamHandle>> {
                    auto guard = co_await slot->lock();
                    auto taken = std::move(*guard);
                    guard->reset();
                    co_return taken;
                }(core.ws_handle));
            if (!handle)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        core.stop_signal->raise();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the pump's last pass is done
        auto start = Clock::now();
        // Dropping the sender is what closes the queue; the clock starts just before it.
        handle->audio_sender.reset();
        service.wait_for_texts(2);
        delays.push_back(seconds_since(start) * 1e3);
        // Waits for the stream's result. The next round then starts only after recording_active
        // has gone back to false.
        rt.block_on(handle->result_receiver.receive());
        while (core.recording_active->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("queue closed -> end message at the service (loopback TLS, %zu rounds): "
                "median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                delays.size(), percentile(delays, 0.5), percentile(delays, 0.9),
                percentile(delays, 1.0));
}

} // namespace

int main() {
    logging::set_level(logging::Level::Warn); // keep the figures readable
    // Three input rates, each resampled to kStreamSampleRate, then the end-message latency.
    throughput(48000);
    throughput(44100);
    throughput(16000);
    end_latency();
    return 0;
}
