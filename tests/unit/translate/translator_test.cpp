/*
 * Exercises the translator on catalogues written into a temporary folder: how JSON files become
 * texts per language, which text wins, and what happens when a file or the folder cannot be read.
 * The fixture's Init loads that folder and hands back what was printed, and the tests then switch
 * language and compare translations. The last test switches and reads from several threads at
 * once.
 */
#include "platform/i18n/translator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/process.h"
#include "support/captured_stdout.h"

namespace {

class TranslatorTest : public ::testing::Test {
protected:
    // Initialises `t` from the test folder and returns what it printed.
    std::string Init(translate::Translator& t, const std::string& language,
                     std::optional<std::string>* error = nullptr) {
        testing::internal::CaptureStdout();
        auto result = t.InitTranslator(language, Dir());
        const std::string printed = testsupport::CapturedStdout();
        // Without an error pointer a failed load fails the test, yet the printed text is still
        // returned, because EXPECT does not leave the function.
        if (error)
            *error = result;
        else
            EXPECT_FALSE(result) << *result;
        return printed;
    }
    // The slash at the end matters: the expected messages put the file name directly after this
    // text.
    std::string Dir() const { return tmp_.path().string() + "/"; }

    testsupport::TempDir tmp_;
};

// Nested objects and dotted keys meet in the same dotted names, so general, sub and deep become
// "general.sub.deep". The language is the tag just before the extension, which makes
// active.zh.json a second zh file that adds to the first.
TEST_F(TranslatorTest, LoadsNestedFlatAndMessageObjectsPerLanguage) {
    tmp_.Write("en.json", R"({"general": {"creationFail": "Creation failed", "sub": {"deep": "Deep"}},
                             "init.initDB": "Initialise", "only": {"other": "Only English", "description": "d"}})");
    tmp_.Write("zh.json", R"({"general.creationFail": "创建失败"})");
    tmp_.Write("active.zh.json", R"({"init": {"initDB": "初始化"}, "plural": {"one": "一个", "other": "多个"}})");
    translate::Translator t;
    Init(t, "zh");
    // The fallback to English works per language, not per key: zh is loaded but lacks "only", so
    // the key comes back, while fr and ar have no file and read the English texts.
    const struct {
        const char* language;
        const char* key;
        const char* text;
    } cases[] = {
        {"zh", "general.creationFail", "创建失败"},
        {"zh", "init.initDB", "初始化"},  // from the second zh file
        {"zh", "plural", "多个"},         // a message object reads its "other" text
        {"zh", "only", "only"},           // English has it, Chinese does not: the key itself
        {"zh", "missing.key", "missing.key"},
        {"en", "general.creationFail", "Creation failed"},
        {"en", "general.sub.deep", "Deep"},
        {"en", "only", "Only English"},
        {"en", "init.initDB", "Initialise"},
        {"en", "general", "general"},                       // a group is not a message
        {"fr", "general.creationFail", "Creation failed"},  // not loaded: English
        {"ZH", "general.creationFail", "创建失败"},         // tags ignore case
        {"ar", "init.initDB", "Initialise"},
    };
    for (const auto& c : cases) {
        t.SetTranslatorLanguage(c.language);
        EXPECT_EQ(t.Translate(c.key), c.text) << c.language << " " << c.key;
    }
}

TEST_F(TranslatorTest, PrintsEachFileInNameOrderAndSkipsFolders) {
    tmp_.Write("zh.json", "{}");
    tmp_.Write("ar.json", "{}");
    tmp_.Write("en.json", "{}");
    // Treated as a catalogue, this file would end the load with an unsupported format error, as a
    // README beside the catalogues does in the next test.
    tmp_.Write("old/README", "not a catalogue, but inside a folder");
    translate::Translator t;
    // The files were written as zh, ar, en, so the order expected here cannot come from the order
    // of creation.
    EXPECT_EQ(Init(t, "en"), "Language file: " + Dir() + "ar.json loaded.\r\n" + "Language file: " + Dir() +
                                 "en.json loaded.\r\n" + "Language file: " + Dir() + "zh.json loaded.\r\n");
    EXPECT_TRUE(t.Initialised());
}

