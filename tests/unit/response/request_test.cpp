#include "model/common/request/common.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/common/request/bind_record.h"
#include "model/example/exa_file_upload_and_download.h"
#include "platform/http/engine.h"

namespace {

using nlohmann::ordered_json;
namespace request = common::request;

TEST(PageInfoDecode, KeysExactThenIgnoringCase) {
    const struct {
        const char* body;
        int page;
        int page_size;
        const char* keyword;
        const char* error_part;  // "" for success
    } cases[] = {
        {R"({"page":2,"pageSize":10,"keyword":"ab"})", 2, 10, "ab", ""},
        {R"({"Page":3,"PAGESIZE":5,"KeyWord":"x"})", 3, 5, "x", ""},
        {R"({"Page":9,"page":1})", 1, 7, "old", ""},  // the exact key wins wherever it stands
        {R"({"page":1,"PAGE":9})", 1, 7, "old", ""},
        {R"({"page":null,"other":true})", 4, 7, "old", ""},  // null and unknown keys change nothing
        {R"({"page":"2"})", 4, 7, "old", "expected an integer, got string"},
        {R"({"page":1.5})", 4, 7, "old", "not an integer"},
        {R"({"pageSize":3000000000})", 4, 7, "old", "overflows"},
        {R"({"keyword":5})", 4, 7, "old", "expected a string"},
        {R"([1,2])", 4, 7, "old", "expected an object"},
    };
    for (const auto& c : cases) {
        request::PageInfo info{.page = 4, .page_size = 7, .keyword = "old"};
        const std::string error = request::Decode(ordered_json::parse(c.body), info);
        if (*c.error_part) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.body << " -> " << error;
            continue;
        }
        EXPECT_EQ(error, "") << c.body;
        EXPECT_EQ(info.page, c.page) << c.body;
        EXPECT_EQ(info.page_size, c.page_size) << c.body;
        EXPECT_EQ(info.keyword, c.keyword) << c.body;
    }
}

