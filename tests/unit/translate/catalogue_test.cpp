#include "platform/i18n/translator.h"

#include <gtest/gtest.h>

#include <fstream>
#include "support/captured_stdout.h"

namespace {

std::vector<std::string> FixtureKeys() {
    std::ifstream in(std::string(SOURCE_DIR) + "/tests/fixtures/message_keys.txt");
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') keys.push_back(line);
    return keys;
}

// True when the UTF-8 text holds a code point in [lo, hi].
bool HasCodePointIn(const std::string& s, char32_t lo, char32_t hi) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= lo && cp <= hi) return true;
        i += len;
    }
    return false;
}

TEST(ShippedCatalogues, DefineEveryMessageKeyInEveryLanguage) {
    const auto keys = FixtureKeys();
    ASSERT_GT(keys.size(), 100u);
    translate::Translator t;
    testing::internal::CaptureStdout();
    const auto error = t.InitTranslator("en", std::string(SOURCE_DIR) + "/server/resource/lang/");
    testsupport::CapturedStdout();
    ASSERT_FALSE(error) << *error;
    for (const char* language : {"en", "zh", "ar"}) {
        t.SetTranslatorLanguage(language);
        for (const auto& key : keys) {
            const std::string text = t.Translate(key);
            EXPECT_NE(text, key) << language << " lacks " << key;
            EXPECT_FALSE(text.empty()) << language << " " << key;
            // A text copied from another language would still pass the presence check.
            if (std::string(language) == "zh") {
                EXPECT_TRUE(HasCodePointIn(text, 0x4E00, 0x9FFF)) << key << ": " << text;
            } else if (std::string(language) == "ar") {
                EXPECT_TRUE(HasCodePointIn(text, 0x0600, 0x06FF)) << key << ": " << text;
            }
        }
    }
}

TEST(ShippedCatalogues, KeepTheKeySpellingsHandlersUse) {
    translate::Translator t;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(t.InitTranslator("zh", std::string(SOURCE_DIR) + "/server/resource/lang/"));
    testsupport::CapturedStdout();
    EXPECT_EQ(t.Translate("general.createSuccss"), "创建成功");
    EXPECT_EQ(t.Translate("general.deletFailErr"), "删除失败");
    EXPECT_EQ(t.Translate("general.createSuccess"), "general.createSuccess");
}

}  // namespace
