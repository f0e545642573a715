// The trust test per call (and its allocations), and URL parsing per URL over a realistic corpus.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "orvane/trust.hpp"

namespace {

std::atomic<long> allocations{0};

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> urls = {
        "https://app.orvane.app/",
        "https://app.orvane.app/rooms/42?tab=members#latest",
        "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=abc&redirect_uri=https%3A%2F%2Fapp.orvane.app",
        "https://auth.workos.com/sso/authorize?state=xyz",
        "https://example.com/some/article.html",
        "http://app.orvane.app/",
        "mailto:support@orvane.app",
        "https://user:pass@evil.example:8443/path/../other/./file?x=1&y=2",
        "https://\xC3\xA4pp.orvane.app/",
        "https://[2001:db8::1]/",
        "about:blank",
        "data:text/html,<p>hello</p>",
    };
    return urls;
}

void TrustDecision(benchmark::State& state) {
    std::vector<platform::Url> urls;
    for (const auto& text : corpus()) urls.push_back(*platform::Url::parse(text));
    long before = allocations.load();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvane::is_trusted_url(urls[i]));
        i = (i + 1) % urls.size();
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(TrustDecision);

void ParseUrl(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::Url::parse(corpus()[i]));
        i = (i + 1) % corpus().size();
    }
}
BENCHMARK(ParseUrl);

}  // namespace

// Counts every allocation in the process, so the trust benchmark can report its own.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
