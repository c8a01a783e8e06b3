// The device list for the pages.

#include "audio/input_devices.h"
#include "fixtures/fake_audio_service.h"

#include <gtest/gtest.h>

namespace quillon::testing {
namespace {

TEST(InputDeviceNames, KeepTheHostOrderAndDuplicatesAndSkipTheRest) {
    FakeAudioService service;
    // A service with no devices gives an empty list, not an error.
    EXPECT_TRUE(audio::list_input_device_names(service).value().empty());

    service.add_device("Zebra Mic");
    service.add_device("Speakers")->set_supports_input(false);
    service.add_device(std::nullopt);
    service.add_device("Alpha Mic");
    service.add_device("Zebra Mic");
    auto names = audio::list_input_device_names(service);
    ASSERT_TRUE(names);
    // The output-only and nameless devices are dropped; both "Zebra Mic" entries stay, in the
    // order they were added.
    EXPECT_EQ(names.value(), (std::vector<std::string>{"Zebra Mic", "Alpha Mic", "Zebra Mic"}));

    service.fail_enumeration("bus error");
    names = audio::list_input_device_names(service);
    ASSERT_FALSE(names);
    // The service's own reason, "bus error", does not appear in the message.
    EXPECT_EQ(names.message(), "Failed to enumerate input devices");
}

} // namespace
} // namespace quillon::testing
