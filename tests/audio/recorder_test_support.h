/*
 * Gives the recorder's unit tests a fixture that owns a fake audio service, captures log records
 * for the test's lifetime and opens AudioRecorder instances on that service. SetUp starts the
 * capture that TearDown stops. The log helpers read only records whose target is the recorder's,
 * so assertions ignore other components. open_default first registers a named device as the
 * default and then opens. The buffer and level readers return copies taken under each shared
 * object's own mutex.
 */
#pragma once

// Shared by the recorder's unit tests: a fake service, a log capture and a few shortcuts.

#include "audio/recorder.h"
#include "fixtures/fake_audio_service.h"
#include "log/logging.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { m_capture = logging::start_capture(); }
    void TearDown() override { logging::stop_capture(m_capture); }

    AudioRecorder open(const std::optional<std::string>& name = std::nullopt) {
        auto recorder = AudioRecorder::new_with_device(service, name);
        if (!recorder) {
            ADD_FAILURE() << "opening failed: " << recorder.message();
            // A failed open aborts the whole test process, because the caller expects an
            // AudioRecorder by value and there is none to return.
            std::abort();
        }
        return std::move(recorder).value();
    }

    // A default device with the given configuration, opened.
    AudioRecorder open_default(audio::SupportedStreamConfig config) {
        device = service->add_device("Built-in Microphone", config);
        service->set_default_device(device);
        return open();
    }

    std::vector<float> buffer_of(const AudioRecorder& recorder) {
        // The mutex is held while copying, so the snapshot is never read while another thread
        // writes the samples.
        std::lock_guard lock(recorder.sample_buffer()->mutex);
        return recorder.sample_buffer()->samples;
    }

    float level_of(const AudioRecorder& recorder) {
        std::lock_guard lock(recorder.level()->mutex);
        return recorder.level()->value;
    }

    // The records of the recorder's target, in order.
    std::vector<logging::CaptureSink::Record> records() const {
        std::vector<logging::CaptureSink::Record> out;
        for (auto& r : m_capture->records())
            if (r.target == "quillon_lib::audio::recorder")
                out.push_back(r);
        return out;
    }
    bool logged(logging::Level level, const std::string& message) const {
        auto all = records();
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& r) { return r.level == level && r.message == message; });
    }
    // Index of the first record with `message`, or -1.
    int position_of(const std::string& message) const {
        auto all = records();
        // Positions count only the filtered records, so comparing two positions tells the order of
        // the recorder's own messages.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].message == message)
                return static_cast<int>(i);
        return -1;
    }
    void clear_log() { m_capture->clear(); }

    std::shared_ptr<FakeAudioService> service = std::make_shared<FakeAudioService>();
    FakeDevicePtr device;

private:
    std::shared_ptr<logging::CaptureSink> m_capture;
};

inline audio::SupportedStreamConfig config_of(std::uint16_t channels, std::uint32_t rate,
                                              audio::SampleFormat format) {
    // Fields are filled in declaration order with the third left as nullopt; config_of(2, 48000,
    // F32) gives two channels at 48000 with F32 samples.
    return {channels, rate, std::nullopt, format};
}

} // namespace quillon::testing
