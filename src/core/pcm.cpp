/*
 * Converts captured float audio for streaming: linear-interpolation resampling, and conversion to
 * signed 16-bit little-endian PCM bytes.
 */
#include "core/app.h"

#include <algorithm>
#include <cmath>

namespace quillon {

std::vector<float> QuillonApp::resample_audio(std::span<const float> samples,
                                              std::uint32_t from_rate, std::uint32_t to_rate) {
    if (from_rate == to_rate || from_rate == 0 || to_rate == 0)
        return std::vector<float>(samples.begin(), samples.end());
    const float ratio = static_cast<float>(from_rate) / static_cast<float>(to_rate);
    // The output length is the input length divided by the rate ratio, truncated: 480 samples from
    // 48000 to 16000 Hz give ratio 3 and 160 outputs.
    const auto out_len = static_cast<std::size_t>(static_cast<float>(samples.size()) / ratio);
    std::vector<float> out;
    out.reserve(out_len);
    for (std::size_t i = 0; i < out_len; ++i) {
        const float position = static_cast<float>(i) * ratio;
        const auto k = static_cast<std::size_t>(position);
        // Output i blends the two input samples around position i times ratio by its fraction;
        // from 44100 to 16000 Hz, i = 1 sits at 2.756, so samples 2 and 3 are mixed 0.244 to
        // 0.756.
        const float f = position - static_cast<float>(k);
        if (k >= samples.size())
            continue;
        if (k + 1 < samples.size())
            out.push_back(samples[k] * (1.0f - f) + samples[k + 1] * f);
        else
            out.push_back(samples[k]);
    }
    return out;
}

std::vector<std::uint8_t> QuillonApp::f32_slice_to_pcm16_bytes(std::span<const float> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        std::int16_t value = 0;
        if (!std::isnan(x)) {
            // NaN becomes 0; other values are clamped to [-1, 1] and scaled by 32767, so 0.5 gives
            // 16383 (bytes 0xFF, 0x3F) and -1 gives -32767, never -32768.
            const float scaled =
                std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
            value = static_cast<std::int16_t>(scaled); // truncates toward zero
        }
        const auto bits = static_cast<std::uint16_t>(value);
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return out;
}

} // namespace quillon
