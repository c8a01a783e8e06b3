#include "log/logging.h"

#include <cstdio>

int main() {
    quillon::logging::logger("quillon_lib")->info("Quillon starting...");
    std::puts("Quillon: the desktop application is not assembled yet; see README.md for what is "
              "built so far and run ./scripts/test to exercise it.");
    return 0;
}
