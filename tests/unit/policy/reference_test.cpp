// Our engine's decisions against the reference engine's (npm "casbin", run by tests/peers/policy-reference.js) on
// the same model text, rules and requests. Every decision must agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/policy/enforcer.h"
#include "service/system/casbin_service.h"
#include "support/process.h"
#include "unit/policy/rule_sets.h"

namespace {

namespace fs = std::filesystem;
using policy::Rule;
using policytest::Request;

fs::path PeersDir() { return fs::path(SOURCE_DIR) / "tests" / "peers"; }

// Walks PATH in order and returns the first executable "node". The result is empty when PATH is
// unset or holds none, and ReferenceDecisions reports that as a test failure.
std::string NodeBinary() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory: "/usr/bin::/opt" is tried as
        // /usr/bin/node, ./node and /opt/node.
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / "node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// The reference's answer per request: "1", "0" or "E <message>".
std::vector<std::string> ReferenceDecisions(const std::vector<Rule>& rules, const std::vector<Request>& requests) {
    const std::string node = NodeBinary();
    // ADD_FAILURE rather than ASSERT_*, because the ASSERT macros return without a value and would
    // not compile in a function that returns a vector. The early return comes after the package
    // check so that one run reports both missing tools.
    if (node.empty()) ADD_FAILURE() << "node is not installed (the reference engine needs Node.js 18 or later)";
    if (!fs::exists(PeersDir() / "node_modules" / "casbin" / "package.json"))
        ADD_FAILURE() << "npm package casbin is missing under tests/peers: run scripts/npm-test-tools";
    if (node.empty()) return {};
    testsupport::TempDir dir;
    nlohmann::json input = {
        {"model", std::string(service::system::CasbinService::ModelText())}, {"rules", rules}, {"requests", requests}};
    // Written as UTF-8 on one line. With the default error handler dump() throws on a string that
    // is not valid UTF-8; "replace" substitutes U+FFFD instead, so one odd path cannot abort the
    // whole comparison.
    dir.Write("input.json", input.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    testsupport::Child child(node,
                             {(PeersDir() / "policy-reference.js").string(), "--mode", "decide", "--input",
                              (dir.path() / "input.json").string()},
                             PeersDir());
    const int status = child.Wait(std::chrono::minutes(5));
    EXPECT_EQ(status, 0) << child.Stderr();
    std::vector<std::string> lines;
    std::istringstream out(child.Stdout());
    // Answers carry no request number: line i belongs to requests[i]. An extra or lost line would
    // shift all later answers, hence the count check below.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // EXPECT_EQ records a mismatch but does not stop, so the short or long list still reaches the
    // caller, which must test the size before indexing by request.
    EXPECT_EQ(lines.size(), requests.size()) << child.Stderr();
    return lines;
}

// Tally of one run. "allowed" counts only requests where both engines said allow, so it never
// exceeds "agreed". A cache mismatch adds a difference without taking the request out of "agreed",
// and one request can add two differences.
struct Comparison {
    std::size_t agreed = 0, allowed = 0;
    std::vector<std::string> differences;
};

Comparison Compare(const std::vector<Rule>& rules, const std::vector<Request>& requests) {
    Comparison c;
    const auto reference = ReferenceDecisions(rules, requests);
    // Without one answer per request nothing can be paired. The empty result has no differences,
    // so it is the callers' check of "agreed" against the request count that fails.
    if (reference.size() != requests.size()) return c;
    policy::Enforcer engine(std::make_shared<policy::MemoryAdapter>(rules));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        // Each request is decided twice by our engine, by Enforce and then by EnforceUncached, so
        // a wrong cached answer shows up even where the reference happens to agree with it.
        const bool ours = engine.Enforce(r[0], r[1], r[2]);
        if (ours != engine.EnforceUncached(r[0], r[1], r[2])) c.differences.push_back("cache disagrees on " + r[1]);
        const bool theirs = reference[i] == "1";
        // Tested before the decisions are compared: an "E ..." answer leaves "theirs" false and
        // would otherwise pass as an agreed deny.
        if (reference[i] != "1" && reference[i] != "0") {
            c.differences.push_back("reference failed on " + r[0] + " " + r[1] + " " + r[2] + ": " + reference[i]);
        } else if (ours != theirs) {
            c.differences.push_back(r[0] + " " + r[1] + " " + r[2] + ": ours " + (ours ? "allow" : "deny") +
                                    ", reference " + reference[i]);
        } else {
            ++c.agreed;
            if (ours) ++c.allowed;
        }
    }
    return c;
}

// Joins at most n entries, one per line, to keep a failure message readable when thousands of
// requests differ.
std::string First(const std::vector<std::string>& v, std::size_t n = 20) {
    std::string out;
    for (std::size_t i = 0; i < v.size() && i < n; ++i) out += v[i] + "\n";
    return out;
}

TEST(ReferenceEngine, AgreesOnTheSeedShapedRules) {
    const auto rules = policytest::SeedRules();
    ASSERT_EQ(rules.size(), 172u);
    const auto requests = policytest::RequestsFor(rules, 1);
    // The 172 rules give 5,848 requests. The floor catches a change to the generator that would
    // leave the test passing on very little.
    ASSERT_GT(requests.size(), 5000u);
    const Comparison c = Compare(rules, requests);
    EXPECT_TRUE(c.differences.empty()) << c.differences.size() << " differences, first:\n" << First(c.differences);
    EXPECT_EQ(c.agreed, requests.size());
    // Both kinds of answer occur in quantity.
    EXPECT_GT(c.allowed, requests.size() / 10);
    // With 5,848 requests the allowed count must lie between 585 and 5,262. The multiplication
    // comes before the division so that integer rounding costs less than one request.
    EXPECT_LT(c.allowed, requests.size() * 9 / 10);
}

TEST(ReferenceEngine, AgreesOnTheLargeRuleSet) {
    const auto rules = policytest::LargeRules();
    ASSERT_EQ(rules.size(), 1100u);
    auto all = policytest::RequestsFor(rules, 2);
    std::vector<Request> requests;  // every third: the reference takes about a millisecond per decision here
    // The 37,400 requests shrink to 12,467. A rule yields 34 requests, one more than a multiple of
    // three, so the step falls on a different kind from rule to rule: other methods for the first
    // rule, other subjects for the second, the rule's own subject and method for the third, and so
    // on.
    for (std::size_t i = 0; i < all.size(); i += 3) requests.push_back(all[i]);
    ASSERT_GT(requests.size(), 5000u);
    const Comparison c = Compare(rules, requests);
    EXPECT_TRUE(c.differences.empty()) << c.differences.size() << " differences, first:\n" << First(c.differences);
    EXPECT_EQ(c.agreed, requests.size());
    EXPECT_GT(c.allowed, requests.size() / 20);
}

// Corner cases of the pattern conversion, one subject per pattern so that a pattern the reference cannot compile
// only fails its own requests.
TEST(ReferenceEngine, AgreesOnPatternCornerCases) {
    struct Case {
        std::string pattern;
        std::vector<std::string> paths;
    };
    // Backslashes are doubled for C++, so "/a/\\:b" is the pattern /a/\:b. The literal ending in
    // "\xa9" is split before "b" because a hex escape takes every hex digit that follows it, and
    // "b" is one.
    const std::vector<Case> cases = {
        {"/user/:id", {"/user/5", "/user/5/x", "/user/", "/user/a.b", "/user/:id"}},
        {"/api/*", {"/api/a/b", "/api/", "/api", "/apix"}},
        {"/a:b", {"/a:b", "/ab", "/axyz"}},
        {"/x/:y/a:b", {"/x/y/abc", "/x/y/abz", "/x/y/a", "/x/y/ab/c"}},
        {"/:a:b", {"/q/r", "/q", "/q/]", "/q/]]", "/q/]+"}},
        {"/u/:id.json", {"/u/1.json", "/u/1.xml", "/u/1/json"}},
        {"/a/:b:c", {"/a/b", "/a/b:c", "/a/x/]", "/a/x/]]"}},
        {"/api*", {"/api", "/apiii", "/ap", "/apia"}},
        {"*", {"", "/", "/anything/at/all"}},
        {"/a.b",
         {"/a.b", "/axb", "/a/b", "/ab",
          "/a\xc3\xa9"
          "b"}},
        {"/a|/b", {"/a", "/aXX", "XX/b", "/c"}},
        {"^/a", {"/a", "/ab"}},
        {"/a$", {"/a", "/a$"}},
        {"/a(b)", {"/ab", "/a(b)"}},
        {"/a/:x(", {"/a/x", "/a/x("}},
        {"/a/(:b)", {"/a/b", "/a/:b", "/a/xyz"}},
        {"/a/[:b]", {"/a/b", "/a/:", "/a/x"}},
        {"/a/\\:b", {"/a/:b", "/a/x"}},
        {"/a/\\*", {"/a/*", "/a/b"}},
        {"/a/*b", {"/a/b", "/a/xb", "/a/x"}},
        {"/a/*?", {"/a/", "/a", "/a/x"}},
        {"/a{2}", {"/aa", "/a", "/aaa"}},
        {"/a{", {"/a{", "/a"}},
        {"/a]", {"/a]"}},
        {"/a}", {"/a}"}},
        {"/a{01}", {"/a", "/a{01}"}},
        {"/\\a", {"/a", "/\a"}},
        {"/\\q", {"/q"}},
        {"/\\u0041\\x42", {"/AB"}},
        {"/\\u{2}", {"/uu", "/u"}},
        {"/\\cJ", {"/\n", "/cJ"}},
        {"/\\c1", {"/\\c1", "/c1"}},
        {"/[\\d-z]", {"/-", "/5", "/z", "/y"}},
        {"/[]", {"/", "/a"}},
        {"/[^]", {"/a", "/\n", "/"}},
        {"/\\s", {"/ ", "/\xc2\xa0", "/x"}},
        {"/\\S", {"/ ", "/\xc2\xa0", "/x"}},
        {"/\\w+", {"/abc_1", "/a-b"}},
        {"/(?:a|b)c", {"/ac", "/bc", "/c"}},
        {"/(?<n>a)", {"/a"}},
        {"/.", {"/\n", "/\r", "/x", "/\xe2\x80\xa8"}},
        {"/a/*", {"/a/\n", "/a/x\ny"}},
        {"/a/:x", {"/a/\n", "/a/x\ny"}},
        {"/a/:b\n/:c", {"/a/x\n/y", "/a/x", "/a/x/y"}},
        {"/a\\", {"/a$", "/a$x", "/a"}},
        // The reference cannot compile these: our engine never matches them.
        {"/a/**", {"/a/b"}},
        {"*/b/*", {"x/b/y"}},
        {"/a(b", {"/a(b"}},
        {"(?i)/A", {"/a"}},
        {"/a{2,1}", {"/aa"}},
        {"/[z-a]", {"/q"}},
    };
    std::vector<Rule> rules;
    std::vector<Request> requests;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // One rule per case, in the same order, so the subject encodes the rule's index: "c12"
        // belongs to rules[12]. The failure messages below recover the pattern with substr(1) and
        // stoul.
        const std::string sub = "c" + std::to_string(i);
        rules.push_back({sub, cases[i].pattern, "GET"});
        for (const auto& p : cases[i].paths) requests.push_back({sub, p, "GET"});
    }
    const auto reference = ReferenceDecisions(rules, requests);
    ASSERT_EQ(reference.size(), requests.size());
    // All patterns, including those that cannot compile, are loaded into one engine. A bad one
    // must not disturb the decisions of the others.
    policy::Enforcer engine(std::make_shared<policy::MemoryAdapter>(rules));
    std::size_t errors = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        const bool ours = engine.Enforce(r[0], r[1], r[2]);
        if (reference[i].rfind("E ", 0) == 0) {
            ++errors;
            // Two checks, because a deny alone could be an ordinary non-match: KeyPattern must
            // also report that it did not accept the pattern.
            EXPECT_FALSE(ours) << "pattern " << rules[std::stoul(r[0].substr(1))][1] << " path " << r[1];
            EXPECT_FALSE(policy::KeyPattern(rules[std::stoul(r[0].substr(1))][1]).ok());
        } else {
            EXPECT_EQ(ours, reference[i] == "1")
                << "pattern " << rules[std::stoul(r[0].substr(1))][1] << " path " << r[1] << " reference "
                << reference[i] << " regex " << policy::KeyPattern(rules[std::stoul(r[0].substr(1))][1]).regex();
        }
    }
    // Counts requests, not patterns: the six patterns at the end of the table have one path each.
    // A second path for one of them would raise this number.
    EXPECT_EQ(errors, 6u);
}

}  // namespace
