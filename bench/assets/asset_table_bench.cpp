// Prints what a lookup in the embedded asset table costs (hit and miss), checks that a lookup
// allocates nothing, and measures per-request decompression of the largest script. When the
// front-end was not built, a synthetic table of the same shape stands in.

#include "asset-table/brotli_encode.h"
#include "asset-table/table_builder.h"
#include "assets/asset_table.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts every call to the replaced global operator new; being atomic, it counts calls from any
// thread.
std::atomic<std::size_t> g_allocations{0};

} // namespace

// A zero-size request asks malloc for 1 byte, so a non-null pointer can still be returned.
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replaced deletes hand memory back with free, matching the malloc in operator new.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

// `built` is moved into this heap object before the view is made from it. Members are destroyed in
// reverse order, so `view` goes before `built`.
struct Synthetic {
    asset_table::BuiltTable built;
    std::unique_ptr<asset_table::BuiltTableView> view;
};

std::unique_ptr<Synthetic> synthetic_table() {
    std::vector<asset_table::SourceFile> files;
    // 204 font-like keys with 2000 bytes each.
    for (int i = 0; i < 204; ++i)
        files.push_back({"/assets/noto-sans-sc-" + std::to_string(i) + "-400-normal-x1y2z3w4.woff2",
                         std::vector<std::uint8_t>(2000, static_cast<std::uint8_t>(i))});
    std::string script;
    // Grows the text until it has at least 2,000,000 characters, making it the largest script in
    // the table.
    while (script.size() < 2'000'000)
        script += "export const text" + std::to_string(script.size()) + " = 'dictation';\n";
    files.push_back({"/assets/window-BlKVcNn3.js", {script.begin(), script.end()}});
    for (const char* key : {"/index.html", "/recording.html", "/icon.png"})
        files.push_back({key, std::vector<std::uint8_t>(500, 'x')});
    auto built = asset_table::build_table(files, {});
    if (!built) {
        std::fprintf(stderr, "cannot build the synthetic table: %s\n", built.message().c_str());
        std::exit(1);
    }
    auto s = std::make_unique<Synthetic>();
    s->built = std::move(built).value();
    s->view = std::make_unique<asset_table::BuiltTableView>(s->built);
    return s;
}

// `found` accumulates across calls. The result is the average in nanoseconds for one lookup, over
// rounds * keys.size() lookups.
double ns_per_lookup(const assets::AssetTable& table, const std::vector<std::string>& keys,
                     std::size_t rounds, std::size_t& found) {
    const auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r)
        for (const auto& key : keys)
            found += table.find(key) != nullptr;
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    return spent.count() / static_cast<double>(rounds * keys.size());
}

} // namespace

int main() {
    std::unique_ptr<Synthetic> synthetic;
    const assets::AssetTable* table = &assets::embedded_assets();
    // An empty embedded table means the front-end was not built.
    if (table->entries().empty()) {
        std::printf("the front-end was not built: using a synthetic table of the same shape\n");
        synthetic = synthetic_table();
        table = &synthetic->view->table();
    }

    std::vector<std::string> hits, misses;
    const assets::StoredAsset* largest_script = nullptr;
    for (const auto& entry : table->entries()) {
        hits.emplace_back(entry.key);
        // Each miss key is a real key with "x" appended.
        misses.push_back(std::string(entry.key) + "x");
        if (entry.key.ends_with(".js") &&
            (!largest_script || entry.stored.size() > largest_script->stored.size()))
            largest_script = &entry;
    }
    std::printf("entries: %zu\n", hits.size());

    constexpr std::size_t kRounds = 20000;
    std::size_t found = 0;
    // Only the lookups are measured; the key vectors are built before the count is taken.
    const std::size_t before = g_allocations.load();
    const double hit_ns = ns_per_lookup(*table, hits, kRounds, found);
    const double miss_ns = ns_per_lookup(*table, misses, kRounds, found);
    const std::size_t allocations = g_allocations.load() - before;
    std::printf("lookup, hit:  %.1f ns\n", hit_ns);
    std::printf("lookup, miss: %.1f ns\n", miss_ns);
    std::printf("allocations during %zu lookups: %zu (%s)\n", 2 * kRounds * hits.size(),
                allocations, allocations == 0 ? "none, as required" : "NOT ZERO");
    // Misses also add to `found`, so the total matches only if every hit is found and no miss is.
    if (found != kRounds * hits.size())
        std::printf("WARNING: %zu hits found, %zu expected\n", found, kRounds * hits.size());

    if (largest_script) {
        constexpr int kRequests = 50;
        std::size_t plain = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRequests; ++i)
            plain = table->get(largest_script->key).value_or(std::vector<std::uint8_t>{}).size();
        const std::chrono::duration<double> spent = Clock::now() - start;
        std::printf("decompress %s: %zu -> %zu bytes, %.2f ms a request, %.0f MB/s of output\n",
                    std::string(largest_script->key).c_str(), largest_script->stored.size(), plain,
                    spent.count() * 1000 / kRequests, plain * kRequests / spent.count() / 1e6);
    }
    // Exit status 1 reports that the lookups allocated.
    return allocations == 0 ? 0 : 1;
}
