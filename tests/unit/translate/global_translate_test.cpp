/*
 * Checks that the free Translate function reads the same shared translator that MessageTranslator
 * returns, so loading, switching and resetting that one object shows in its answers.
 */
#include "global/translator.h"

#include <gtest/gtest.h>

#include "global/global.h"
#include "platform/i18n/translator.h"
#include "support/captured_stdout.h"

namespace {

TEST(GlobalTranslate, UsesTheProcessWideTranslator) {
    auto& translator = global::MessageTranslator();
    EXPECT_EQ(&translator, &global::MessageTranslator());
    translator.Reset();
    EXPECT_EQ(global::Translate("general.createSuccss"), "general.createSuccss");
    testing::internal::CaptureStdout();
    ASSERT_FALSE(translator.InitTranslator("zh", std::string(SOURCE_DIR) + "/server/resource/lang/"));
    testsupport::CapturedStdout();
    EXPECT_EQ(global::Translate("general.createSuccss"), "创建成功");
    translator.SetTranslatorLanguage("en");
    EXPECT_EQ(global::Translate("general.createSuccss"), "Created successfully");
    // The translator outlives this test, so it is emptied again for whatever runs next in the
    // process.
    translator.Reset();
}

}  // namespace
