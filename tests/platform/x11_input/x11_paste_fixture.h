#pragma once

// A paste through the X11 input backend on the test session's display, started on a thread of
// its own as the transcription step runs it, with the log captured meanwhile.

#include "log/logging.h"
#include "system/input.h"
#include "x11_test_support.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace quillon::testing {

class X11PasteFixture : public ::testing::Test {
protected:
    explicit X11PasteFixture(std::shared_ptr<InputBackend> backend)
        : simulator(std::move(backend)) {}

    void SetUp() override {
        if (!in_desktop_session())
            GTEST_SKIP() << "needs the X server of scripts/test-session";
        capture = logging::start_capture();
    }
    void TearDown() override {
        if (capture)
            logging::stop_capture(capture);
    }

    std::future<Result<void>> paste(std::string text) {
        return std::async(std::launch::async,
                          [this, text = std::move(text)] { return simulator.type_text(text); });
    }

    InputSimulator simulator;
    std::shared_ptr<logging::CaptureSink> capture;
};

} // namespace quillon::testing
