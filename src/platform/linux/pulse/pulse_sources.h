#pragma once

// Questions to the sound server about its sources (the devices that offer input).

#include "platform/linux/pulse/pulse_connection.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::pulse {

struct SourceInfo {
    std::string name;        // the server's identifier, e.g. "vmic.monitor"
    std::string description; // what the sound settings show, e.g. "Monitor of VirtualMic"
    std::uint8_t channels = 0;
    std::uint32_t rate = 0;
};

// Every source, monitors of outputs included, in the server's order.
Result<std::vector<SourceInfo>> list_sources(PulseConnection& connection);
Result<SourceInfo> find_source(PulseConnection& connection, const std::string& name);
// The server's default source of the moment; an error when it has none.
Result<SourceInfo> default_source(PulseConnection& connection);

} // namespace quillon::pulse
