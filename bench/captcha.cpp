// Captcha costs per call: a whole captcha as the endpoint makes it (digits, picture, PNG, id, stored answer), its
// parts (drawing, PNG encoding), and a verification against a full store.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/captcha/digits.h"
#include "platform/captcha/store.h"

namespace {

captcha::DigitOptions Options(const benchmark::State& state) {
    captcha::DigitOptions o;
    o.width = static_cast<int>(state.range(0));
    o.height = static_cast<int>(state.range(1));
    o.length = static_cast<int>(state.range(2));
    return o;
}

void SizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "digits"});
    b->Args({240, 80, 6});  // the shipped settings
    b->Args({120, 40, 4});
    b->Args({1000, 1000, 12});  // the largest accepted
}

void BM_IssueCaptcha(benchmark::State& state) {
    captcha::Store store;
    const captcha::DigitOptions o = Options(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        captcha::Issued issued = captcha::Issue(store, o);
        bytes = issued.png.size();
        benchmark::DoNotOptimize(issued);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IssueCaptcha)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);

void BM_DrawOnly(benchmark::State& state) {
    const captcha::DigitCaptcha gen(Options(state));
    for (auto _ : state) {
        captcha::Drawn d = gen.Generate();
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DrawOnly)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);

void BM_EncodePngOnly(benchmark::State& state) {
    const captcha::Image image = captcha::DigitCaptcha(Options(state)).Generate().image;
    for (auto _ : state) {
        std::string png = captcha::EncodePng(image);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_EncodePngOnly)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);

// Set and verify one answer in a store kept at its cap of 100,000 answers (each Set drops the oldest).
void BM_StoreSetVerifyAtCap(benchmark::State& state) {
    captcha::Store store;
    for (int i = 0; i < 100000; ++i) store.Set(captcha::RandomId(), "123456");
    for (auto _ : state) {
        std::string id = captcha::RandomId();
        store.Set(id, "123456");
        benchmark::DoNotOptimize(store.Verify(id, "123456", true));
    }
}
BENCHMARK(BM_StoreSetVerifyAtCap);

}  // namespace

BENCHMARK_MAIN();
