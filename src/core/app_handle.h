#pragma once

// What the core and the commands need of the running application. The window shell implements
// it; tests use the recorder in tests/fixtures/fake_app_handle.h.

#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The per-user application data directory; nullopt when it cannot be resolved.
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

    // Sends a named event with a JSON payload to every window.
    virtual Result<void> emit(const std::string& event, const nlohmann::json& payload) = 0;

    // Windows by label. Operations on a window that does not exist fail with a message.
    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> show_window(std::string_view label) = 0;
    virtual Result<void> hide_window(std::string_view label) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

} // namespace quillon
