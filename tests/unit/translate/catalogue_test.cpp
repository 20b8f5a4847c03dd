/*
 * Checks the shipped translation catalogues from two sides: against a fixture list of message
 * keys, and against the keys found by scanning the server sources as text. The scan strips
 * comments, finds helpers that take a key and translate it, then collects key-shaped literals from
 * the arguments of calls to them. Both checks rest on the translator handing back the key itself
 * when it has no text, which the last test pins for one key.
 */
#include "platform/i18n/translator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include "support/captured_stdout.h"

namespace {

std::vector<std::string> FixtureKeys() {
    // A file that cannot be opened yields an empty list rather than an error here; the size
    // assertion in the calling test turns that into a failure.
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
        // The lead byte gives the sequence length, and the mask below keeps its payload bits: 0x1F
        // for two bytes, 0x0F for three, 0x07 for four. For E5 88 9B the value goes 0x5, 0x148,
        // 0x521B, which lies in the range 0x4E00 to 0x9FFF.
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
        // The second condition stops a sequence cut off at the end of the text from reading past
        // it.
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
            // A missing entry shows up as the key coming back unchanged, so inequality is the
            // presence check.
            EXPECT_NE(text, key) << language << " lacks " << key;
            EXPECT_FALSE(text.empty()) << language << " " << key;
            // A text copied from another language would still pass the presence check.
            if (std::string(language) == "zh") {
                // One ideograph is enough, so texts that mix in Latin names or placeholders still
                // pass.
                EXPECT_TRUE(HasCodePointIn(text, 0x4E00, 0x9FFF)) << key << ": " << text;
            } else if (std::string(language) == "ar") {
                EXPECT_TRUE(HasCodePointIn(text, 0x0600, 0x06FF)) << key << ": " << text;
            }
        }
    }
}

// ---- the keys the code passes to the translator ------------------------------------------------------------------

// The source text without comments, so a commented-out call names no key.
std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool after_word = i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        if (text[i] == '"' && i > 0 && text[i - 1] == 'R') {  // a raw literal runs to )delimiter"
            const auto open = text.find('(', i);
            // The delimiter sits between the quote and the parenthesis: for R"re(x)re" it is re,
            // so the literal ends at )re". Quotes, backslashes and comment markers inside are
            // copied without being interpreted.
            const std::string end = ")" + text.substr(i + 1, open - i - 1) + "\"";
            const auto close = text.find(end, open);
            const auto stop = close == std::string::npos ? text.size() : close + end.size();
            out += text.substr(i, stop - i);
            // Stops on the literal's last character because the loop's own increment steps past
            // it.
            i = stop - 1;
        } else if (text[i] == '"' || (text[i] == '\'' && !after_word)) {  // literals are kept whole ('s in 10'000 not)
            const char quote = text[i];
            out += text[i++];
            while (i < text.size() && text[i] != quote) {
                // A backslash is copied together with the character after it, so an escaped quote
                // does not end the literal.
                if (text[i] == '\\' && i + 1 < text.size()) out += text[i++];
                out += text[i++];
            }
            if (i < text.size()) out += text[i];
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            // The skip stops on the newline and the loop increment then drops it, so it is put
            // back to keep the tokens of adjacent lines apart.
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const auto end = text.find("*/", i + 2);
            // Leaves i on the closing slash for the loop to step over. An unterminated block
            // comment discards the rest of the text.
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The argument list of the call whose "(" is at `open`, up to its matching ")".
std::string Arguments(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        // String literals are skipped whole, so a parenthesis inside one does not change the
        // depth: for (F("a)"), b) the result is F("a)"), b.
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            return text.substr(open + 1, i - open - 1);
        }
    }
    // Parentheses that never balance give an empty list, from which the caller collects no keys.
    return {};
}

