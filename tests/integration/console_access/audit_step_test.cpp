// The audit step over a real database: what an audited request leaves in sys_operation_records. Routes of a test
// engine stand in for the console's handlers, so every corner (GET queries, uploads, downloads, secrets in the
// answer) can be reached.
#include "middleware/operation_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "support/error_log.h"
#include "support/test_assembly.h"
#include "model/system/sys_operation_record.h"
#include "platform/http/engine.h"
#include "platform/log/logger.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "support/scratch_db.h"
#include "utils/claims.h"
#include "utils/jwt.h"

namespace {

using dbtest::Kind;
using dbtest::ScratchDb;
using namespace std::chrono_literals;

using ErrorLines = testsupport::ErrorLog;

// Each test gets a scratch database of the parameter's kind, a fresh engine and a fresh log. A
// request made with Do runs through the audit step and one of the routes below, and the test then
// reads the stored row back with plain SQL on db_, so what is checked is what the database really
// holds.
class AuditStep : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        db_ = std::make_unique<ScratchDb>(GetParam());
        handle_ = db_->Open();
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle_);
        // The handle is published process-wide, which is why TearDown withdraws it before closing
        // it: nothing may find a closed database there.
        global::SetPrimaryDB(handle_);
        log_ = std::make_shared<ErrorLines>();
        global::SetLog(log_);

        // No claims are set in this group, so the user of a record can come only from the
        // x-user-id header.
        http::RouterGroup audited = engine_.Group("", middleware::OperationRecord(global::Facilities(), testsupport::SystemServices().operation_record_service));
        audited.GET("/q", [](http::Context& c) { c.String(200, "ok"); });
        // Answers what it read of the body: the audit step must leave it whole for the handler.
        audited.POST("/echo", [](http::Context& c) { c.Data(200, "text/plain", "read:" + c.Body()); });
        // Answers the length it read, so the test can tell that the handler saw the whole upload
        // although the stored body is cut.
        audited.POST("/upload", [](http::Context& c) { c.String(200, std::to_string(c.BodySize())); });
        // The attachment's 50000 bytes lie far above the 1024 that are kept of a download, so a
        // cut record and a whole answer cannot be confused.
        audited.GET("/download", [](http::Context& c) {
            c.SetHeader("Content-Disposition", "attachment; filename=\"sheet.xlsx\"");
            c.Data(200, "application/octet-stream", std::string(50000, 'x'));
        });
        // Secrets sit at several depths here: in nested objects, in an array element and inside a
        // connection string. Each object holding "jwt", "mysql" or "oss" settings also has a
        // harmless neighbour that must survive the masking.
        audited.POST("/config", [](http::Context& c) {
            c.JSON(200, nlohmann::ordered_json::parse(
                            R"({"code":0,"data":{"config":{"jwt":{"signing-key":"k1","issuer":"i"},)"
                            R"("mysql":{"password":"p1","username":"u"},"pgDsn":"host=x password=p2",)"
                            R"("oss":[{"access-key-id":"a1","bucket":"b"}],"saas":{"service-key":"s1"}}},"msg":"ok"})"));
        });
        // The sleep gives latency a lower bound, as sleep_for waits at least the time asked: 5 ms
        // is 5,000,000 ns. Status 201 differs from the other routes' 200, so a fixed value in the
        // record would show.
        audited.POST("/slow", [](http::Context& c) {
            std::this_thread::sleep_for(5ms);
            c.String(201, "created");
        });
        // The claims must be in the context before the audit step runs, so the handler that sets
        // them comes first in the group's chain.
        http::RouterGroup signed_in = engine_.Group(
            "",
            [](http::Context& c) {
                utils::CustomClaims claims;
                claims.ID = 7;
                c.Set(utils::kClaimsKey, claims);
            },
            middleware::OperationRecord(global::Facilities(), testsupport::SystemServices().operation_record_service));
        signed_in.POST("/signed", [](http::Context& c) { c.String(200, "ok"); });
    }
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        handle_->Close();
    }

    // Performs the request inside the test process. The tests read the record right after this
    // returns, without waiting, so they count on the row being written by then.
    http::LocalResponse Do(std::string method, std::string target, std::string body = {},
                           http::Values headers = {}) {
        http::LocalRequest r;
        r.method = std::move(method);
        r.target = std::move(target);
        r.body = std::move(body);
        r.headers = std::move(headers);
        return engine_.Perform(r);
    }
    // One column of the stored records, oldest first.
    std::vector<std::string> Stored(const std::string& column) {
        // The column name goes into the SQL as it is, so pass only a literal column name. Ordering
        // by id is what lets Last take the final element as the newest request.
        return db_->Column("SELECT " + column + " FROM sys_operation_records ORDER BY id");
    }
    // The placeholder text keeps a missing row apart from a row whose column is empty.
    std::string Last(const std::string& column) {
        auto all = Stored(column);
        return all.empty() ? "<no record>" : all.back();
    }

    // Members are destroyed in reverse order, so the engine and the database handle go before the
    // scratch database they work on.
    std::unique_ptr<ScratchDb> db_;
    std::shared_ptr<sql::Database> handle_;
    std::shared_ptr<ErrorLines> log_;
    http::Engine engine_;
};

