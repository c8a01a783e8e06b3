#pragma once

// The recorder's shared mono sample buffer: the capture callback appends to it, the audio pump
// reads what is new, the stop path copies it out. 32-bit float samples at the capture rate.

#include <memory>
#include <mutex>
#include <vector>

namespace quillon {

struct SampleBuffer {
    std::mutex mutex;
    std::vector<float> samples;
};

using SharedSampleBuffer = std::shared_ptr<SampleBuffer>;

} // namespace quillon