TEST_F(TranslatorTest, FilesThatCannotBeLoadedStopWithAnError) {
    // Values that are neither texts nor objects are refused, and the error gives the full dotted
    // key: n inside general is reported as "general.n".
    const struct {
        const char* name;
        const char* content;
        const char* error_part;
    } cases[] = {
        {"README", "hello", "unsupported format"},        {"en.yaml", "a: b", "unsupported format \"yaml\""},
        {"en.json", "{\"a\": ", "invalid JSON"},          {"en.json", "", "invalid JSON"},
        {"en.json", "[\"a\"]", "expected a JSON object"}, {"en.json", R"({"general": {"n": 5}})", "general.n"},
        {"en.json", R"({"a": null})", "\"a\""},           {"en.json", R"({"a": ["x"]})", "\"a\""},
        {"x1.json", "{}", "invalid language tag \"x1\""},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps one case's bad file from stopping the next.
        testsupport::TempDir dir;
        // A valid catalogue that sorts before en.json, en.yaml and x1.json, so those cases also
        // show that one good file does not leave the translator initialised.
        dir.Write("ar.json", R"({"k": "v"})");
        dir.Write(c.name, c.content);
        translate::Translator t;
        testing::internal::CaptureStdout();
        const auto error = t.InitTranslator("en", dir.path().string() + "/");
        const std::string printed = testsupport::CapturedStdout();
        ASSERT_TRUE(error) << c.name << " " << c.content;
        EXPECT_NE(error->find(c.error_part), std::string::npos) << *error;
        EXPECT_NE(error->find(c.name), std::string::npos) << "the error names the file: " << *error;
        // The failing file's line has to be the last one printed, since loading stops there; a
        // line for ar.json may stand before it.
        EXPECT_TRUE(printed.ends_with(c.name + std::string(" loaded.\r\n"))) << "announced before loading";
        EXPECT_FALSE(t.Initialised());
    }
}

TEST_F(TranslatorTest, MissingDirectoryIsReportedAndEveryKeyTranslatesToItself) {
    translate::Translator t;
    testing::internal::CaptureStdout();
    const auto error = t.InitTranslator("en", Dir() + "nowhere/");
    // A missing folder is no error for the caller. It is printed, without a line end, and the
    // translator counts as initialised although it holds no texts.
    EXPECT_FALSE(error);
    EXPECT_EQ(testsupport::CapturedStdout(),
              "InitTranslator() Error: open " + Dir() + "nowhere/: no such file or directory");
    EXPECT_TRUE(t.Initialised());
    EXPECT_EQ(t.Translate("general.creationFail"), "general.creationFail");
}

TEST_F(TranslatorTest, UninitialisedAndResetTranslateToTheKey) {
    tmp_.Write("en.json", R"({"k": "v"})");
    translate::Translator t;
    // Choosing a language before loading is allowed but gives nothing to read, so the key comes
    // back.
    t.SetTranslatorLanguage("en");
    EXPECT_EQ(t.Translate("k"), "k");
    Init(t, "en");
    EXPECT_EQ(t.Translate("k"), "v");
    // Reset takes away the loaded texts together with the initialised state.
    t.Reset();
    EXPECT_FALSE(t.Initialised());
    EXPECT_EQ(t.Translate("k"), "k");
}

// Files load in name order, so b.en.json comes second. Merging goes key by key: k is replaced,
// while x, absent from the second file, stays.
TEST_F(TranslatorTest, LaterFileOfTheSameLanguageOverridesEarlierTexts) {
    tmp_.Write("a.en.json", R"({"k": "first", "x": "kept"})");
    tmp_.Write("b.en.json", R"({"k": "second"})");
    translate::Translator t;
    Init(t, "en");
    EXPECT_EQ(t.Translate("k"), "second");
    EXPECT_EQ(t.Translate("x"), "kept");
}

// Either language is a right answer at any moment. What counts as bad is anything else, such as
// the bare key, which would mean a reader met a half-made switch.
TEST_F(TranslatorTest, ConcurrentSwitchingNeverYieldsATornState) {
    tmp_.Write("en.json", R"({"k": "english"})");
    tmp_.Write("zh.json", R"({"k": "中文"})");
    translate::Translator t;
    Init(t, "en");
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        for (int i = 0; i < 20000; ++i) t.SetTranslatorLanguage(i % 2 ? "zh" : "en");
        stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // The readers run until the switcher sets stop after its last round, so their reads
            // overlap the switching.
            while (!stop) {
                const std::string text = t.Translate("k");
                if (text != "english" && text != "中文") ++bad;
            }
        });
    switcher.join();
    // The count is final only once every reader has been joined.
    for (auto& th : readers) th.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
