// The "new release" of the install test: once started in place of the updater's process it
// writes a line into the file named by its first argument.

#include <fstream>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::ofstream(argv[1]) << "restarted as the new release, " << argc - 1 << " argument(s)\n";
    return 0;
}
