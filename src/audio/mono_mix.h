#pragma once

// Turning a device buffer into mono 32-bit float samples. Kept inline: it runs for every buffer
// on the audio thread and the compiler should see the whole loop.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon::audio {

inline float to_float(std::int16_t x) {
    return static_cast<float>(x) * (1.0f / 32768.0f);
}
inline float to_float(std::uint16_t x) {
    return static_cast<float>(x) * (1.0f / 32768.0f) - 1.0f;
}
inline float to_float(float x) {
    return x;
}

// Appends one mono sample per group of `channels` interleaved samples: the mean of the group.
// A last group shorter than `channels` is still divided by `channels`, so that a cut-off frame
// is not made louder than its neighbours.
template <typename T>
void append_mono(std::span<const T> interleaved, std::size_t channels, std::vector<float>& out) {
    if (channels <= 1) {
        out.reserve(out.size() + interleaved.size());
        for (T x : interleaved)
            out.push_back(to_float(x));
        return;
    }
    const std::size_t groups = (interleaved.size() + channels - 1) / channels;
    const float divisor = static_cast<float>(channels);
    out.reserve(out.size() + groups);
    std::size_t i = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t end = std::min(i + channels, interleaved.size());
        float sum = 0.0f;
        for (; i < end; ++i)
            sum += to_float(interleaved[i]);
        out.push_back(sum / divisor);
    }
}

// Root mean square of `mono`. An empty buffer has level 0.0 (silence) rather than the NaN of
// 0/0, so that the level sent to the pages is always a number.
inline float rms(std::span<const float> mono) {
    if (mono.empty())
        return 0.0f;
    float sum = 0.0f;
    for (float x : mono)
        sum += x * x;
    return std::sqrt(sum / static_cast<float>(mono.size()));
}

} // namespace quillon::audio
