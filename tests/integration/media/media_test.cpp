// The media record endpoints against a fresh primary database on MariaDB and PostgreSQL: the real handlers on an
// in-process engine, the rows read back from the table (which the test creates, as the server never does).
#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "global/global.h"
#include "model/media/media.h"
#include "platform/http/engine.h"
#include "platform/record/timefmt.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "platform/sql/sql.h"
#include "support/engine_call.h"
#include "support/scratch_db.h"

namespace {

using model::media::Media;
using nlohmann::json;
using Names = std::set<std::string>;

// Every column of a record, as the JSON of a request (the integers distinct so a swapped column shows).
json FullRecord(const std::string& name, std::int64_t base) {
    // Each integer is base plus its own offset, 1 for mediaId up to 17 for model, so base 100
    // gives 101 to 117 and base 500 gives 501 to 517. Two records built with those bases share no
    // integer, which lets an update test tell a rewritten column from one left as it was. Most
    // texts carry the name for the same reason.
    return {{"mediaId", base + 1},
            {"companyId", base + 2},
            {"groupId", base + 3},
            {"mediaType", base + 4},
            {"name", name},
            {"size", base + 5},
            {"md5", name + "-md5"},
            {"path", "/assets/" + name},
            {"small", name + "-small"},
            {"isShare", base + 6},
            {"check", base + 7},
            {"checkId", base + 8},
            {"checkStatus", base + 9},
            {"resolution", "1920x1080"},
            {"createUser", "creator-" + name},
            {"createdate", "2024-05-01T10:20:30Z"},
            {"changeUser", "changer-" + name},
            {"changeDate", "2024-06-02T11:21:31Z"},
            {"delete", base + 10},
            {"len", base + 11},
            {"status", base + 12},
            {"server", "srv-" + name},
            {"smallData", name + "-sd"},
            {"oss", "oss://" + name},
            {"version", base + 13},
            {"success", base + 14},
            {"smallSize", base + 15},
            {"addTime", base + 16},
            {"channel", "ch-" + name},
            {"model", base + 17}};
}

// ExpectFields parses the values under these keys instead of comparing their text, so a new time
// column in FullRecord belongs here as well.
const std::vector<std::string> kTimeKeys = {"createdate", "changeDate"};

// Runs each test body once per server, with a new scratch database for each run, so tests may
// count rows and read MAX(id) without filtering. The tests reach the table by two ways: requests
// through engine, and raw SQL through scratch, which also sees soft-deleted rows that the
// endpoints hide.
class MediaRecords : public ::testing::TestWithParam<dbtest::Kind> {
protected:
    // The order matters: the database is opened, its table is created, and it is then made the
    // global primary database before a request can run. The handlers get no database argument
    // here; SetPrimaryDB is what ties them to this scratch database.
    void SetUp() override {
        scratch = std::make_unique<dbtest::ScratchDb>(GetParam());
        db = scratch->Open();
        sql::AutoMigrate<Media>(*db);
        global::SetPrimaryDB(db);
        // An empty text means the catalogues loaded. Expected messages are looked up through T(),
        // so without them the message checks would mean nothing; a fatal failure here makes gtest
        // skip the test body, while TearDown still runs.
        ASSERT_EQ(testsupport::LoadCatalogues("zh"), "");
        using v1::media::MediaApi;
        // The handlers come from the process-wide assembly, but the routes are bound by hand on a
        // plain group. No token or role is set up here, so the tests look at the handlers alone.
        MediaApi& api = initialize::ProcessAssembly().apis.media.media_api;
        http::RouterGroup g = engine.Group("/media");
        g.POST("/createMedia", router::Handle(api, &MediaApi::CreateMedia));
        g.DELETE("/deleteMedia", router::Handle(api, &MediaApi::DeleteMedia));
        g.DELETE("/deleteMediaByIds", router::Handle(api, &MediaApi::DeleteMediaByIds));
        g.PUT("/updateMedia", router::Handle(api, &MediaApi::UpdateMedia));
        g.GET("/findMedia", router::Handle(api, &MediaApi::FindMedia));
        g.GET("/getMediaList", router::Handle(api, &MediaApi::GetMediaList));
    }

