#pragma once

// A command rig whose SharedAppState holds a real QuillonApp, with its recorder opened on a
// given audio service (a fake, or the platform's in the desktop session), and helpers to watch
// the "mic_level" events.

#include "command_rig.h"
#include "core/app.h"
#include "lib/commands/mic_level.h"

#include <chrono>
#include <functional>
#include <thread>

namespace quillon::testing {

using namespace std::chrono_literals;

// Waits for `done`; false after the deadline. Only keeps a broken part from hanging a test.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = 10s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class AudioRig : public CommandRig {
public:
    // `service` empty: the process-wide service.
    explicit AudioRig(audio::AudioServicePtr service) {
        shared_app().app = QuillonApp::create();
        shared_app().app->audio_service = std::move(service);
    }
    ~AudioRig() {
        // The level thread is process-wide: leave it stopped for the next test.
        call("stop_mic_monitor");
        eventually([] { return mic_level::live_threads() == 0; });
    }

    QuillonApp& core() { return *shared_app().app; }
    Result<void> open_recorder(const std::optional<std::string>& device) {
        return core().reinit_recorder(device);
    }

    std::vector<float> levels() {
        std::vector<float> out;
        for (const auto& e : app().events())
            if (e.name == "mic_level")
                out.push_back(e.payload.get<float>());
        return out;
    }
    std::size_t level_count() { return levels().size(); }
    bool wait_levels(std::size_t count, std::chrono::milliseconds deadline = 10s) {
        return eventually([&] { return level_count() >= count; }, deadline);
    }
    // Waits for a "mic_level" event carrying more than `above`.
    bool wait_level_above(float above, std::chrono::milliseconds deadline = 10s) {
        return eventually(
            [&] {
                for (float v : levels())
                    if (v > above)
                        return true;
                return false;
            },
            deadline);
    }
};

} // namespace quillon::testing
