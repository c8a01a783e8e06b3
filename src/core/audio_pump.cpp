#include "core/app.h"
#include "log/logging.h"

#include <boost/asio/steady_timer.hpp>

namespace quillon {

net::Task<> QuillonApp::audio_pump(AudioPumpArgs args) {
    auto log = logging::logger("quillon_lib::core::app");
    net::asio::steady_timer timer(co_await net::asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now(); // the first pass runs at once
    std::size_t read_position = 0;

    for (;;) {
        timer.expires_at(next_tick);
        co_await timer.async_wait(net::asio::use_awaitable);
        next_tick += args.timings.pump_period;

        // The flag before the buffer: the stop path raises it only after the recorder stopped,
        // so the pass that first sees it finds every sample of the recording.
        const bool stopping = args.stop_signal->raised();
        std::vector<float> fresh;
        bool discarded = false;
        {
            std::lock_guard lock(args.samples->mutex);
            // Checked under the buffer lock: the next recording empties the buffer under the
            // same lock, after the refused recording was abandoned and after the next recording
            // took its number, so none of its audio can slip into this session.
            discarded = args.stop_signal->abandoned() || args.recording.superseded();
            const auto& buffer = args.samples->samples;
            if (!discarded && buffer.size() > read_position)
                fresh.assign(buffer.begin() + static_cast<std::ptrdiff_t>(read_position),
                             buffer.end());
        }
        read_position += fresh.size();

        if (discarded) {
            // Lets the session finish now even though the handle's sender is still out there.
            args.sender.finish();
            log->debug("WS polling task finished, sent {} native samples total", read_position);
            co_return;
        }

        if (!fresh.empty()) {
            auto chunk = f32_slice_to_pcm16_bytes(
                resample_audio(fresh, args.sample_rate, kStreamSampleRate));
            // Waits for room when the queue is full: back-pressure, never dropped audio.
            auto sending = args.sender.send(std::move(chunk));
            const bool accepted = co_await std::move(sending);
            if (!accepted) {
                log->debug("WS polling task finished, sent {} native samples total", read_position);
                co_return;
            }
        }

        if (stopping) {
            log->debug("[timing] Poll loop final drain done, sent {}samples total", read_position);
            log->debug("WS polling task finished, sent {} native samples total", read_position);
            co_return;
        }
    }
}

} // namespace quillon
