#pragma once

// An application that has taken the pasted text may not be done reading yet: Chromium asks for
// TARGETS again (and again) after the text, and drops the paste when the clipboard changes
// owner meanwhile. So once the focused client has taken the text, the earlier text is put back
// only after that client has sent no request for kQuiet. Fast applications are quiet long
// before the paste's 150 ms floor has passed.

#include <chrono>

namespace quillon::x11 {

class ReaderQuiet {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{80};

    // The focused client sent a request at `at`.
    void heard(Clock::time_point at) { m_last = at; }
    // From when on it counts as done reading.
    Clock::time_point quiet_from() const { return m_last + kQuiet; }

private:
    Clock::time_point m_last{};
};

} // namespace quillon::x11
