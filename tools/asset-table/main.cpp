// quillon-asset-table: turns the built front-end folder into the embedded asset table.
//
//   quillon-asset-table --frontend <dir> --page-scripts <dir> --function <ns::name>
//                       --output-cpp <file.cpp> --output-blob <file.bin>
//
// Every file below --frontend becomes one entry keyed "/" + its relative path. Every .js file
// directly in --page-scripts (the shell's own page scripts) becomes a global script digest.

#include "asset-table/source_files.h"
#include "asset-table/table_builder.h"
#include "asset-table/table_source.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::asset_table;

namespace {

Result<void> write_file(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        return fail("cannot write " + path.string());
    return ok();
}

// The generator refuses to write a table that its own reader would not read back intact.
Result<void> check_round_trip(const BuiltTable& built, const std::vector<SourceFile>& files) {
    BuiltTableView view(built);
    for (const auto& file : files) {
        const auto* entry = view.table().find(file.key);
        if (!entry || entry->key != file.key)
            return fail("key not found after layout: " + file.key);
        auto plain = view.table().get(file.key);
        if (!plain || *plain != file.bytes)
            return fail("entry does not decompress to its file: " + file.key);
    }
    return ok();
}

Result<void> run(const std::map<std::string, std::string>& args) {
    for (const char* required :
         {"--frontend", "--page-scripts", "--function", "--output-cpp", "--output-blob"})
        if (!args.contains(required))
            return fail(std::string("missing ") + required);

    const auto files = QTRY(read_folder(args.at("--frontend")));
    const auto scripts = QTRY(read_files_with_extension(args.at("--page-scripts"), ".js"));
    const auto built = QTRY(build_table(files, scripts));
    QTRY(check_round_trip(built, files));

    const fs::path blob_path = fs::absolute(args.at("--output-blob"));
    const auto source = write_table_source(built, args.at("--function"), blob_path);
    QTRY(write_file(blob_path, source.blob.data(), source.blob.size()));
    QTRY(write_file(args.at("--output-cpp"), source.cpp.data(), source.cpp.size()));

    std::size_t plain = 0;
    for (const auto& file : files)
        plain += file.bytes.size();
    std::printf("asset table: %zu entries, %zu pages, %zu page-script digests, %zu bytes stored "
                "(%zu plain)\n",
                built.entries.size(), built.pages.size(), built.global_digests.size(),
                source.blob.size(), plain);
    return ok();
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    if (argc % 2 == 0) {
        std::fprintf(stderr, "quillon-asset-table: every option needs a value\n");
        return 2;
    }
    auto result = run(args);
    if (!result) {
        std::fprintf(stderr, "quillon-asset-table: %s\n", result.message().c_str());
        return 1;
    }
    return 0;
}
