#pragma once

namespace quillon::run {

// Builds and runs the application; returns the exit status once the main loop has ended.
// `run::inner` builds the context it runs with. Program flags: --automation lets WebKitWebDriver
// drive the windows.
int run(int argc, char** argv);

} // namespace quillon::run
