/*
 * Helpers shared by the record tests. Each test gets its own emptied folder under the system temp
 * directory, and files are read and written whole in binary mode. Fixtures load by name from
 * QUILLON_TEST_DATA_DIR, a folder can be searched by file-name prefix, and a path's inode can be
 * looked up.
 */
#pragma once

// Small helpers of the record tests: a fresh folder per test, whole-file reads and writes,
// fixture files by name.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillon::testing {

// The folder is keyed by process id and by suite and test name, so parallel runs and separate
// tests never share one; leftovers of an earlier run are removed first.
inline std::filesystem::path fresh_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               ("quillon-config-test-" + std::to_string(::getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Truncates, so a shorter write never leaves a tail of the old file's bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string fixture(const std::string& name) {
    return read_bytes(std::filesystem::path(QUILLON_TEST_DATA_DIR) / name);
}

// Every file in `dir` whose name starts with `prefix`.
inline std::vector<std::filesystem::path> files_starting_with(const std::filesystem::path& dir,
                                                              const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(e.path());
    return found;
}

inline ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

} // namespace quillon::testing
