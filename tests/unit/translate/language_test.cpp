/*
 * Drives the language middleware through an in-process engine whose one route answers with a
 * translated message, and compares that text with the Accept-Language header sent. The fixture
 * fills the process-wide configuration and translator before any request and resets both
 * afterwards. Requests run one after another, from several threads at once, and split between an
 * inline head and a worker thread.
 */
#include "middleware/language.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "global/global.h"
#include "global/translator.h"
#include "model/common/response/response.h"
#include "platform/http/engine.h"
#include "platform/http/internal.h"
#include "platform/i18n/translator.h"
#include "support/captured_stdout.h"

namespace {

class LanguageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto cfg = std::make_shared<config::Server>();
        cfg->language.language = "en";
        global::StoreConfig(cfg);
        // Starts from an empty translator, so texts or a language left by an earlier test cannot
        // answer for this one.
        global::MessageTranslator().Reset();
        testing::internal::CaptureStdout();
        auto error =
            global::MessageTranslator().InitTranslator("en", std::string(SOURCE_DIR) + "/server/resource/lang/");
        // The capture ends before the assertion, because a failure report printed while it is
        // active would be swallowed.
        testsupport::CapturedStdout();
        ASSERT_FALSE(error) << *error;
        engine_.Use(middleware::LanguageHandler(global::Facilities()));
        engine_.GET("/msg", [](http::Context& c) {
            common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
        });
    }
    void TearDown() override {
        global::MessageTranslator().Reset();
        global::StoreConfig(std::make_shared<const config::Server>());
    }

    struct Outcome {
        std::string msg;
        std::string printed;
    };
    // A null argument sends no Accept-Language header at all, which is not the same as an empty
    // one. The body is parsed only on status 200, so a failed request shows up in the status check
    // and leaves msg empty instead of throwing on a body that is no JSON.
    Outcome Get(const char* accept_language) {
        http::LocalRequest request;
        request.target = "/msg";
        if (accept_language) request.headers.Add("Accept-Language", accept_language);
        testing::internal::CaptureStdout();
        const auto answer = engine_.Perform(request);
        Outcome out{"", testsupport::CapturedStdout()};
        EXPECT_EQ(answer.status, 200);
        if (answer.status == 200) out.msg = nlohmann::json::parse(answer.body).at("msg").get<std::string>();
        return out;
    }

    http::Engine engine_;
};

TEST_F(LanguageHandlerTest, EachRequestIsAnsweredInItsOwnLanguage) {
    // The order is part of the test: zh comes back after other languages, so a language left
    // behind by an earlier request would show. The header is matched exactly, including case, so
    // "ZH" gets English here although the translator itself ignores case in tags.
    const struct {
        const char* header;  // nullptr: no header
        const char* msg;
    } steps[] = {
        {"zh", "创建成功"},
        {"ar", "تم الإنشاء بنجاح"},
        {"zh-CN,zh;q=0.9", "Created successfully"},  // not one of the three: the configured language
        {nullptr, "Created successfully"},
        {"zh", "创建成功"},
        {"en-US", "Created successfully"},
        {"ZH", "Created successfully"},
    };
    // Holding this pointer keeps the old object alive, so a replacement could not land at the same
    // address and pass the comparison after the loop.
    const auto config = global::Config();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.header ? step.header : "(none)");
        const auto out = Get(step.header);
        EXPECT_EQ(out.msg, step.msg);
        EXPECT_EQ(out.printed, "") << "a request does not change the setting";
    }
    EXPECT_EQ(global::Config().get(), config.get()) << "the configuration is never replaced by a request";
    // Outside any request the default language applies.
    EXPECT_EQ(global::Translate("general.createSuccss"), "Created successfully");
}

TEST_F(LanguageHandlerTest, TheSettingIsTheDefaultAndItsChangeIsPrintedOnce) {
    // The translator still stands at en from SetUp and only the setting moves to zh. The first
    // request finds the two different and prints the change; later ones print nothing.
    global::UpdateConfig([](config::Server& s) { s.language.language = "zh"; });
    auto first = Get(nullptr);
    EXPECT_EQ(first.msg, "创建成功");
    EXPECT_EQ(first.printed, "Changing language from: en to zh\r\n");
    EXPECT_EQ(Get("ar").msg, "تم الإنشاء بنجاح");
    // en-US is not matched, so it falls back to the setting, which is Chinese by now.
    auto later = Get("en-US");
    EXPECT_EQ(later.msg, "创建成功");
    EXPECT_EQ(later.printed, "");
    EXPECT_EQ(global::Translate("general.createSuccss"), "创建成功");
}

TEST_F(LanguageHandlerTest, ConcurrentRequestsNeverTakeEachOthersLanguage) {
    constexpr int kRounds = 300;
    // Returns the number of wrong answers instead of asserting in the loop, so 300 rounds give one
    // figure per language.
    auto client = [&](const char* header, const char* msg) {
        int wrong = 0;
        for (int i = 0; i < kRounds; ++i) {
            http::LocalRequest request;
            request.target = "/msg";
            request.headers.Add("Accept-Language", header);
            const auto answer = engine_.Perform(request);
            if (nlohmann::json::parse(answer.body).at("msg").get<std::string>() != msg) ++wrong;
        }
        return wrong;
    };
    // One capture spans all three clients. Capturing is process-wide and cannot be nested, which
    // is why the clients do not go through Get.
    testing::internal::CaptureStdout();
    auto zh = std::async(std::launch::async, client, "zh", "创建成功");
    auto ar = std::async(std::launch::async, client, "ar", "تم الإنشاء بنجاح");
    const int wrong_en = client("en", "Created successfully");
    EXPECT_EQ(zh.get(), 0);
    EXPECT_EQ(ar.get(), 0);
    EXPECT_EQ(wrong_en, 0);
    EXPECT_EQ(testsupport::CapturedStdout(), "");
}

// A chain that goes on in a worker thread takes the request's language along (as the server runs it: the
// non-blocking head on the I/O thread, the handler on a worker).
TEST_F(LanguageHandlerTest, TheLanguageFollowsTheChainToAWorker) {
    // The fixture's engine holds the middleware without the NonBlocking mark, so this test needs
    // an engine of its own.
    http::Engine engine;
    engine.Use(http::NonBlocking(middleware::LanguageHandler(global::Facilities())));
    engine.GET("/msg", [](http::Context& c) {
        common::response::OkWithMessage(global::Translate("general.createSuccss"), c);
    });
    for (const auto& [header, msg] : {std::pair{"zh", "创建成功"}, std::pair{"ar", "تم الإنشاء بنجاح"}}) {
        SCOPED_TRACE(header);
        http::Context c;
        c.state().method = "GET";
        ASSERT_TRUE(http::SetTarget(c.state(), "/msg"));
        c.state().headers.Add("Accept-Language", header);
        ASSERT_FALSE(engine.ServeInline(c)) << "the handler may block: it runs on a worker";
        // The new thread starts with no request language, so the right text shows that the
        // language travelled with the context. Joining first means the body is read only after the
        // worker has finished writing it.
        std::thread([&] { engine.ServeRest(c); }).join();
        EXPECT_EQ(nlohmann::json::parse(c.ResponseBody()).at("msg").get<std::string>(), msg);
    }
}

}  // namespace
