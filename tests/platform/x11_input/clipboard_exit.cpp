// A process that puts its argument on the clipboard through the X11 input backend and then ends
// as Quillon does at exit: it hands the clipboard to a running clipboard manager first. It writes
// "handed over in <ms>" with the time the hand-over took, then ends.

#include "platform/linux/x11_input/x11_input_backend.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    auto backend = quillon::x11::make_input_backend();
    auto clipboard = backend->open_clipboard();
    if (!clipboard || !clipboard.value()->set_text(argv[1])) {
        std::fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    quillon::x11::keep_clipboard_after_exit();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("handed over in %lld\n", static_cast<long long>(took.count()));
    return 0;
}
