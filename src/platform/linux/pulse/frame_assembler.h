#pragma once

// Hands on only whole frames. The server's fragments end on frame boundaries in practice, but a
// frame cut between two fragments would shift every channel of every later frame, so the cut
// bytes are kept until the rest arrives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon::pulse {

class FrameAssembler {
public:
    explicit FrameAssembler(std::size_t frame_bytes)
        : m_frame_bytes(frame_bytes) {}

    // Calls `emit(std::span<const std::uint8_t>)` with the whole frames that `bytes` completes.
    template <typename Emit>
    void push(std::span<const std::uint8_t> bytes, Emit&& emit) {
        if (m_partial.empty() && bytes.size() % m_frame_bytes == 0) {
            if (!bytes.empty())
                emit(bytes);
            return;
        }
        m_partial.insert(m_partial.end(), bytes.begin(), bytes.end());
        const std::size_t whole = m_partial.size() - m_partial.size() % m_frame_bytes;
        if (whole == 0)
            return;
        emit(std::span<const std::uint8_t>(m_partial.data(), whole));
        m_partial.erase(m_partial.begin(), m_partial.begin() + static_cast<std::ptrdiff_t>(whole));
    }

    std::size_t pending_bytes() const { return m_partial.size(); }

private:
    std::size_t m_frame_bytes;
    std::vector<std::uint8_t> m_partial;
};

} // namespace quillon::pulse
