#pragma once

// Writes a BuiltTable as one C++ source and one blob file of the concatenated streams. The
// source pulls the blob in with the assembler's .incbin: a multi-megabyte byte list in C++
// would take the compiler far longer than the assembler needs for the raw file.

#include "asset-table/table_builder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::asset_table {

struct TableSource {
    std::string cpp;
    std::vector<std::uint8_t> blob;
};

// `qualified_function` such as "quillon::assets::embedded_assets": the function the source
// defines, returning the table. `blob_path` is where the blob will be written.
TableSource write_table_source(const BuiltTable& table, const std::string& qualified_function,
                               const std::filesystem::path& blob_path);

} // namespace quillon::asset_table