// Every literal message key passed to the translator: to Translate and TranslateIn themselves and to each helper
// that takes a key to translate (a function declared with a parameter named "key" or "..._key").
std::set<std::string> KeysTheCodeTranslates() {
    namespace fs = std::filesystem;
    // All sources are loaded before any matching, because a helper defined in one file may be
    // called from another and the set of callees has to be complete before calls are scanned.
    std::vector<std::string> sources;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "server")) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(e.path(), std::ios::binary);
        sources.push_back(WithoutComments(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    std::set<std::string> callees = {"Translate", "TranslateIn"};
    // Group 1 is the function name. For example, Fail(Reply& r, std::string_view message_key)
    // matches with Fail; the excluded characters keep the match inside a single parameter list.
    const std::regex helper(R"((\w+)\s*\([^();{}]*std::string(_view|\s*&|\s+const\s*&)?\s+(\w+_)?key\s*[,)])");
    for (const auto& text : sources) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), helper); it != std::sregex_iterator(); ++it) {
            // A definition (its body follows before any ";") whose body translates.
            const auto after = static_cast<std::size_t>(it->position(0) + it->length(0));
            const auto open = text.find('{', after);
            // A semicolon before the next brace means a plain declaration or a call, which has no
            // body to inspect.
            if (open == std::string::npos || text.find(';', after) < open) continue;
            int depth = 0;
            std::size_t close = open;
            // Counts braces so that nested blocks stay inside the body; the loop breaks on the
            // brace that closes the first one.
            for (; close < text.size(); ++close) {
                if (text[close] == '{') ++depth;
                if (text[close] == '}' && --depth == 0) break;
            }
            // A substring search, so a body that uses TranslateIn qualifies as well.
            if (text.substr(open, close - open).find("Translate") != std::string::npos) callees.insert((*it)[1]);
        }
    }
    const std::regex call(R"(\b(\w+)\s*\()");
    // Matches a whole quoted literal with at least one dot and a lower-case first segment:
    // "general.createSuccss" is taken, while "en" is not. Group 1 leaves out the quotes.
    const std::regex key(R"re("([a-z][a-z_]*(\.[A-Za-z_][A-Za-z0-9_]*)+)")re");
    std::set<std::string> keys;
    for (const auto& text : sources) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            if (!callees.count((*it)[1])) continue;
            // The call pattern ends with the opening parenthesis, so the last matched character is
            // the position Arguments expects.
            const std::string args = Arguments(text, static_cast<std::size_t>(it->position(0) + it->length(0) - 1));
            // Collects each key-shaped literal in the arguments, so both branches of a conditional
            // expression count; the set drops repeats.
            for (auto k = std::sregex_iterator(args.begin(), args.end(), key); k != std::sregex_iterator(); ++k)
                keys.insert((*k)[1]);
        }
    }
    return keys;
}

TEST(ShippedCatalogues, DefineEveryKeyTheCodeTranslates) {
    const std::set<std::string> keys = KeysTheCodeTranslates();
    // The walk must see the keys of the common answers, also those passed on by the failure helpers.
    for (const char* known : {"general.deleteSuccess", "general.getDataSuccess", "general.deletFailErr",
                              "sys_operation_record.batchDeleteFailErr", "general.tabelDataInitFail"})
        EXPECT_TRUE(keys.count(known)) << known;
    // Guards against a scan that finds next to nothing, since the loop below would then pass
    // without checking much.
    ASSERT_GT(keys.size(), 50u);
    translate::Translator t;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(t.InitTranslator("en", std::string(SOURCE_DIR) + "/server/resource/lang/"));
    testsupport::CapturedStdout();
    for (const char* language : {"en", "zh", "ar"}) {
        // TranslateIn names the language on each call, so the translator's current language, set
        // to "en" at loading, is not switched here.
        for (const auto& k : keys) EXPECT_NE(t.TranslateIn(language, k), k) << language << " lacks " << k;
    }
}

// The odd spellings are the actual lookup keys, so correcting one in the catalogue alone would
// make handlers show the raw key. The last expectation confirms that the well-spelled variant is
// absent and comes back unchanged.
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
