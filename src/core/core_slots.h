#pragma once

// The three blocking-lock fields of the core: each a value behind a mutex of its own, shared
// by reference between the core, its background init thread and its tasks.

#include "audio/recorder.h"
#include "core/state_machine.h"
#include "system/input.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace quillon {

struct StateMachineSlot {
    std::mutex mutex;
    StateMachine machine;
};

// Set by the background init thread, later replaced (never emptied) when the device changes.
struct RecorderSlot {
    std::mutex mutex;
    std::optional<AudioRecorder> recorder;
};

// Its presence marks the paste as ready. The mutex is held for the whole of each paste, so the
// readiness test reads `in_place` instead: set once, right after the simulator is stored, and
// never cleared, so that a hot-key press during a paste never waits for the paste to end.
struct InputSimulatorSlot {
    std::mutex mutex;
    std::optional<InputSimulator> simulator;
    std::atomic<bool> in_place{false};
};

} // namespace quillon
