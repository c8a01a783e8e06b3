#pragma once

// The waveform wrapper: passes every N-th buffer of a recording, thinned to every S-th sample,
// to the callback that feeds the recording window.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon {

using WaveformCallback = std::function<void(const std::vector<float>& samples)>;

class WaveformTap {
public:
    // A step or an interval of 0 is taken as 1 (every sample, every buffer).
    WaveformTap(std::size_t step, std::size_t interval, WaveformCallback callback);

    // Called by the recording stream inside the sample-buffer lock; takes the tap's own lock
    // (which is never taken the other way round).
    void operator()(const std::vector<float>& mono);

private:
    std::mutex m_mutex;
    std::size_t m_step;
    std::size_t m_interval;
    std::size_t m_calls = 0;
    WaveformCallback m_callback;
    std::vector<float> m_picked;
};

using SharedWaveformTap = std::shared_ptr<WaveformTap>;

} // namespace quillon
