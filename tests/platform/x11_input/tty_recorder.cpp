// Runs inside a terminal emulator and records every byte the terminal sends to its tty, as a
// shell would receive them: the tty in raw mode (no echo, no line editing, no signals), bracketed
// paste on.
//
//   tty_recorder <file>
//
// Once the terminal has answered a device-attributes query sent after the bracketed-paste
// switch (so it has read the switch), <file>.ready appears; from then on each byte read is
// appended to <file> at once. Ends when the terminal closes the tty.

#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tty_recorder <file>\n");
        return 2;
    }
    const std::string path = argv[1];
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        std::perror("tty_recorder: stdin is no terminal");
        return 1;
    }
    cfmakeraw(&mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);

    // Bracketed paste on, then primary device attributes: the answer ends with 'c'.
    const char setup[] = "\033[?2004h\033[c";
    write_all(STDOUT_FILENO, setup, sizeof setup - 1);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1 && byte != 'c') {
    }

    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 1;
    std::setvbuf(out, nullptr, _IONBF, 0);
    if (FILE* ready = std::fopen((path + ".ready").c_str(), "w"))
        std::fclose(ready);
    const char prompt[] = "recording\r\n";
    write_all(STDOUT_FILENO, prompt, sizeof prompt - 1);

    char buffer[4096];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
            break;
        std::fwrite(buffer, 1, static_cast<size_t>(got), out);
    }
    std::fclose(out);
    return 0;
}
