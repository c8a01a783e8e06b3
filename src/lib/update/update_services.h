#pragma once

// Puts the updater and the process restart in place of the shell's stand-ins, and gives the
// check_for_updates command the same configuration. Called once by the setup hook.

#include "lib/update/release_updater.h"
#include "util/result.h"

#include <memory>
#include <string>
#include <vector>

namespace quillon {

namespace shell {
class ShellApp;
class Updater;
class ProcessRestarter;
} // namespace shell

Result<void> register_update_services(shell::ShellApp& app);

// The services behind the pages' updater and process restart. The updater's check remembers
// the release it offered; download_and_install fetches that one (checking first when nothing
// was offered yet).
std::shared_ptr<shell::Updater> make_shell_updater(update::UpdaterConfig config);
std::shared_ptr<shell::ProcessRestarter> make_exec_restarter(std::filesystem::path program,
                                                             std::vector<std::string> arguments);

} // namespace quillon
