#include "middleware/language.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "global/global.h"
#include "global/translator.h"
#include "model/common/response/response.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"
#include "support/captured_stdout.h"

namespace {

class LanguageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto cfg = std::make_shared<config::Server>();
        cfg->language.language = "en";
        global::StoreConfig(cfg);
        global::MessageTranslator().Reset();
        testing::internal::CaptureStdout();
        auto error =
            global::MessageTranslator().InitTranslator("en", std::string(SOURCE_DIR) + "/server/resource/lang/");
        testsupport::CapturedStdout();
        ASSERT_FALSE(error) << *error;
        engine_.Use(middleware::LanguageHandler);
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

TEST_F(LanguageHandlerTest, HeaderChoosesTheLanguageOfEveryLaterMessage) {
    const struct {
        const char* header;  // nullptr: no header
        const char* msg;
        const char* language;  // language.language afterwards
        const char* printed;
    } steps[] = {
        {"zh", "创建成功", "zh", "Changing language from: en to zh\r\n"},
        {"zh", "创建成功", "zh", ""},
        {"zh-CN,zh;q=0.9", "Created successfully", "en", "Changing language from: zh to zh-CN,zh;q=0.9\r\n"},
        {"ar", "تم الإنشاء بنجاح", "ar", "Changing language from: en to ar\r\n"},
        {nullptr, "Created successfully", "en", "Changing language from: ar to \r\n"},
        {"en", "Created successfully", "en", ""},
        {"en-US", "Created successfully", "en", "Changing language from: en to en-US\r\n"},
        {"ZH", "Created successfully", "en", "Changing language from: en to ZH\r\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.header ? step.header : "(none)");
        const auto out = Get(step.header);
        EXPECT_EQ(out.msg, step.msg);
        EXPECT_EQ(out.printed, step.printed);
        EXPECT_EQ(global::Config()->language.language, step.language);
    }
}

TEST_F(LanguageHandlerTest, ConfigurationIsReplacedOnlyWhenTheLanguageChanges) {
    const auto before = global::Config();
    Get("en-US");  // still English: the same snapshot
    EXPECT_EQ(global::Config().get(), before.get());
    Get("ar");
    const auto after = global::Config();
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(before->language.language, "en") << "the old snapshot is never edited in place";
    Get("ar");
    EXPECT_EQ(global::Config().get(), after.get());
}

}  // namespace
