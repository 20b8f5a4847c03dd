/*
 * Derives keys and table words from declared names by looking at ASCII letter case alone. KeyName
 * picks the style: the snake and kebab styles both go through SnakeCase, while the lower camel
 * style only rewrites the leading capitals. Pluralize works on a name already in snake case and
 * hands its last word to PluralWord, which expects lower-case English. The functions keep no
 * state, so the same input gives the same key on every call.
 */
#include "platform/record/naming.h"

#include <array>
#include <utility>

#include "platform/text/text.h"

namespace record {

namespace {

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool Vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The first match wins: whole-word lists, then suffix rules from special to general. The rules for
// words such as "status", "axis" and "analysis" must stay above the plain "s" rule, which would
// return them unchanged.
std::string PluralWord(std::string_view w) {
    static constexpr std::array<std::string_view, 12> kUncountable = {"equipment", "information", "rice", "money",
                                                                      "species",   "series",      "fish", "sheep",
                                                                      "jeans",     "police",      "news", "data"};
    for (auto u : kUncountable)
        if (w == u) return std::string(w);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kIrregular = {{{"person", "people"},
                                                                                                 {"man", "men"},
                                                                                                 {"child", "children"},
                                                                                                 {"sex", "sexes"},
                                                                                                 {"move", "moves"},
                                                                                                 {"ox", "oxen"}}};
    for (auto [s, p] : kIrregular)
        if (w == s) return std::string(p);
    std::string s(w);
    // Drops the last `cut` characters. Each use follows an EndsWith test for a suffix at least
    // that long, so the subtraction cannot wrap below zero.
    auto stem = [&](std::size_t cut) { return std::string(w.substr(0, w.size() - cut)); };
    if (EndsWith(w, "quiz")) return s + "zes";
    if (EndsWith(w, "matrix")) return stem(2) + "ices";
    // Must come before the general "x" rule: "index" loses "ex" and becomes "indices", not
    // "indexes".
    if (EndsWith(w, "vertex") || EndsWith(w, "index")) return stem(2) + "ices";
    if (EndsWith(w, "mouse") || EndsWith(w, "louse")) return stem(4) + "ice";
    if (EndsWith(w, "alias") || EndsWith(w, "status") || EndsWith(w, "bus")) return s + "es";
    if (EndsWith(w, "octopus") || EndsWith(w, "virus")) return stem(2) + "i";
    if (EndsWith(w, "axis") || EndsWith(w, "testis")) return stem(2) + "es";
    if (EndsWith(w, "x") || EndsWith(w, "ch") || EndsWith(w, "ss") || EndsWith(w, "sh")) return s + "es";
    // A consonant before the "y" gives "ies" ("history" to "histories"), a vowel falls through
    // ("key" to "keys"). "quy" is let in although "u" is a vowel: "soliloquy" to "soliloquies".
    if (EndsWith(w, "y") && w.size() >= 2 && (!Vowel(w[w.size() - 2]) || EndsWith(w, "quy"))) return stem(1) + "ies";
    if (EndsWith(w, "hive")) return s + "s";
    // The letter before "fe" decides: "knife" becomes "knives", but "giraffe" has a second "f" and
    // falls through to "giraffes". The size test guards that index.
    if (EndsWith(w, "fe") && w.size() >= 3 && w[w.size() - 3] != 'f') return stem(2) + "ves";
    if ((EndsWith(w, "lf") || EndsWith(w, "rf"))) return stem(1) + "ves";
    if (EndsWith(w, "sis")) return stem(2) + "es";
    if (EndsWith(w, "tum") || EndsWith(w, "ium")) return stem(2) + "a";
    if (EndsWith(w, "buffalo") || EndsWith(w, "tomato")) return s + "es";
    // A word that already looks plural stays as it is: "settings" remains "settings".
    if (EndsWith(w, "s")) return s;
    return s + "s";
}

}  // namespace

std::string SnakeCase(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (Upper(c)) {
            // No underscore goes at the start, nor after one the name already has: "Sys_User"
            // gives "sys_user", not a doubled underscore.
            if (i > 0 && !out.empty() && out.back() != '_') {
                const char prev = name[i - 1];
                const bool next_lower = i + 1 < name.size() && Lower(name[i + 1]);
                // A capital starts a word after a lower-case letter or digit, or as the last of a
                // run of capitals before a lower-case letter. In "HTTPServer" the "S" follows "P"
                // and precedes "e", giving "http_server"; in "MenuID" the "D" has no letter after
                // it, so "id" stays whole.
                if (Lower(prev) || Digit(prev) || (Upper(prev) && next_lower)) out.push_back('_');
            }
        }
        out.push_back(c);
    }
    return text::AsciiLower(out);
}

std::string Pluralize(std::string_view snake) {
    const auto cut = snake.rfind('_');
    const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    // An empty name or one ending in an underscore has no last word; without this, PluralWord
    // would turn the empty word into "s".
    if (start >= snake.size()) return std::string(snake);
    return std::string(snake.substr(0, start)) + PluralWord(snake.substr(start));
}

std::string KeyName(KeyStyle style, std::string_view declared) {
    switch (style) {
        case KeyStyle::Declared:
            return std::string(declared);
        case KeyStyle::LowerCamel: {
            // The leading capitals are one word, except the last of several when a lower-case letter follows it
            // (it starts the next word).
            std::size_t n = 0;
            while (n < declared.size() && Upper(declared[n])) ++n;
            // "URLPath" counts four capitals and steps back to three, giving "urlPath". The n > 1
            // test keeps "PhoneNumber" at one, since stepping back to zero would leave its capital
            // "P".
            if (n > 1 && n < declared.size() && Lower(declared[n])) --n;
            return text::AsciiLower(declared.substr(0, n)) + std::string(declared.substr(n));
        }
        case KeyStyle::Snake:
            return SnakeCase(declared);
        case KeyStyle::Kebab: {
            std::string out = SnakeCase(declared);
            for (char& c : out)
                if (c == '_') c = '-';
            return out;
        }
        case KeyStyle::None:
            break;
    }
    return {};
}

}  // namespace record