TEST_P(AuditStep, GetRequestsRecordTheirQueryAsSortedJson) {
    // Worked through: "k=a%26z%3D1" decodes to "k=a&z=1" and only then splits at "&", giving two
    // parameters. "x=1=2" splits at "=" into x, 1 and 2, which is not a name and a value, so x is
    // missing from the result.
    struct Case {
        std::string query;
        std::string body;
    } cases[] = {
        {"a=1&b=2&a=3", R"({"a":"3","b":"2"})"},        // a later duplicate wins, keys sorted
        {"b=2&c&a=1", R"({"a":"1","b":"2"})"},          // a piece without "=" is dropped
        {"x=1=2&y=", R"({"y":""})"},                    // three parts are dropped, an empty value kept
        {"k=a%26z%3D1", R"({"k":"a","z":"1"})"},        // decoded as a whole before splitting
        {"name=a+b%20c", R"({"name":"a b c"})"},        // "+" reads as a space
        {"bad=%zz", "{}"},                              // undecodable: no parameters
        {"", "{}"},
        {"password=hunter2&u=x", R"({"password":"******","u":"x"})"},
    };
    for (const auto& c : cases) {
        auto r = Do("GET", c.query.empty() ? "/q" : "/q?" + c.query);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Last("body"), c.body) << c.query;
        EXPECT_EQ(Last("path"), "/q");
    }
}

