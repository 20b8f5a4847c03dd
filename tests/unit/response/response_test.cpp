#include "model/common/response/response.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "model/common/response/page_result.h"
#include "platform/http/engine.h"

namespace {

using nlohmann::ordered_json;
namespace response = common::response;

TEST(ResponseWriters, AnswerExactEnvelopesWithStatus200) {
    const struct {
        const char* name;
        std::function<void(http::Context&)> write;
        std::string body;
    } cases[] = {
        {"Ok", [](http::Context& c) { response::Ok(c); }, R"({"code":0,"data":{},"msg":"操作成功"})"},
        {"OkWithMessage", [](http::Context& c) { response::OkWithMessage("saved <a> & b", c); },
         R"({"code":0,"data":{},"msg":"saved \u003ca\u003e \u0026 b"})"},
        {"OkWithData null", [](http::Context& c) { response::OkWithData(nullptr, c); },
         R"({"code":0,"data":null,"msg":"查询成功"})"},
        {"OkWithData ordered",
         [](http::Context& c) {
             response::OkWithData(ordered_json{{"zeta", 1}, {"alpha", "<x>"}}, c);
         },
         R"({"code":0,"data":{"zeta":1,"alpha":"\u003cx\u003e"},"msg":"查询成功"})"},
        {"OkWithDetailed page",
         [](http::Context& c) {
             response::PageResult page;
             page.list = ordered_json::array({ordered_json{{"id", 21}}, ordered_json{{"id", 22}}});
             page.total = 25;
             page.page = 3;
             page.page_size = 10;
             response::OkWithDetailed(page, "获取成功", c);
         },
         R"({"code":0,"data":{"list":[{"id":21},{"id":22}],"total":25,"page":3,"pageSize":10},"msg":"获取成功"})"},
        {"OkWithDetailed null", [](http::Context& c) { response::OkWithDetailed(nullptr, "m", c); },
         R"({"code":0,"data":null,"msg":"m"})"},
        {"FailWithMessage", [](http::Context& c) { response::FailWithMessage("删除失败 boom", c); },
         R"({"code":7,"data":{},"msg":"删除失败 boom"})"},
        {"FailWithDetailed",
         [](http::Context& c) {
             response::FailWithDetailed(ordered_json{{"reload", true}}, "未登录或非法访问", c);
         },
         R"({"code":7,"data":{"reload":true},"msg":"未登录或非法访问"})"},
        {"FailWithDetailed null", [](http::Context& c) { response::FailWithDetailed(nullptr, "x", c); },
         R"({"code":7,"data":null,"msg":"x"})"},
        {"Result with own code", [](http::Context& c) { response::Result(505, ordered_json::object(), "taken", c); },
         R"({"code":505,"data":{},"msg":"taken"})"},
    };
    for (const auto& c : cases) {
        http::Engine engine;
        engine.POST("/answer", c.write);
        http::LocalRequest request;
        request.method = "POST";
        request.target = "/answer";
        const auto answer = engine.Perform(request);
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8") << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
    }
}

TEST(ResponseWriters, WritingDoesNotStopTheChain) {
    http::Engine engine;
    bool later_step_ran = false;
    engine.GET(
        "/",
        [](http::Context& c) {
            response::FailWithMessage("refused", c);
            c.Next();
        },
        [&](http::Context&) { later_step_ran = true; });
    const auto answer = engine.Perform({});
    EXPECT_TRUE(later_step_ran);
    EXPECT_EQ(answer.body, R"({"code":7,"data":{},"msg":"refused"})");
}

TEST(PageResult, SerialisesInDeclaredOrderWithNullList) {
    response::PageResult page;
    page.list = nullptr;
    EXPECT_EQ(ordered_json(page).dump(), R"({"list":null,"total":0,"page":0,"pageSize":0})");
}

}  // namespace
