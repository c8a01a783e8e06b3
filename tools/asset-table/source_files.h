#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillon::asset_table {

struct SourceFile {
    std::string key; // "/" + path relative to the folder, "/" between folders
    std::vector<std::uint8_t> bytes;
};

// Every regular file below `folder`, sorted by key. A folder that does not exist gives none:
// the program must still link when the front-end has not been built.
Result<std::vector<SourceFile>> read_folder(const std::filesystem::path& folder);

// The files of `folder` itself (not below it) whose names end in `extension`, sorted by key.
Result<std::vector<SourceFile>> read_files_with_extension(const std::filesystem::path& folder,
                                                          const std::string& extension);

} // namespace quillon::asset_table