    // Undoes SetUp in reverse: the global pointer is cleared before the handle is closed, so later
    // code does not pick up a closed database, and scratch goes last, once this handle's
    // connections are gone. db can still be null when SetUp stopped early, hence the check.
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        if (db) db->Close();
        db.reset();
        scratch.reset();
    }

    testsupport::EnvelopeAnswer Call(const std::string& method, const std::string& target, const json& body = nullptr) {
        return testsupport::CallEngine(engine, method, target, body);
    }

    // Creates a record through the endpoint; returns its id.
    std::uint64_t Create(const json& body) {
        // EXPECT is used because gtest's ASSERT macros need a function returning void. The highest
        // id is the new record's, since the tests create records one at a time in a database of
        // their own.
        auto a = Call("POST", "/media/createMedia", body);
        EXPECT_EQ(a.code, 0) << a.msg;
        return std::stoull(scratch->Column("SELECT MAX(id) FROM media").at(0));
    }

    // Expects success, so a test for a missing record calls the endpoint directly instead. at()
    // throws when the answer has no "remedia", which fails the test at that point.
    json Find(std::uint64_t id) {
        auto a = Call("GET", "/media/findMedia?ID=" + std::to_string(id));
        EXPECT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, T("general.querySuccess"));
        return a.data.at("remedia");
    }

    // Every key of `expected` has its value in `got`; times compared as instants.
    static void ExpectFields(const json& expected, const json& got) {
        // The comparison goes one way: keys found only in `got`, such as the record's own ID, are
        // ignored. A failed ASSERT leaves this helper but not the calling test.
        for (const auto& [key, value] : expected.items()) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(got.contains(key));
            // The same instant can be written in several ways, for example 2024-05-01T10:20:30Z
            // and 2024-05-01T18:20:30+08:00, and both pass here. An expected value that is not
            // text takes the plain comparison below.
            if (std::find(kTimeKeys.begin(), kTimeKeys.end(), key) != kTimeKeys.end() && value.is_string()) {
                ASSERT_TRUE(got.at(key).is_string()) << got.at(key);
                EXPECT_EQ(record::ParseRfc3339(got.at(key).get<std::string>()),
                          record::ParseRfc3339(value.get<std::string>()));
            } else {
                EXPECT_EQ(got.at(key), value);
            }
        }
    }

    // The total is checked against the number of matching records, not the length of the page.
    // Names come back as a set, so callers do not depend on the order of the list; a page size
    // below the total would leave names out.
    Names ListNames(const std::string& query, std::int64_t expected_total) {
        auto a = Call("GET", "/media/getMediaList?" + query);
        EXPECT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.msg, T("general.getDataSuccess"));
        EXPECT_EQ(a.data.at("total"), expected_total);
        Names out;
        for (const auto& m : a.data.at("list")) out.insert(m.at("name").get<std::string>());
        return out;
    }

    static std::string T(const char* key) { return global::Translate(key); }

    std::unique_ptr<dbtest::ScratchDb> scratch;
    std::shared_ptr<sql::Database> db;
    http::Engine engine;
};

// The generator puts the server's name in the test name, as in
// Servers/MediaRecords.ListPages/MySQL, where gtest would otherwise append an index.
INSTANTIATE_TEST_SUITE_P(Servers, MediaRecords, ::testing::Values(dbtest::Kind::MySQL, dbtest::Kind::Postgres),
                         [](const auto& info) { return info.param == dbtest::Kind::MySQL ? "MySQL" : "Postgres"; });

TEST_P(MediaRecords, CreateFindAndUpdateCarryEveryColumn) {
    const json first = FullRecord("first", 100);
    const std::uint64_t id = Create(first);
    ExpectFields(first, Find(id));
    // Reading the columns by SQL catches a pair swapped both on writing and on reading, which the
    // JSON round trip would hide. With base 100, small_size is 100 + 15 = 115 and model is 100 +
    // 17 = 117.
    EXPECT_EQ(scratch->Column("SELECT CONCAT(media_id, '|', company_id, '|', small_size, '|', model, '|', path) "
                              "FROM media"),
              std::vector<std::string>{"101|102|115|117|/assets/first"});

    // The ID in the body selects the row to overwrite. The row count checked at the end stays 1,
    // which shows that the update did not insert a second record.
    json second = FullRecord("second", 500);
    second["ID"] = id;
    auto a = Call("PUT", "/media/updateMedia", second);
    EXPECT_EQ(a.code, 0) << a.msg;
    EXPECT_EQ(a.msg, T("general.updateSuccess"));
    ExpectFields(second, Find(id));
    EXPECT_EQ(scratch->Column("SELECT COUNT(*) FROM media"), std::vector<std::string>{"1"});
}

