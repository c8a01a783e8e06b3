#include "lib/command_line.h"
#include "lib/run.h"

namespace quillon {

int main(int argc, char** argv) {
    // --help, --version and a wrong argument are answered before anything opens the display
    // or reads the user's files.
    if (auto answered = command_line::read(argc, argv).exit_status)
        return *answered;
    return run::run(argc, argv);
}

} // namespace quillon

int main(int argc, char** argv) {
    return quillon::main(argc, argv);
}
