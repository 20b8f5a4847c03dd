// Answer serialisation: our HTML-safe writer against nlohmann's own dump (which does not escape <, >, &) on a
// typical paged list answer.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "platform/json/writer.h"

namespace {

// Every row's description holds <, > and &, so the escaping writer has work to do in all 100 rows.
nlohmann::ordered_json PagedAnswer() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < 100; ++i) {
        // The ratios are computed doubles, so some rows need long digits: at i = 3 the value is
        // 0.30000000000000004, not 0.3.
        list.push_back({{"ID", i},
                        {"CreatedAt", "2024-03-05T14:07:09.123+08:00"},
                        {"path", "/api/getApiList"},
                        {"description", "获取api列表 <all> & more"},
                        {"apiGroup", "api"},
                        {"method", "POST"},
                        {"ratio", 0.1 * i}});
    }
    return {{"code", 0}, {"data", {{"list", list}, {"total", 100}, {"page", 1}, {"pageSize", 100}}}, {"msg", "获取成功"}};
}

void BM_JsonwDump(benchmark::State& state) {
    // Built before the loop, so the timing leaves out the building of the document.
    const auto doc = PagedAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(jsonw::Dump(doc));
}
BENCHMARK(BM_JsonwDump);

void BM_NlohmannDump(benchmark::State& state) {
    const auto doc = PagedAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}
BENCHMARK(BM_NlohmannDump);

}  // namespace

BENCHMARK_MAIN();