TEST_P(MediaRecords, AbsentIntegersAndTimesAreNull) {
    // Created with only texts: every optional column stays null.
    const std::uint64_t id = Create({{"name", "bare"}, {"path", "/p"}});
    const json found = Find(id);
    for (const char* key : {"mediaId", "companyId", "groupId", "mediaType", "size", "isShare", "check", "checkId",
                            "checkStatus", "createdate", "changeDate", "delete", "len", "status", "version", "success",
                            "smallSize", "addTime", "model"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(found.at(key).is_null()) << found.at(key);
    }
    // Confirms that the nulls are stored as NULL, and are not zeros turned into null when the
    // answer is written.
    EXPECT_EQ(scratch->Column("SELECT COUNT(*) FROM media WHERE media_id IS NULL AND small_size IS NULL AND "
                              "createdate IS NULL AND model IS NULL"),
              std::vector<std::string>{"1"});

    // Updating a full record without its integers writes them back to null: the whole record is saved.
    const std::uint64_t full = Create(FullRecord("full", 0));
    auto a = Call("PUT", "/media/updateMedia", {{"ID", full}, {"name", "emptied"}});
    EXPECT_EQ(a.code, 0) << a.msg;
    const json after = Find(full);
    // Fields missing from the body are overwritten too: the text path goes from "/assets/full" to
    // an empty text, while integers and times go to null. A client must therefore send the whole
    // record on update.
    EXPECT_EQ(after.at("name"), "emptied");
    EXPECT_EQ(after.at("path"), "");
    for (const char* key : {"mediaId", "size", "createdate", "version", "model"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(after.at(key).is_null()) << after.at(key);
    }
}

TEST_P(MediaRecords, DeleteAndDeleteByIdsAreSoft) {
    // "a" goes by the single delete, "b" and "c" by the list, and "d" stays to show that neither
    // call reaches further than its ids.
    std::vector<std::uint64_t> ids;
    for (const char* n : {"a", "b", "c", "d"}) ids.push_back(Create({{"name", n}}));

    auto one = Call("DELETE", "/media/deleteMedia", {{"ID", ids[0]}});
    EXPECT_EQ(one.code, 0) << one.msg;
    EXPECT_EQ(one.msg, T("general.deleteSuccess"));
    // The nested braces build an object holding an array, for example {"ids":[2,3]}.
    auto many = Call("DELETE", "/media/deleteMediaByIds", {{"ids", {ids[1], ids[2]}}});
    EXPECT_EQ(many.code, 0) << many.msg;
    EXPECT_EQ(many.msg, T("sys_operation_record.batchDeleteSuccess"));

    EXPECT_EQ(ListNames("page=1&pageSize=10", 1), (Names{"d"}));
    // The list above hides the three records; the raw query proves that their rows remain, marked
    // by deleted_at.
    EXPECT_EQ(scratch->Column("SELECT name FROM media WHERE deleted_at IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"a", "b", "c"}));
    auto gone = Call("GET", "/media/findMedia?ID=" + std::to_string(ids[1]));
    EXPECT_EQ(gone.code, 7);
    EXPECT_EQ(gone.msg, T("general.queryFailErr"));
}

TEST_P(MediaRecords, ListFiltersByCreationTimeOnlyWhenBothBoundsAreGiven) {
    using std::chrono::days;
    // The rows fall on 15 January, 14 February and 15 March 2024, all at 12:00 UTC.
    const record::Time jan = *record::ParseRfc3339("2024-01-15T12:00:00Z");
    const std::vector<std::pair<std::string, record::Time>> rows = {
        {"early", jan}, {"middle", jan + days(30)}, {"late", jan + days(60)}};
    for (const auto& [name, at] : rows) {
        const std::uint64_t id = Create({{"name", name}});
        // The request carries just a name, so the creation time is set on the stored row
        // afterwards.
        db->Model<Media>().Where("id = ?", id).Update("created_at", at);
    }

    struct Case {
        std::string what, query;
        Names expected;
    };
    // The range from 1 February to 1 March leaves "early" before it and "late" after it.
    const std::string start = "startCreatedAt=2024-02-01T00:00:00Z";
    const std::string end = "endCreatedAt=2024-03-01T00:00:00Z";
    // A single bound filters nothing. The inclusive case puts its bounds exactly on the times of
    // "early" and "middle", so a strict comparison at either end would lose a record.
    const std::vector<Case> cases = {
        {"no bounds", "", {"early", "middle", "late"}},
        {"start only", start, {"early", "middle", "late"}},
        {"end only", end, {"early", "middle", "late"}},
        {"both", start + "&" + end, {"middle"}},
        {"both, inclusive",
         "startCreatedAt=2024-01-15T12:00:00Z&endCreatedAt=2024-02-14T12:00:00Z",
         {"early", "middle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ListNames("page=1&pageSize=10&" + c.query, c.expected.size()), c.expected);
    }
}

TEST_P(MediaRecords, ListPages) {
    for (int i = 0; i < 5; ++i) Create({{"name", "m" + std::to_string(i)}});
    Names seen;
    // Five records at two a page fill pages of 2, 2 and 1. Page 4 lies past the end and still
    // answers success, with an empty list and the full total of 5.
    const std::vector<std::size_t> sizes = {2, 2, 1, 0};
    for (std::size_t page = 1; page <= sizes.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        auto a = Call("GET", "/media/getMediaList?page=" + std::to_string(page) + "&pageSize=2");
        ASSERT_EQ(a.code, 0) << a.msg;
        EXPECT_EQ(a.data.at("total"), 5);
        EXPECT_EQ(a.data.at("page"), page);
        EXPECT_EQ(a.data.at("pageSize"), 2);
        ASSERT_EQ(a.data.at("list").size(), sizes[page - 1]);
        // insert() reports false for a name seen on an earlier page, so overlapping pages fail
        // here; the final set comparison catches records that were skipped.
        for (const auto& m : a.data.at("list")) EXPECT_TRUE(seen.insert(m.at("name").get<std::string>()).second);
    }
    EXPECT_EQ(seen, (Names{"m0", "m1", "m2", "m3", "m4"}));
}

TEST_P(MediaRecords, BindingErrorsAreAnsweredWithTheirTextAndWriteNothing) {
    struct Case {
        std::string what, method, target, body;
    };
    const std::vector<Case> cases = {
        {"create, not JSON", "POST", "/media/createMedia", "{not json"},
        {"create, text for an integer", "POST", "/media/createMedia", R"({"name":"x","mediaId":"abc"})"},
        {"update, text for an integer", "PUT", "/media/updateMedia", R"({"ID":1,"size":"big"})"},
        {"delete by ids, not a list", "DELETE", "/media/deleteMediaByIds", R"({"ids":"1,2"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The body goes out as raw text, because "{not json" cannot be held in a json value.
        auto a = testsupport::CallEngineText(engine, c.method, c.target, c.body);
        EXPECT_EQ(a.code, 7);
        EXPECT_FALSE(a.msg.empty());
        // The text must differ from the general creation failure, so a caller can tell a body that
        // could not be read from a record that could not be stored.
        EXPECT_NE(a.msg, T("general.creationFailErr"));
    }
    auto bad_time = Call("GET", "/media/getMediaList?page=1&pageSize=10&startCreatedAt=yesterday");
    EXPECT_EQ(bad_time.code, 7);
    EXPECT_FALSE(bad_time.msg.empty());
    // Counts soft-deleted rows as well, so zero means that none of the requests above left a row
    // behind.
    EXPECT_EQ(scratch->Column("SELECT COUNT(*) FROM media"), std::vector<std::string>{"0"});
}

}  // namespace
