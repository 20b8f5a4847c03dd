// Access-rule decisions: per-call latency percentiles of our engine, uncached and cached, on the seed-shaped rule
// set (172 rules) and on 1,100 rules (10 roles x 110 paths, a fifth of them patterns), and the same uncached
// decisions through the reference engine (npm "casbin", tests/peers/policy-reference.js) in the same run.
//
//   bench_policy [--no-reference] [--peers DIR] [--requests N]   (N: at most N distinct requests per set)
//
// Each call is timed on its own with the steady clock; the clock's own cost (printed) is included in the figures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../tests/unit/policy/rule_sets.h"
#include "platform/policy/enforcer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile std::size_t g_sink = 0;

// Kept in step with the model of the policy service (the reference needs the text).
constexpr const char* kModel =
    "[request_definition]\nr = sub, obj, act\n[policy_definition]\np = sub, obj, act\n[role_definition]\ng = _, _\n"
    "[policy_effect]\ne = some(where (p.eft == allow))\n[matchers]\n"
    "m = r.sub == p.sub && keyMatch2(r.obj,p.obj) && r.act == p.act\n";

struct Figures {
    std::size_t calls = 0;
    double p50 = 0, p99 = 0, mean = 0, max = 0;
};

Figures Summarise(std::vector<double>& ns) {
    std::sort(ns.begin(), ns.end());
    Figures f;
    f.calls = ns.size();
    if (ns.empty()) return f;
    f.p50 = ns[ns.size() / 2];
    f.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
    f.max = ns.back();
    double sum = 0;
    for (double v : ns) sum += v;
    f.mean = sum / ns.size();
    return f;
}

void Print(const char* set, const char* what, const Figures& f) {
    std::printf("%-14s %-34s calls %8zu  p50 %9.0f ns  p99 %9.0f ns  mean %9.0f ns  max %9.0f ns\n", set, what, f.calls,
                f.p50, f.p99, f.mean, f.max);
}

template <class F>
Figures Time(const std::vector<policytest::Request>& requests, int rounds, F&& decide) {
    std::vector<double> ns;
    ns.reserve(requests.size() * rounds);
    std::size_t allowed = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& q : requests) {
            const auto start = Clock::now();
            const bool ok = decide(q);
            const auto end = Clock::now();
            allowed += ok;
            ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
    }
    g_sink = g_sink + allowed;  // keeps the decisions observable
    return Summarise(ns);
}

double ClockCost() {
    std::vector<double> ns;
    for (int i = 0; i < 200000; ++i) {
        const auto a = Clock::now();
        const auto b = Clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(b - a).count());
    }
    return Summarise(ns).p50;
}

bool Reference(const fs::path& peers, const std::vector<policy::Rule>& rules,
               const std::vector<policytest::Request>& requests, Figures& out) {
    const fs::path input = fs::temp_directory_path() / ("policy-bench-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream f(input);
        f << nlohmann::json{{"model", kModel}, {"rules", rules}, {"requests", requests}}.dump();
    }
    const std::string cmd = "node '" + (peers / "policy-reference.js").string() +
                            "' --mode bench --rounds 1 --input '" + input.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    if (p) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        if (::pclose(p) != 0) text.clear();
    }
    fs::remove(input);
    if (text.empty()) return false;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return false;
    out.calls = j.value("calls", 0);
    out.p50 = j.value("p50_ns", 0.0);
    out.p99 = j.value("p99_ns", 0.0);
    out.mean = j.value("mean_ns", 0.0);
    out.max = j.value("max_ns", 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool reference = true;
    std::size_t limit = 0;
    fs::path peers = fs::path(__FILE__).parent_path().parent_path() / "tests" / "peers";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-reference") reference = false;
        if (a == "--peers" && i + 1 < argc) peers = argv[++i];
        if (a == "--requests" && i + 1 < argc) limit = std::stoul(argv[++i]);
    }
    std::printf("steady clock read, p50: %.0f ns (included in every figure below)\n", ClockCost());

    struct Set {
        const char* name;
        std::vector<policy::Rule> rules;
    };
    const Set sets[] = {{"seed-172", policytest::SeedRules()}, {"large-1100", policytest::LargeRules()}};
    for (const Set& set : sets) {
        auto requests = policytest::RequestsFor(set.rules, 7);
        std::shuffle(requests.begin(), requests.end(), std::mt19937(11));
        if (limit && requests.size() > limit) requests.resize(limit);
        std::size_t allowed = 0;
        policy::Enforcer engine(std::make_shared<policy::MemoryAdapter>(set.rules));
        for (const auto& q : requests) allowed += engine.EnforceUncached(q[0], q[1], q[2]);
        std::printf("%s: %zu rules, %zu distinct requests, %.0f%% allowed\n", set.name, set.rules.size(),
                    requests.size(), 100.0 * allowed / requests.size());

        Print(set.name, "ours, uncached", Time(requests, 5, [&](const policytest::Request& q) {
                  return engine.EnforceUncached(q[0], q[1], q[2]);
              }));
        // Cached: a working set that fits the cache, decided once before timing.
        std::vector<policytest::Request> hot(requests.begin(),
                                             requests.begin() + std::min<std::size_t>(1000, requests.size()));
        for (const auto& q : hot) engine.Enforce(q[0], q[1], q[2]);
        Print(set.name, "ours, cached (1,000 hot requests)",
              Time(hot, 50, [&](const policytest::Request& q) { return engine.Enforce(q[0], q[1], q[2]); }));
        // The cache in front of a stream of mostly new requests (misses and the stores they make).
        engine.InvalidateCache();
        Print(set.name, "ours, Enforce on distinct requests",
              Time(requests, 1, [&](const policytest::Request& q) { return engine.Enforce(q[0], q[1], q[2]); }));

        if (reference) {
            // The reference takes about a millisecond per decision on the large set: a sample of the requests.
            std::vector<policytest::Request> sample;
            for (std::size_t i = 0; i < requests.size() && sample.size() < 3000; i += 3) sample.push_back(requests[i]);
            Figures f;
            if (Reference(peers, set.rules, sample, f))
                Print(set.name, "reference engine, uncached", f);
            else
                std::printf("%s reference engine: not run (node or tests/peers/node_modules missing?)\n", set.name);
        }
    }
    return 0;
}
