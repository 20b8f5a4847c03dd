// Request checks: a whole API record against its rules (passing, and failing at its first field), the page part of
// a list request, and a record failing a comparison rule.
#include "utils/verify.h"

#include <benchmark/benchmark.h>

#include "model/common/request/common.h"
#include "model/system/request/sys_api.h"
#include "model/system/sys_api.h"
#include "utils/verify_rules.h"

namespace {

model::system::SysApi FullApi() {
    model::system::SysApi api;
    api.ID = 12;
    api.Path = "/api/createApi";
    api.Description = "创建api";
    api.ApiGroup = "api";
    api.Method = "POST";
    return api;
}

void BM_VerifyApiPasses(benchmark::State& state) {
    const auto api = FullApi();
    for (auto _ : state) benchmark::DoNotOptimize(utils::Verify(api, utils::ApiRules).ok());
}
BENCHMARK(BM_VerifyApiPasses);

void BM_VerifyApiFailsFirstField(benchmark::State& state) {
    auto api = FullApi();
    api.Path.clear();
    for (auto _ : state) benchmark::DoNotOptimize(utils::Verify(api, utils::ApiRules).ok());
}
BENCHMARK(BM_VerifyApiFailsFirstField);

void BM_VerifyPageInfo(benchmark::State& state) {
    model::system::request::SearchApiParams params;
    params.page = 1;
    params.page_size = 10;
    const common::request::PageInfo& page = params;
    for (auto _ : state) benchmark::DoNotOptimize(utils::Verify(page, utils::PageInfoRules).ok());
}
BENCHMARK(BM_VerifyPageInfo);

void BM_VerifyTextLength(benchmark::State& state) {
    const auto api = FullApi();
    const utils::Rules rules = {{"Description", {"notEmpty", "le=2"}}};
    for (auto _ : state) benchmark::DoNotOptimize(utils::Verify(api, rules).ok());
}
BENCHMARK(BM_VerifyTextLength);

}  // namespace

BENCHMARK_MAIN();
