#pragma once

namespace quillon {

// Builds and runs the application; returns the exit status once the main loop has ended.
// Program flags: --automation lets WebKitWebDriver drive the windows.
int run(int argc, char** argv);

} // namespace quillon
