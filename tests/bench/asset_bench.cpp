// Answering one request on the built-in origin: the table lookup with its fallbacks, a fresh
// decompression of the offline page and the headers. Figures only, never assertions.
//   build/tests/bench/asset_bench

#include <benchmark/benchmark.h>

#include "assets/asset_server.hpp"
#include "assets/asset_table.hpp"
#include "orvane/generated_context.hpp"

namespace {

constexpr std::string_view kScheme = orvane::generated::kBuiltinScheme;


const platform::AssetTable& table() {
    static const platform::AssetTable instance = orvane::generated::make_asset_table();
    return instance;
}

void answer(benchmark::State& state, const char* url) {
    const platform::SecuritySettings security;
    for (auto _ : state) {
        auto response = platform::assets::answer_request(table(), security, kScheme, "https://app.orvane.app", url);
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table().assets[0].size));
}

// The decompression alone, for comparison with the whole answer.
void BM_Decompress(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = platform::assets::decompress(table().assets[0]);
        benchmark::DoNotOptimize(bytes->data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(answer, root, "orvane://localhost/")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(answer, deep_unknown_path, "orvane://localhost/a/b/c%20d/e?x=1#y")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decompress)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
