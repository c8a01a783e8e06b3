#include "lib/run.h"

namespace quillon {

int main(int argc, char** argv) {
    return run::run(argc, argv);
}

} // namespace quillon

int main(int argc, char** argv) {
    return quillon::main(argc, argv);
}
