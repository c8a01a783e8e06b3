#pragma once

// The three blocking-lock fields of the core: each a value behind a mutex of its own, shared
// by reference between the core, its background init thread and its tasks.

#include "audio/recorder.h"
#include "core/state_machine.h"
#include "system/input.h"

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

// Its presence marks the paste as ready.
struct InputSimulatorSlot {
    std::mutex mutex;
    std::optional<InputSimulator> simulator;
};

} // namespace quillon
