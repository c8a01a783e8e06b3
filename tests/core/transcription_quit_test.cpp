#include "core/app.h"
#include "log/logging.h"
#include "net/runtime.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Runs `work` on a thread of its own. Nothing when it has not returned in time: the thread is
// then left behind, so that a hang fails the test instead of stalling it.
template <typename F>
std::optional<std::invoke_result_t<F>> within(std::chrono::seconds limit, F work) {
    using R = std::invoke_result_t<F>;
    auto out = std::make_shared<std::promise<R>>();
    auto returned = out->get_future();
    std::thread worker([out, work = std::move(work)]() mutable {
        try {
            out->set_value(work());
        } catch (...) {
            out->set_exception(std::current_exception());
        }
    });
    if (returned.wait_for(limit) != std::future_status::ready) {
        worker.detach();
        return std::nullopt;
    }
    worker.join();
    return returned.get();
}

TranscribeArgs waiting_for_a_session() {
    TranscribeArgs args;
    args.state_machine = std::make_shared<StateMachineSlot>();
    args.input_simulator = std::make_shared<InputSimulatorSlot>();
    args.ws_handle = std::make_shared<WsHandleSlot>(); // no session ever publishes a handle
    args.seconds = 2;
    args.timings.handle_timeout = 60s;
    return args;
}

constexpr const char* kQuitting = "Transcription stopped: the application is quitting";

// Exit while a transcription waits, and a transcription that only starts waiting once the
// runtime has stopped: the step fails cleanly at once, and quitting does not wait for it.
TEST(TranscriptionWhileQuitting, FailsAtOnceAndLetsTheQuitEnd) {
    auto capture = logging::start_capture();
    auto& runtime = net::Runtime::global();
    runtime.spawn("stop_recording_and_transcribe",
                  QuillonApp::stop_recording_and_transcribe(waiting_for_a_session()));
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!capture->contains("[timing] Recording duration: 2s — starting transcription") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms); // inside its wait for the handle

    auto quit = within(10s, [] {
        net::Runtime::shutdown_global();
        return true;
    });
    ASSERT_TRUE(quit) << "quitting hangs";
    EXPECT_TRUE(capture->contains("Transcription abandoned: the application is quitting"));

    auto late =
        within(10s, [] { return QuillonApp::transcribe_and_input(waiting_for_a_session()); });
    ASSERT_TRUE(late) << "a transcription after the quit hangs";
    ASSERT_FALSE(*late);
    EXPECT_EQ(late->message(), kQuitting);
    logging::stop_capture(capture);
}

} // namespace
} // namespace quillon
