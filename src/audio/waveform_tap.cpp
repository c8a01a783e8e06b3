/*
 * Passes thinned buffers to the waveform callback under the tap's own lock, reusing the picked
 * vector from one call to the next.
 */
#include "audio/waveform_tap.h"

#include <utility>

namespace quillon {

WaveformTap::WaveformTap(std::size_t step, std::size_t interval, WaveformCallback callback)
    : m_step(step == 0 ? 1 : step)
    , m_interval(interval == 0 ? 1 : interval)
    , m_callback(std::move(callback)) {}

void WaveformTap::operator()(const std::vector<float>& mono) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    // With an interval of 3, only calls 3, 6 and 9 pass; the constructor turns 0 into 1, so the
    // divisor is never zero.
    if (m_calls % m_interval != 0)
        return;
    m_picked.clear();
    for (std::size_t i = 0; i < mono.size(); i += m_step)
        m_picked.push_back(mono[i]);
    if (!m_picked.empty() && m_callback)
        m_callback(m_picked);
}

} // namespace quillon
