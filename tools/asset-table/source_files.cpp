/*
 * Reads files from disk into key and byte pairs. One function walks a folder recursively; the
 * other lists a single folder filtered by extension. Both read each file whole and return the list
 * sorted by key. A missing folder gives an empty list, while a listing error or an unreadable file
 * fails the whole call.
 */
#include "asset-table/source_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quillon::asset_table {

namespace fs = std::filesystem;

namespace {

Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected here; only bad() is treated as a read fault.
    if (in.bad())
        return fail("cannot read " + path.string());
    return bytes;
}

void sort_by_key(std::vector<SourceFile>& files) {
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
}

} // namespace

Result<std::vector<SourceFile>> read_folder(const fs::path& folder) {
    std::vector<SourceFile> files;
    std::error_code ec;
    // With an error code, a missing path yields false instead of throwing, so the empty list is
    // returned.
    if (!fs::is_directory(folder, ec))
        return files;
    // The walk stops at the first listing error, and the check after the loop turns it into a
    // failure.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        SourceFile file;
        // generic_string joins folders with "/" on every platform; <folder>/js/app.js gives
        // "/js/app.js".
        file.key = "/" + fs::relative(it->path(), folder).generic_string();
        file.bytes = QTRY(read_bytes(it->path()));
        files.push_back(std::move(file));
    }
    if (ec)
        return fail("cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified, so sorting makes the output the same on every run.
    sort_by_key(files);
    return files;
}

Result<std::vector<SourceFile>> read_files_with_extension(const fs::path& folder,
                                                          const std::string& extension) {
    std::vector<SourceFile> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != extension)
            continue;
        SourceFile file;
        // Keys here are bare file names with no leading "/", such as "boot.js".
        file.key = it->path().filename().string();
        file.bytes = QTRY(read_bytes(it->path()));
        files.push_back(std::move(file));
    }
    if (ec)
        return fail("cannot list " + folder.string() + ": " + ec.message());
    sort_by_key(files);
    return files;
}

} // namespace quillon::asset_table