TEST(CommonRecordsDecode, IdsAndAuthorityIds) {
    request::GetById by_id;
    EXPECT_EQ(request::Decode(ordered_json::parse(R"({"ID":42})"), by_id), "");
    EXPECT_EQ(by_id.Uint(), 42u);

    request::IdsReq ids;
    EXPECT_EQ(request::Decode(ordered_json::parse(R"({"ids":[3,1,2]})"), ids), "");
    EXPECT_EQ(ids.ids, (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_NE(request::Decode(ordered_json::parse(R"({"ids":[1,"2"]})"), ids), "");
    EXPECT_NE(request::Decode(ordered_json::parse(R"({"ids":"1,2"})"), ids), "");
    EXPECT_EQ(request::Decode(ordered_json::parse(R"({"ids":[]})"), ids), "");
    EXPECT_TRUE(ids.ids.empty());

    request::GetAuthorityId authority;
    EXPECT_EQ(request::Decode(ordered_json::parse(R"({"authorityid":888})"), authority), "");
    EXPECT_EQ(authority.authority_id, 888u);
    EXPECT_NE(request::Decode(ordered_json::parse(R"({"authorityId":-1})"), authority).find("negative"),
              std::string::npos);
    EXPECT_EQ(authority.authority_id, 888u);

    EXPECT_EQ(ordered_json(authority).dump(), R"({"authorityId":888})");
    EXPECT_EQ(ordered_json(request::PageInfo{.page = 1, .page_size = 2, .keyword = "k"}).dump(),
              R"({"page":1,"pageSize":2,"keyword":"k"})");
}

TEST(CommonRecordsBind, QueryAndFormValuesByExactName) {
    http::Values values;
    values.Add("page", "3");
    values.Add("pageSize", "");
    values.Add("Keyword", "ignored: names are exact");
    values.Add("ids", "+5");
    values.Add("ids", "6");
    request::PageInfo info{.page = 0, .page_size = 9, .keyword = "kept"};
    EXPECT_EQ(request::Bind(values, info), "");
    EXPECT_EQ(info.page, 3);
    EXPECT_EQ(info.page_size, 0) << "an empty value reads as zero";
    EXPECT_EQ(info.keyword, "kept");
    request::IdsReq ids;
    EXPECT_EQ(request::Bind(values, ids), "");
    EXPECT_EQ(ids.ids, (std::vector<std::int64_t>{5, 6}));

    for (const char* bad : {"abc", "1.5", "12x", "99999999999"}) {
        http::Values v;
        v.Add("page", bad);
        request::PageInfo p;
        EXPECT_NE(request::Bind(v, p), "") << bad;
    }
}

TEST(CommonRecordsBind, ThroughTheRequestContext) {
    http::Engine engine;
    std::string json_error, query_error;
    request::PageInfo from_json, from_query;
    engine.POST("/list", [&](http::Context& c) {
        json_error = request::BindJSON(c, from_json);
        query_error = request::BindQuery(c, from_query);
    });
    http::LocalRequest req;
    req.method = "POST";
    req.target = "/list?page=2&pageSize=20&keyword=a%20b";
    req.headers.Add("Content-Type", "application/json");
    req.body = R"({"page":5,"pageSize":50})";
    engine.Perform(req);
    EXPECT_EQ(json_error, "");
    EXPECT_EQ(from_json.page, 5);
    EXPECT_EQ(from_json.page_size, 50);
    EXPECT_EQ(query_error, "");
    EXPECT_EQ(from_query.page, 2);
    EXPECT_EQ(from_query.page_size, 20);
    EXPECT_EQ(from_query.keyword, "a b");

    req.body.clear();
    engine.Perform(req);
    EXPECT_EQ(json_error, "EOF");
}

// What a client is told about a body that does not bind: where the JSON broke, or which field has the wrong type;
// never the parser's own error numbers.
TEST(CommonRecordsBind, ErrorsNameTheFieldOrTheBrokenBody) {
    http::Engine engine;
    std::string common_error, record_error;
    engine.POST("/bind", [&](http::Context& c) {
        request::PageInfo page;
        common_error = request::BindJSON(c, page);
        model::example::ExaFileUploadAndDownload file;
        auto bound = request::BindRecord(c, file);
        record_error = bound ? "" : bound.error().message;
    });
    const struct {
        const char* body;
        const char* common;  // text expected in the PageInfo binding's error
        const char* record;  // ... and in the described record's
    } cases[] = {
        {"{\"page\": 1,", "not valid JSON (at byte ", "not valid JSON (at byte "},
        {"{not json", "not valid JSON (at byte 3)", "not valid JSON (at byte 3)"},
        {"[1, 2", "not valid JSON", "not valid JSON"},
        {"{\"page\": \"x\", \"name\": 7}", "page", "name"},
        {"{\"ID\": \"7\"}", "", "ID"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.body);
        http::LocalRequest req;
        req.method = "POST";
        req.target = "/bind";
        req.headers.Add("Content-Type", "application/json");
        req.body = tc.body;
        engine.Perform(req);
        EXPECT_NE(common_error.find(tc.common), std::string::npos) << common_error;
        EXPECT_NE(record_error.find(tc.record), std::string::npos) << record_error;
        if (*tc.common) {
            EXPECT_FALSE(common_error.empty());
        }
        EXPECT_FALSE(record_error.empty());
        for (const std::string& text : {common_error, record_error}) {
            EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
            EXPECT_EQ(text.find("parse_error"), std::string::npos) << text;
        }
    }
}

TEST(Paging, LimitAndOffsetFromPageInfo) {
    const struct {
        int page, page_size;
        std::optional<std::int64_t> limit, offset;
    } cases[] = {
        {3, 10, 10, 20},                     // rows 20 to 29
        {1, 10, 10, std::nullopt},           // offset 0: none
        {1, 0, std::nullopt, std::nullopt},  // pageSize 0: every row
        {0, 10, 10, std::nullopt},           // page 0 or less starts at the first row
        {-2, 5, 5, std::nullopt},
        {4, -1, std::nullopt, std::nullopt},
        {2147483647, 2147483647, 2147483647, 2147483647LL * 2147483646LL},  // no overflow
    };
    for (const auto& c : cases) {
        const request::PageInfo info{.page = c.page, .page_size = c.page_size, .keyword = ""};
        EXPECT_EQ(info.Limit(), c.limit) << c.page << "/" << c.page_size;
        EXPECT_EQ(info.Offset(), c.offset) << c.page << "/" << c.page_size;
    }
}

}  // namespace
