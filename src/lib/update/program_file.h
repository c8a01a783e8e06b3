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

// What an update says when the installed copy is not the user's to replace.
inline constexpr const char* kManagedCopyMessage =
    "This copy of Quillon is managed by the system's package manager: update it there";

// Where the system's package manager keeps the list of each installed package's files
// (<folder>/<package>.list, one path a line).
inline constexpr const char* kPackageListsFolder = "/var/lib/dpkg/info";

// Whether an update may put a new file in place of `program`. Fails with kManagedCopyMessage
// when this user cannot write the file or its folder (a copy in /usr/bin), or when `package`'s
// file list in `package_lists` names the file: a copy a package installed belongs to the package
// manager even for a user (root) who could write over it, and replacing it would leave the
// package's files different from what it recorded.
Result<void> check_replaceable(const std::filesystem::path& program, std::string_view package,
                               const std::filesystem::path& package_lists);

// Starts `program` in place of this process (execv) with `arguments` (argv[0] included);
// returns only on failure.
Result<void> exec_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

// The running program's file and its command-line arguments, as the kernel reports them.
Result<std::filesystem::path> running_program();
std::vector<std::string> running_arguments();

} // namespace quillon::update
