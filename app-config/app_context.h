#pragma once

// The application context: everything the program carries built in about itself, constructed
// once at start-up and handed to the window shell. Nothing in it changes while the program
// runs, and nothing of it is read from a file.

#include "app-config/app_config.h"
#include "app-config/permissions.h"
#include "app-config/semantic_version.h"
#include "assets/asset_table.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quillon::app_config {

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string program_name; // also the executable's name
};

// Raw RGBA, 4 bytes a pixel: the shell's default window icon and the tray's picture.
struct WindowIcon {
    int width = 32;
    int height = 32;
    std::span<const std::uint8_t> rgba;
};

WindowIcon default_window_icon();

struct ApplicationContext {
    AppConfig config;
    PackageInfo package;
    WindowIcon default_window_icon;
    const assets::AssetTable* assets = nullptr; // static data, lives for the whole run
    PermissionTable permissions;
};

} // namespace quillon::app_config

namespace quillon::run {

// Builds the context. Throws std::runtime_error should a built-in value not parse (the version
// or a window pattern), which is a fault of the build, not of the user's machine.
app_config::ApplicationContext inner();

// Runs `inner` on a thread of its own with an 8 MiB stack and waits for it. Errors:
// "unable to create thread with 8MiB stack", or "failed to create the generated application
// context: " and the cause, when `inner` ends abnormally.
Result<app_config::ApplicationContext> build_context_on_own_thread();

// Runs `work` on a new thread named "app-context" with an 8 MiB stack and waits for it; an
// exception thrown by `work` becomes the error. The start-up code uses it through the above.
Result<void> run_on_context_thread(const std::function<void()>& work);

} // namespace quillon::run
