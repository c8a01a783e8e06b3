/*
 * Tests FrameAssembler with 4-byte frames. Each case pushes fragments of a byte ramp one by one
 * and records the size of every span the callback receives, appending its bytes to out. The
 * recorded sizes, the bytes still pending and the joined output are then checked against the case.
 */
#include "platform/linux/pulse/frame_assembler.h"

#include <gtest/gtest.h>
#include <numeric>

namespace quillon::pulse {
namespace {

// Cuts a run of 4-byte frames (bytes 0, 1, 2, ...) into fragments of the given sizes and
// checks that exactly the whole frames come out, in order and unchanged.
TEST(FrameAssembler, PassesOnlyWholeFramesInOrder) {
    struct Case {
        const char* what;
        std::vector<std::size_t> fragments;
        std::vector<std::size_t> emitted; // sizes handed on
        // Bytes of an unfinished frame still held after the last push.
        std::size_t pending;
    };
    // Realignment traced: 5 bytes give one frame and keep 1, the next 3 complete a second frame,
    // and the final 8 arrive aligned and pass as a single span of 8.
    const Case cases[] = {
        {"aligned fragments pass straight through", {8, 4, 12}, {8, 4, 12}, 0},
        {"a frame cut in two", {6, 2}, {4, 4}, 0},
        {"a frame cut in three", {1, 1, 2}, {4}, 0},
        {"a cut that never completes", {4, 3}, {4}, 3},
        {"empty fragments are ignored", {0, 4, 0}, {4}, 0},
        {"realignment after a cut", {5, 3, 8}, {4, 4, 8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t total = std::accumulate(c.fragments.begin(), c.fragments.end(), std::size_t{0});
        std::vector<std::uint8_t> bytes(total);
        // A uint8_t ramp, so every byte's value shows its position; the largest case is 24 bytes,
        // well below where it would wrap.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});

        FrameAssembler frames(4);
        std::vector<std::size_t> emitted;
        std::vector<std::uint8_t> out;
        std::size_t at = 0;
        for (std::size_t size : c.fragments) {
            frames.push({bytes.data() + at, size}, [&](std::span<const std::uint8_t> whole) {
                emitted.push_back(whole.size());
                out.insert(out.end(), whole.begin(), whole.end());
            });
            at += size;
        }
        EXPECT_EQ(emitted, c.emitted);
        EXPECT_EQ(frames.pending_bytes(), c.pending);
        // Compared against the prefix of out's length, so any reordering, duplication or change of
        // bytes fails.
        EXPECT_EQ(out, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + out.size()));
    }
}

} // namespace
} // namespace quillon::pulse
