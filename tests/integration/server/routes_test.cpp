// The route listing of the real binary against the route table of the HTTP API (tests/fixtures/routes.txt):
// every registered route is a row of the table with the same access and audit flag.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

struct RouteRow {
    std::string access;
    std::string audit;
};

// "METHOD PATH" -> flags, from lines "METHOD PATH ACCESS AUDIT"; comment and empty lines skipped.
std::map<std::string, RouteRow> ParseListing(const std::string& text, std::vector<std::string>* malformed) {
    std::map<std::string, RouteRow> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string method, path, access, audit, extra;
        if (!(fields >> method >> path >> access >> audit) || (fields >> extra) ||
            (access != "public" && access != "private")) {
            malformed->push_back(line);
            continue;
        }
        rows[method + " " + path] = {access, audit};
    }
    return rows;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Routes the server serves beyond the API's table: the site icon of the landing pages.
const std::set<std::string> kOutsideTable = {"GET /favicon.svg", "GET /favicon.ico"};

TEST(RouteTable, FixtureHoldsEveryRouteOfTheApi) {
    std::vector<std::string> malformed;
    auto table = ParseListing(ReadFile(std::string(SOURCE_DIR) + "/tests/fixtures/routes.txt"), &malformed);
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    int private_routes = 0, audited = 0;
    for (const auto& [route, row] : table) {
        private_routes += row.access == "private";
        audited += row.audit == "audited";
        EXPECT_TRUE(row.audit == "audited" || row.audit == "plain") << route;
        if (row.access == "public") EXPECT_EQ(row.audit, "plain") << route << ": only private routes are audited";
    }
    EXPECT_EQ(table.size(), 164u);
    EXPECT_EQ(private_routes, 145);
    EXPECT_EQ(audited, 74);
}

TEST(RouteTable, EveryRegisteredRouteIsInTheTableWithItsFlags) {
    testsupport::TempDir dir;
    testsupport::Child child(SERVER_BINARY, {"--routes"}, dir.path());
    ASSERT_EQ(child.Wait(60s), 0) << child.Stderr();

    std::vector<std::string> malformed;
    auto table = ParseListing(ReadFile(std::string(SOURCE_DIR) + "/tests/fixtures/routes.txt"), &malformed);
    auto listed = ParseListing(child.Stdout(), &malformed);
    EXPECT_TRUE(malformed.empty()) << "not a route line: " << malformed.front();

    for (const auto& [route, row] : listed) {
        if (kOutsideTable.count(route)) continue;
        auto it = table.find(route);
        if (it == table.end()) {
            ADD_FAILURE() << route << " is registered but not in the route table";
            continue;
        }
        EXPECT_EQ(row.access, it->second.access) << route;
        EXPECT_EQ(row.audit, it->second.audit) << route;
    }
    // The console's foundation is served: the log-out, the API registry and the policy routes.
    for (const char* route : {"POST /jwt/jsonInBlacklist", "POST /api/createApi", "DELETE /api/deleteApisByIds",
                              "POST /casbin/updateCasbin", "POST /casbin/getPolicyPathByAuthorityId",
                              "POST /base/register-pg-user", "GET /"}) {
        EXPECT_TRUE(listed.count(route)) << route << " is not registered";
    }
}

}  // namespace
