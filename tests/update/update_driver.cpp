// Plays the installed program's update path end to end in a process of its own, so that the
// restart may replace it: check, download and install, then restart the installed program.
// Arguments: endpoint, public key (base64), CA file, installed program, marker file.

#include "lib/update/release_updater.h"

#include <iostream>

using namespace quillon;

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: update_driver endpoint pubkey ca-file program marker\n";
        return 64;
    }
    update::UpdaterConfig config;
    config.endpoint = argv[1];
    config.pubkey = argv[2];
    config.ca_file = argv[3];
    config.program = argv[4];
    config.current_version = *app_config::SemanticVersion::parse("0.2.9");

    auto updater = update::ReleaseUpdater::create(config);
    if (!updater) {
        std::cerr << updater.message() << "\n";
        return 2;
    }
    auto release = updater->check();
    if (!release || !*release) {
        std::cerr << (release ? "no update offered" : release.message()) << "\n";
        return 3;
    }
    if (auto installed = updater->download_and_install(**release, nullptr); !installed) {
        std::cerr << installed.message() << "\n";
        return 4;
    }
    auto restarted = update::exec_program(config.program, {config.program.string(), argv[5]});
    std::cerr << restarted.message() << "\n";
    return 5;
}
