#pragma once

// Replacing the installed program: the new file is written beside the old one and renamed
// over it, so that the program on disk is always whole (the old one or the new one).

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::update {

// Writes `bytes` to a temporary file in the folder of `program`, with the old file's
// permissions (0755 when it has none), syncs it and renames it over `program`. On any failure
// the temporary file is removed and `program` is untouched.
Result<void> replace_program(const std::filesystem::path& program, std::string_view bytes);

// Starts `program` in place of this process (execv) with `arguments` (argv[0] included);
// returns only on failure.
Result<void> exec_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

// The running program's file and its command-line arguments, as the kernel reports them.
Result<std::filesystem::path> running_program();
std::vector<std::string> running_arguments();

} // namespace quillon::update
