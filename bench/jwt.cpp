// Console token costs per call: parsing (verifying) a valid token, parsing one with a bad signature, signing, and the
// revoked-token lookup every private request makes.
#include "utils/jwt.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "platform/cache/expiring_set.h"

namespace {

const std::string kKey = "benchmark-signing-key-of-32-bytes";

// The expiry lies seven days ahead and NotBefore 1,000 seconds back, so a token signed from these
// claims stays inside its validity window for the whole run.
utils::CustomClaims Claims() {
    utils::CustomClaims c;
    c.UUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    c.ID = 1;
    c.Username = "admin";
    c.NickName = "Administrator";
    c.AuthorityId = 888;
    c.BufferTime = 86400;
    c.Registered.ExpiresAt = std::time(nullptr) + 7 * 86400;
    c.Registered.Issuer = "dbaas-admin";
    c.Registered.NotBefore = std::time(nullptr) - 1000;
    return c;
}

void BM_ParseToken(benchmark::State& state) {
    const utils::JWT jwt(kKey);
    const std::string token = *jwt.CreateToken(Claims());
    for (auto _ : state) {
        utils::ParsedToken p = jwt.ParseToken(token);
        benchmark::DoNotOptimize(p);
        // Marks the run as failed, so the time of a rejected token is not reported as the cost of
        // a successful parse.
        if (!p.ok()) state.SkipWithError("token did not parse");
    }
}
BENCHMARK(BM_ParseToken);

void BM_ParseTokenBadSignature(benchmark::State& state) {
    const utils::JWT jwt(kKey);
    // Same claims as in BM_ParseToken but signed with a different key, so the signature is what
    // makes kKey reject it.
    const std::string token = *utils::JWT("another key").CreateToken(Claims());
    for (auto _ : state) benchmark::DoNotOptimize(jwt.ParseToken(token));
}
BENCHMARK(BM_ParseTokenBadSignature);

// A JWT made per call from the given key, as a request handler does.
void BM_ParseTokenFreshJwt(benchmark::State& state) {
    const std::string token = *utils::JWT(kKey).CreateToken(Claims());
    // The JWT is constructed inside the loop; the gap to BM_ParseToken is the cost of that
    // construction.
    for (auto _ : state) benchmark::DoNotOptimize(utils::JWT(kKey).ParseToken(token));
}
BENCHMARK(BM_ParseTokenFreshJwt);

void BM_CreateToken(benchmark::State& state) {
    const utils::JWT jwt(kKey);
    const utils::CustomClaims claims = Claims();
    for (auto _ : state) benchmark::DoNotOptimize(jwt.CreateToken(claims));
}
BENCHMARK(BM_CreateToken);

void BM_BlacklistLookup(benchmark::State& state) {
    // Local to the function, so in the two-thread run each thread fills and reads its own set.
    cache::ExpiringSet set(std::chrono::hours(168));
    const std::string token = *utils::JWT(kKey).CreateToken(Claims());
    // The stored entries are the token plus a number and the bare token is not added, so the loop
    // times a miss, the outcome for a token that was not revoked.
    for (int i = 0; i < 10000; ++i) set.Add(token + std::to_string(i));
    for (auto _ : state) benchmark::DoNotOptimize(set.Contains(token));
}
BENCHMARK(BM_BlacklistLookup)->Threads(1)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
