// The transcription step: after the stop path, wait for the session's handle, close the audio
// queue from this side, wait for the transcript, paste it and count the dictation.

#include "config/history.h"
#include "config/usage.h"
#include "core/app.h"
#include "core/recording_window_ops.h"
#include "log/logging.h"

#include <chrono>
#include <exception>
#include <fmt/format.h>
#include <future>

namespace quillon {
namespace {

auto log() {
    return logging::logger("quillon_lib::core::app");
}

using Clock = std::chrono::steady_clock;

long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

Result<void> apply(StateMachineSlot& slot, StateEvent event) {
    std::lock_guard lock(slot.mutex);
    QTRY(slot.machine.handle_event(std::move(event)));
    return ok();
}

// Waits for a task of the runtime. Once the runtime has stopped (the user quit meanwhile) the
// wait fails at once: nothing would ever finish the task, and this step must let the quit end.
template <typename T>
Result<T> wait_for(net::Runtime& runtime, net::Task<T> task) {
    try {
        return runtime.block_on(std::move(task));
    } catch (const std::future_error&) {
        log()->warn("Transcription abandoned: the application is quitting");
        return fail("Transcription stopped: the application is quitting");
    }
}

} // namespace

net::Task<std::optional<WsStreamHandle>>
QuillonApp::ws_transcribe(std::shared_ptr<WsHandleSlot> ws_handle, std::uint64_t recording,
                          TranscribeTimings timings) {
    auto deadline = Clock::now() + timings.handle_timeout;
    for (;;) {
        {
            auto slot = co_await ws_handle->lock();
            // Another recording's handle carries another conversation's transcript.
            if (slot->has_value() && (*slot)->recording == recording) {
                std::optional<WsStreamHandle> taken = std::move(*slot);
                slot->reset();
                co_return taken;
            }
        }
        if (Clock::now() >= deadline)
            co_return std::nullopt;
        auto pause = net::sleep_for(timings.handle_poll);
        co_await std::move(pause);
    }
}

Result<void> QuillonApp::transcribe_and_input(const TranscribeArgs& args) {
    auto& runtime = net::Runtime::global();
    auto t0 = Clock::now();
    log()->info("[timing] Recording duration: {}s — starting transcription", args.seconds);

    auto t1 = Clock::now();
    auto handle =
        QTRY(wait_for(runtime, ws_transcribe(args.ws_handle, args.recording, args.timings)));
    if (!handle)
        return fail("WS session not ready");
    log()->info("[timing] WS handle ready: {}ms after stop", elapsed_ms(t1));

    // With the pump's own sender gone after its final pass, this closes the audio queue and
    // the session sends its end message.
    handle->audio_sender.reset();

    auto t2 = Clock::now();
    auto received = QTRY(wait_for(
        runtime, handle->result_receiver.receive(Clock::now() + args.timings.result_timeout)));
    log()->info("[timing] Server response: {}ms (end→result)", elapsed_ms(t2));
    std::string text;
    switch (received.status) {
    case ResultChannel::Status::Value:
        if (!*received.value)
            return received.value->error();
        text = std::move(*received.value).value();
        log()->info("WS transcription succeeded");
        break;
    case ResultChannel::Status::Closed:
        return fail("WS result channel closed");
    case ResultChannel::Status::TimedOut:
        return fail("WS transcript timeout");
    }

    log()->info("[timing] Total stop→text: {}ms", elapsed_ms(t0));
    log()->info("Transcription: \"{}\"", text);

    QTRY(apply(*args.state_machine, StateEvent::TranscriptionCompleted{text}));
    const auto& app = args.app;
    if (app) {
        if (auto emitted = app->emit("transcription_result", text); !emitted)
            return fail(fmt::format("Failed to emit transcription result: {}", emitted.message()));
    }

    if (!text.empty()) {
        log()->info("Typing text...");
        if (app) {
            if (auto emitted = app->emit("state_changed", "inputting"); !emitted)
                return fail(fmt::format("Failed to emit event: {}", emitted.message()));
        }
        Result<void> typed = ok();
        {
            // Held for the whole paste so two pastes never interleave on the clipboard.
            std::lock_guard lock(args.input_simulator->mutex);
            if (args.input_simulator->simulator) {
                typed = args.input_simulator->simulator->type_text(text);
                if (typed)
                    log()->info("Text input complete");
            } else {
                if (app)
                    (void)app->emit("error", "Input simulator not initialized");
                typed = fail("Input simulator not initialized");
            }
        }
        QTRY(std::move(typed));
    } else {
        log()->warn("Transcription result empty, skipping input");
    }

    QTRY(apply(*args.state_machine, StateEvent::InputCompleted{}));

    if (app) {
        if (auto emitted = app->emit("state_changed", "idle"); !emitted)
            return fail(fmt::format("Failed to emit event: {}", emitted.message()));
        close_recording_window(*app);
        usage::record_to_file(usage_path(app.get()), usage::character_count(text), args.seconds);
        (void)app->emit("usage_updated", nullptr);
        history::append(history_path(app.get()), text, static_cast<double>(args.seconds));
        (void)app->emit("history_updated", nullptr);
    }
    log()->info("Full pipeline complete");
    return ok();
}

net::Task<> QuillonApp::stop_recording_and_transcribe(TranscribeArgs args) {
    auto& runtime = net::Runtime::global();
    Result<void> outcome = ok();
    try {
        // Awaited as a named value: g++ 12 mishandles temporaries inside co_await expressions.
        auto work = runtime.run_blocking([&args] { return transcribe_and_input(args); });
        outcome = co_await std::move(work);
    } catch (const std::exception& e) {
        outcome = fail(fmt::format("transcription thread panicked: {}", e.what()));
    } catch (...) {
        outcome = fail("transcription thread panicked: unknown failure");
    }
    if (outcome)
        co_return;

    log()->error("Transcription/input failed: {}", outcome.message());
    {
        std::lock_guard lock(args.state_machine->mutex);
        args.state_machine->machine.reset();
    }
    if (args.app) {
        (void)args.app->emit("error", fmt::format("Transcription failed: {}", outcome.message()));
        (void)args.app->emit("state_changed", "idle");
        close_recording_window(*args.app);
    }
}

} // namespace quillon
