#pragma once

// The live microphone level of the Home page: while MIC_MONITORING is set, the mic level
// thread sends "mic_level" with the current level every 80 ms, the first at once.
//
// There is never more than one such thread. A start that comes while the thread of an earlier
// start is still winding down hands that thread the new level instead of starting a second
// one, so the page never receives two interleaved streams of levels.
//
// Locks: the controller's lock is a leaf, never held together with the QuillonApp mutex; the
// thread takes the level lock once per pass, without the controller's lock.

#include "audio/recorder.h"
#include "core/app_handle.h"
#include "util/result.h"

#include <atomic>
#include <chrono>
#include <cstddef>

namespace quillon {

// Set while the level is on: the mic level thread's signal to go on.
extern std::atomic<bool> MIC_MONITORING;

namespace mic_level {

inline constexpr std::chrono::milliseconds kPeriod{80};

// Sets MIC_MONITORING and sends `level` through `app`: starts the thread, or, when it is still
// running, makes it send the new level at once. Fails (flag cleared) when the system refuses a
// new thread.
Result<void> start(SharedAudioLevel level, AppHandlePtr app);

// The thread reads `level` from now on (the recorder was replaced while monitoring). False,
// and nothing changed, when monitoring is off.
bool follow(SharedAudioLevel level);

// Clears MIC_MONITORING and wakes the thread, which ends without sending again.
void stop();

// How many mic level threads are alive (0 or 1); for tests.
std::size_t live_threads();

} // namespace mic_level
} // namespace quillon
