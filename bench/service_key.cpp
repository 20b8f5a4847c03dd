// The service-key comparison takes the same time whatever the guess: a guess wrong in its first byte, one wrong only
// in its last byte, the right key, and guesses of other lengths. Compare the reported times of the rows.
#include <benchmark/benchmark.h>

#include <string>

#include "middleware/service_key.h"

namespace {

const std::string kKey(64, 'k');

std::string Guess(int which) {
    std::string g = kKey;
    switch (which) {
        case 0: g.front() = 'x'; break;  // wrong first byte
        case 1: g.back() = 'x'; break;   // wrong last byte
        case 2: break;                   // right
        case 3: g.resize(8); break;      // short prefix
        case 4: g += "tail"; break;      // longer
    }
    return g;
}

void BM_ServiceKeyMatches(benchmark::State& state) {
    const std::string guess = Guess(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(middleware::ServiceKeyMatches(guess, kKey));
}
BENCHMARK(BM_ServiceKeyMatches)->DenseRange(0, 4)->ArgName("guess");

}  // namespace

BENCHMARK_MAIN();