// Sends one body that mixes names to be masked with near misses, then compares both sides: the
// echo must equal the body byte for byte, while the stored copy carries "******" in place of the
// secrets.
TEST_P(AuditStep, SecretMembersAreMaskedInTheStoredBodyButTheHandlerReadsThemWhole) {
    // The masked names vary in case, hyphens and underscores ("Pass-Wd", "service_key"). The near
    // misses are "passport", "pgDsnHost" and a value that merely mentions a password.
    const std::string body =
        R"({"username":"admin","password":"old-pw","newPassword":"new-pw","profile":{"Pass-Wd":"x",)"
        R"("tokens":[{"accessKey":"AK","service_key":"SK"}],"passport":"P1"},"pg-dsn":"dsn",)"
        R"("pgDsnHost":"h","clientSecret":{"nested":1},"note":"password is not a key here"})";
    auto r = Do("POST", "/echo", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.body, "read:" + body);

    // Parsed before comparing, so the test does not depend on the spacing of the stored text.
    auto stored = nlohmann::ordered_json::parse(Last("body"));
    EXPECT_EQ(stored["username"], "admin");
    EXPECT_EQ(stored["password"], "******");
    EXPECT_EQ(stored["newPassword"], "******");
    EXPECT_EQ(stored["profile"]["Pass-Wd"], "******");
    EXPECT_EQ(stored["profile"]["tokens"][0]["accessKey"], "******");
    EXPECT_EQ(stored["profile"]["tokens"][0]["service_key"], "******");
    EXPECT_EQ(stored["profile"]["passport"], "P1");
    EXPECT_EQ(stored["pg-dsn"], "******");
    EXPECT_EQ(stored["pgDsnHost"], "h");
    // An object under a secret name is replaced as a whole; its inner members are not kept.
    EXPECT_EQ(stored["clientSecret"], "******");
    EXPECT_EQ(stored["note"], "password is not a key here");

    // A body that is not JSON is stored as it came.
    Do("POST", "/echo", "password=plain&x=1", {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(Last("body"), "password=plain&x=1");
}

TEST_P(AuditStep, SecretsInTheAnswerAreMasked) {
    auto r = Do("POST", "/config", "{}");
    EXPECT_NE(r.body.find("k1"), std::string::npos) << "the caller gets the answer unchanged";
    const std::string resp = Last("resp");
    // Searching the raw text finds a secret under whatever key it might be stored. The values are
    // only two characters long, so harmless text added to the /config answer must not contain one
    // of them.
    for (const char* secret : {"k1", "p1", "p2", "a1", "s1"}) {
        EXPECT_EQ(resp.find(secret), std::string::npos) << secret << " stored in " << resp;
    }
    // The masked answer must still be valid JSON with the ordinary values in their places.
    auto stored = nlohmann::ordered_json::parse(resp);
    EXPECT_EQ(stored["data"]["config"]["jwt"]["issuer"], "i");
    EXPECT_EQ(stored["data"]["config"]["mysql"]["username"], "u");
    EXPECT_EQ(stored["data"]["config"]["oss"][0]["bucket"], "b");
}

TEST_P(AuditStep, UploadsAndDownloadsAreStoredCut) {
    // 4800 payload bytes plus the multipart framing, well over the 1024 that are stored.
    std::string part(5000 - 200, 'u');
    std::string multipart = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n" + part + "\r\n--XyZ--\r\n";
    auto up = Do("POST", "/upload", multipart, {{"Content-Type", "multipart/form-data; boundary=XyZ"}});
    EXPECT_EQ(up.body, std::to_string(multipart.size())) << "the handler sees the whole upload";
    // The first 1024 bytes are kept unchanged: 112 bytes of boundary and part headers, then 912 of
    // the payload.
    EXPECT_EQ(Last("body"), multipart.substr(0, 1024));

    // The same length as JSON text is not cut.
    std::string long_json = R"({"v":")" + std::string(3000, 'j') + R"("})";
    // This body is 3008 bytes, nearly three times the upload cut, so it shows that the content
    // type and not the length alone decides. The echoed text answer is longer still and is also
    // kept whole.
    Do("POST", "/echo", long_json, {{"Content-Type", "application/json"}});
    EXPECT_EQ(Last("body"), long_json);
    EXPECT_EQ(Last("resp"), "read:" + long_json) << "an ordinary answer is stored whole";

    auto down = Do("GET", "/download?f=1");
    EXPECT_EQ(down.body.size(), 50000u);
    EXPECT_EQ(Last("resp"), std::string(1024, 'x'));
    EXPECT_EQ(Last("body"), R"({"f":"1"})");
}

TEST_P(AuditStep, RecordsWhoWhatAndHowLong) {
    Do("POST", "/slow", "{}", {{"User-Agent", "console/1.0"}, {"x-user-id", "42"}});
    EXPECT_EQ(Last("status"), "201");
    EXPECT_EQ(Last("method"), "POST");
    EXPECT_EQ(Last("path"), "/slow");
    EXPECT_EQ(Last("agent"), "console/1.0");
    EXPECT_EQ(Last("ip"), "127.0.0.1");
    EXPECT_EQ(Last("resp"), "created");
    EXPECT_GE(std::stoll(Last("latency")), 5'000'000) << "nanoseconds";
    EXPECT_EQ(Last("user_id"), "42") << "without a token, the x-user-id header";

    // A header that is not wholly a number counts as no user: "4x2" must give 0, not the 4 a
    // lenient parse would stop at.
    Do("POST", "/slow", "{}", {{"x-user-id", "4x2"}});
    EXPECT_EQ(Last("user_id"), "0");
    // Both sources are present here, header 42 and claims 7, so the result shows which one wins.
    Do("POST", "/signed", "{}", {{"x-user-id", "42"}});
    EXPECT_EQ(Last("user_id"), "7") << "the token's user comes first";
    EXPECT_EQ(log_->Count("create operation record error:"), 0);
}

// Dropping the table after SetUp makes the insert fail while the request itself is fine. The
// caller must notice nothing, and the one request leaves one error line.
TEST_P(AuditStep, AFailedInsertIsLoggedAndTheAnswerStands) {
    db_->Exec("DROP TABLE sys_operation_records");
    auto r = Do("POST", "/echo", "{\"a\":1}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "read:{\"a\":1}");
    EXPECT_EQ(log_->Count("create operation record error:"), 1);
}

// Runs every test of the suite once for each database kind. The lambda's result becomes the end of
// the test name, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, AuditStep, testing::Values(Kind::MySQL, Kind::Postgres),
                         [](const auto& info) { return info.param == Kind::MySQL ? "MySQL" : "Postgres"; });

}  // namespace
