#include "platform/policy/key_match.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/text/text.h"

namespace policy {

namespace {

// --- the ":name" step ------------------------------------------------------------------------------------------

// Length of the line terminator at `i` ("\n", "\r", U+2028, U+2029), or 0. A "." of the script dialect stops at
// these, so the "(.*)" parts of the ":name" step do too.
std::size_t TerminatorAt(std::string_view s, std::size_t i) {
    // Needs i < s.size(). The three-byte forms are tested only when two more bytes exist, so a
    // cut-off sequence at the end counts as ordinary text.
    if (s[i] == '\n' || s[i] == '\r') return 1;
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// One global replacement of "(.*):[^/]+(.*)" by "$1[^/]+$2" with the script engine's leftmost, greedy
// backtracking: a match starts at the earliest position whose line holds a ":" followed by a character other
// than "/"; "$1" runs to the last such ":" of that line, "[^/]+" takes every following character but "/" (line
// breaks included) and "$2" the rest of the line it ends on. False when nothing matched.
bool ReplaceNamedSegments(std::string_view s, std::string& out) {
    // One call rewrites one name per line-run, the last one, so ExpandKeyPattern calls again for
    // the others: "/a/:id/b/:x" becomes "/a/:id/b/[^/]+" here and "/a/[^/]+/b/[^/]+" on the next
    // call.
    out.clear();
    bool any = false;
    std::size_t p = 0;     // where the search goes on
    std::size_t line = 0;  // start of the line-run searched
    while (line <= s.size()) {
        std::size_t end = line;  // end of the run: first terminator at or after `line`
        while (end < s.size() && TerminatorAt(s, end) == 0) ++end;
        // Searching backwards from the end of the run finds the ":" at which a greedy "(.*)" would
        // stop. A ":" before "/" or at the end of the text has no name and is passed over.
        std::size_t colon = std::string_view::npos;
        for (std::size_t k = end; k-- > line;)
            if (s[k] == ':' && k + 1 < s.size() && s[k + 1] != '/') {
                colon = k;
                break;
            }
        if (colon == std::string_view::npos) {
            if (end >= s.size()) break;
            // Only `line` moves on; `p` stays, so the skipped run and its terminator are copied by
            // the next append.
            line = end + TerminatorAt(s, end);
            continue;
        }
        // This scan ignores line breaks because "[^/]+" does too; the name may therefore end on a
        // later line than it began, and `e` is looked for from there.
        std::size_t q = colon + 1;
        while (q < s.size() && s[q] != '/') ++q;
        std::size_t e = q;
        while (e < s.size() && TerminatorAt(s, e) == 0) ++e;
        out.append(s.substr(p, colon - p));
        out.append("[^/]+");
        out.append(s.substr(q, e - q));
        // The search resumes at the terminator, or at the end of the text, where the next turn
        // finds no ":" and breaks out.
        p = line = e;
        any = true;
    }
    out.append(s.substr(p));
    return any;
}

// --- translation to RE2 ----------------------------------------------------------------------------------------

constexpr const char* kDot = "[^\\n\\r\\x{2028}\\x{2029}]";
// The script dialect's \s and its complement (surrogates left out: UTF-8 text holds none).
constexpr const char* kSpaceItems =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}\\x{feff}";
// The complement is spelled out as positive ranges because it must also fit inside a larger class:
// "[\Sx]" cannot hold a nested "[^...]". Any edit to kSpaceItems needs the opposite edit here; for
// example, \x{feff} there is the gap between \x{fefe} and \x{ff00} here.
constexpr const char* kNonSpaceItems =
    "\\x{0}-\\x{8}\\x{e}-\\x{1f}\\x{21}-\\x{9f}\\x{a1}-\\x{167f}\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}"
    "\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}\\x{2060}-\\x{2fff}\\x{3001}-\\x{d7ff}\\x{e000}-\\x{fefe}"
    "\\x{ff00}-\\x{10ffff}";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Writes a code point as RE2's braced hex escape, lowest digit first and each one put in front:
// 0x2f gives "\x{2f}". The do-while makes 0 come out as "\x{0}" and not as empty braces.
std::string Hex(std::uint32_t cp) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    do {
        h.insert(h.begin(), digits[cp & 15]);
        cp >>= 4;
    } while (cp);
    return "\\x{" + h + "}";
}

// A single left-to-right pass over the pattern that appends RE2 syntax to `out`. Constructs that
// RE2 lacks or would read differently are written out in full or refused with `why` set. It keeps
// a view of its input, so the text must outlive it, and one object serves one Run.
class Translator {
public:
    // Looks ahead for a named group because it decides what "\k" means, and a "\k" may stand
    // before the group it refers to.
    explicit Translator(std::string_view in) : in_(in) {
        for (std::size_t k = 0; k + 3 < in.size(); ++k)
            if (in.substr(k, 3) == "(?<" && in[k + 3] != '=' && in[k + 3] != '!') named_groups_ = true;
    }

    // On false, `out` holds only the part translated so far and must not be used. Unclosed groups
    // show up only here, once the input is used up.
    bool Run() {
        while (i_ < in_.size()) {
            if (!Step()) return false;
        }
        if (depth_ != 0) return Fail("missing )");
        return true;
    }

    std::string out;
    std::string why;
    // The anchors added by KeyPattern bind to one branch each when this is set: "/a|/b" becomes
    // "^/a|/b$". The range shortcut is then not used.
    bool top_level_alternation = false;
    // Tells a real closing "$" from an escaped one: the pattern "/a\" is anchored as "^/a\$",
    // whose last token is a literal dollar sign.
    bool end_anchored = false;

private:
    bool Fail(std::string reason) {
        why = std::move(reason);
        return false;
    }

    // Decodes one UTF-8 sequence at i_ (advancing past it); false on malformed text.
    bool Decode(std::uint32_t& cp) {
        const auto b = static_cast<unsigned char>(in_[i_]);
        // The lead byte gives the length: 0xE2 shifted right by 4 is 14, so three bytes. A
        // continuation byte or an impossible lead gives 0 and is refused.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i_ + n > in_.size()) return false;
        cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(in_[i_ + k]);
            if ((c >> 6) != 2) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point for each length, which refuses overlong forms: C0 AF decodes to 0x2F
        // in two bytes, below 0x80.
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i_ += n;
        return true;
    }

    // Everything but ASCII letters and digits goes out in hex, so no literal can be taken for RE2
    // syntax: "/" becomes "\x{2f}". The range test comes before the narrowing to char, which would
    // lose the upper bits.
    void Literal(std::uint32_t cp) {
        if (cp < 0x80 && (IsAsciiLetter(static_cast<char>(cp)) || IsDigit(static_cast<char>(cp))))
            out.push_back(static_cast<char>(cp));
        else
            out.append(Hex(cp));
        quantifiable_ = true;
    }

    // Translates one token. Each branch must advance i_ or fail, or Run would not end, and must
    // leave quantifiable_ right for a quantifier that may follow.
    bool Step() {
        const char c = in_[i_];
        end_anchored = c == '$' && depth_ == 0;  // stays true only when the last token is a top-level "$"
        switch (c) {
            case '\\':
                return Escape();
            case '.':
                ++i_;
                out.append(kDot);
                quantifiable_ = true;
                return true;
            case '[':
                return Class();
            case '(':
                return Open();
            case ')':
                if (depth_ == 0) return Fail("unmatched )");
                --depth_;
                ++i_;
                out.push_back(')');
                quantifiable_ = true;
                return true;
            case '|':
                if (depth_ == 0) top_level_alternation = true;
                ++i_;
                out.push_back('|');
                quantifiable_ = false;
                return true;
            case '^':
            case '$':
                ++i_;
                out.push_back(c);
                // An anchor cannot be repeated. The pattern "*a" is anchored as "^*a$" and is
                // refused at its "*" with "nothing to repeat".
                quantifiable_ = false;
                return true;
            case '*':
            case '+':
            case '?':
                ++i_;
                return Quantifier(std::string(1, c));
            case '{': {
                std::string q;
                const int braced = BracedQuantifier(q);
                if (braced < 0) return false;
                if (braced > 0) return Quantifier(q);
                // A "{" that starts no valid count is plain text, as in "a{,3}", where the lower
                // number is missing.
                ++i_;
                Literal('{');
                return true;
            }
            default: {
                std::uint32_t cp = 0;
                if (!Decode(cp)) return Fail("invalid UTF-8");
                Literal(cp);
                return true;
            }
        }
    }

    bool Quantifier(const std::string& q) {
        if (!quantifiable_) return Fail("nothing to repeat");
        out.append(q);
        if (i_ < in_.size() && in_[i_] == '?') {
            ++i_;
            out.push_back('?');
        }
        // A second quantifier has nothing to repeat, so "a**" and "a++" are refused; the "?" of a
        // lazy form such as "a+?" has been taken just above.
        quantifiable_ = false;
        return true;
    }

    // "{n}", "{n,}" or "{n,m}" at i_: consumed and written to `q` in RE2's form (1); 0 when the "{" is text
    // (i_ stays); -1 with `why` set for numbers out of order.
    int BracedQuantifier(std::string& q) {
        // Reads ahead with its own cursor, so that every return of 0 leaves i_ on the "{".
        std::size_t k = i_ + 1;
        auto number = [&](std::string& digits) {
            const std::size_t start = k;
            while (k < in_.size() && IsDigit(in_[k])) ++k;
            digits.assign(in_.substr(start, k - start));
            return k > start;
        };
        std::string lo, hi;
        if (!number(lo)) return 0;
        bool comma = false;
        if (k < in_.size() && in_[k] == ',') {
            comma = true;
            ++k;
            number(hi);
        }
        if (k >= in_.size() || in_[k] != '}') return 0;
        // Capped at 100000 so that a long run of digits cannot overflow; the cap is still far
        // above RE2's limit, so such a count is refused anyway. Leading zeros vanish: "{002,05}"
        // is written as "{2,5}".
        auto value = [](const std::string& d) -> std::uint64_t {
            std::uint64_t v = 0;
            for (char ch : d) v = std::min<std::uint64_t>(v * 10 + (ch - '0'), 100000);
            return v;
        };
        if (comma && !hi.empty() && value(lo) > value(hi))
            return Fail("numbers out of order in {} quantifier") ? 1 : -1;
        // RE2 refuses counts above 1000 itself; numbers are written without leading zeros.
        q = "{" + std::to_string(value(lo)) + (comma ? "," : "") + (hi.empty() ? "" : std::to_string(value(hi))) + "}";
        i_ = k + 1;
        return 1;
    }

    bool Open() {
        ++i_;
        if (i_ < in_.size() && in_[i_] == '?') {
            std::string_view rest = in_.substr(i_ + 1);
            if (rest.starts_with(":")) {
                i_ += 2;
                out.append("(?:");
            } else if (rest.starts_with("=") || rest.starts_with("!") || rest.starts_with("<=") ||
                       rest.starts_with("<!")) {
                // RE2 has no look-ahead or look-behind, so the whole pattern is refused rather
                // than matched without its condition.
                return Fail("look-around is not supported");
            } else if (rest.starts_with("<")) {
                std::size_t k = 1;
                while (k < rest.size() && rest[k] != '>') {
                    const char ch = rest[k];
                    const bool ok = IsAsciiLetter(ch) || ch == '_' || ch == '$' || (k > 1 && IsDigit(ch));
                    if (!ok) return Fail("invalid capture group name");
                    ++k;
                }
                if (k >= rest.size() || k == 1) return Fail("invalid capture group name");
                // Skips "?", the k characters before ">" and the ">" itself. In "(?<id>x)" k is 3,
                // so i_ moves by 5 to the "x". The name is dropped, as nothing reads captures.
                i_ += 1 + k + 1;
                out.push_back('(');
            } else {
                return Fail("invalid group");
            }
        } else {
            out.push_back('(');
        }
        ++depth_;
        quantifiable_ = false;
        return true;
    }

    // A character escape shared by both contexts: \f \n \r \t \v \0 \xHH \uHHHH and identity escapes. `cp` is
    // set; false with `why` set on an escape this translation refuses. i_ is at the character after "\".
    bool CharEscape(std::uint32_t& cp) {
        // Used by Escape and ClassItem, which deal first with the escapes whose meaning differs
        // between the two.
        const char e = in_[i_];
        switch (e) {
            case 'f':
                ++i_;
                cp = 0x0C;
                return true;
            case 'n':
                ++i_;
                cp = 0x0A;
                return true;
            case 'r':
                ++i_;
                cp = 0x0D;
                return true;
            case 't':
                ++i_;
                cp = 0x09;
                return true;
            case 'v':
                ++i_;
                cp = 0x0B;
                return true;
            case '0':
                if (i_ + 1 < in_.size() && IsDigit(in_[i_ + 1])) return Fail("octal escapes are not supported");
                ++i_;
                cp = 0;
                return true;
            case 'x':
                ++i_;
                if (i_ + 1 < in_.size() && IsHex(in_[i_]) && IsHex(in_[i_ + 1])) {
                    cp = text::HexValue(in_[i_]) * 16 + text::HexValue(in_[i_ + 1]);
                    i_ += 2;
                } else {
                    // Without two hex digits the escape is just the letter: "\x4" yields "x", and
                    // the "4" is read next as text.
                    cp = 'x';
                }
                return true;
            case 'u':
                ++i_;
                if (i_ + 3 < in_.size() && IsHex(in_[i_]) && IsHex(in_[i_ + 1]) && IsHex(in_[i_ + 2]) &&
                    IsHex(in_[i_ + 3])) {
                    cp = 0;
                    for (int k = 0; k < 4; ++k) cp = cp * 16 + text::HexValue(in_[i_ + k]);
                    // A surrogate is no code point of its own in UTF-8, and pairs are not joined
                    // here.
                    if (cp >= 0xD800 && cp <= 0xDFFF) return Fail("surrogate escapes are not supported");
                    i_ += 4;
                } else {
                    cp = 'u';
                }
                return true;
            case 'k':
                // With a named group in the pattern "\k" is a back reference, which RE2 cannot do;
                // without one it is the letter "k".
                if (named_groups_) return Fail("back references are not supported");
                ++i_;
                cp = 'k';
                return true;
            default:
                if (IsDigit(e)) return Fail("back references and octal escapes are not supported");
                if (!Decode(cp)) return Fail("invalid UTF-8");
                return true;
        }
    }

    bool Escape() {
        ++i_;
        if (i_ >= in_.size()) return Fail("\\ at end of pattern");
        const char e = in_[i_];
        switch (e) {
            case 'b':
            case 'B':
                ++i_;
                out.append(e == 'b' ? "\\b" : "\\B");
                quantifiable_ = false;
                return true;
            case 'd':
            case 'D':
            case 'w':
            case 'W':
                ++i_;
                out.push_back('\\');
                out.push_back(e);
                quantifiable_ = true;
                return true;
            case 's':
            case 'S':
                ++i_;
                // Written out because RE2's own \s covers ASCII only and leaves out the vertical
                // tab, while the script's includes Unicode spaces.
                out.append("[").append(e == 's' ? kSpaceItems : kNonSpaceItems).push_back(']');
                quantifiable_ = true;
                return true;
            case 'c':
                if (i_ + 1 < in_.size() && IsAsciiLetter(in_[i_ + 1])) {
                    // The letter modulo 32 is the control code: "\cJ" is 74 % 32 = 10, a line
                    // feed.
                    Literal(static_cast<std::uint32_t>(in_[i_ + 1]) % 32);
                    i_ += 2;
                } else {
                    Literal('\\');  // "\c" without a control letter is a backslash; the "c" follows as text
                }
                return true;
            default: {
                std::uint32_t cp = 0;
                if (!CharEscape(cp)) return false;
                Literal(cp);
                return true;
            }
        }
    }

    // One member of a character class: a character, or a class escape written out in RE2's class syntax.
    struct Item {
        bool is_char = true;
        std::uint32_t cp = 0;
        std::string text;
    };

    // Reads one member and moves past it. The caller has checked that i_ is inside the text and
    // not on the closing "]".
    bool ClassItem(Item& item) {
        if (in_[i_] != '\\') {
            item.is_char = true;
            if (!Decode(item.cp)) return Fail("invalid UTF-8");
            return true;
        }
        ++i_;
        if (i_ >= in_.size()) return Fail("\\ at end of pattern");
        const char e = in_[i_];
        item.is_char = true;
        switch (e) {
            case 'b':
                // Inside a class "\b" is a backspace; outside, Escape makes it a word boundary.
                ++i_;
                item.cp = 0x08;
                return true;
            case 'd':
            case 'D':
            case 'w':
            case 'W':
                ++i_;
                item.is_char = false;
                item.text = std::string("\\") + e;
                return true;
            case 's':
            case 'S':
                ++i_;
                item.is_char = false;
                item.text = e == 's' ? kSpaceItems : kNonSpaceItems;
                return true;
            case '-':
                ++i_;
                item.cp = '-';
                return true;
            case 'c':
                if (i_ + 1 < in_.size() && (IsAsciiLetter(in_[i_ + 1]) || IsDigit(in_[i_ + 1]) || in_[i_ + 1] == '_')) {
                    // A class also takes digits and "_" after "\c", which Escape does not: "\c1"
                    // is 49 % 32 = 17.
                    item.cp = static_cast<std::uint32_t>(in_[i_ + 1]) % 32;
                    i_ += 2;
                } else {
                    item.cp = '\\';  // the "c" is read as the next member
                }
                return true;
            default:
                return CharEscape(item.cp);
        }
    }

    bool Class() {
        ++i_;
        bool negate = false;
        if (i_ < in_.size() && in_[i_] == '^') {
            negate = true;
            ++i_;
        }
        // Handled apart because RE2 takes a "]" straight after "[" or "[^" as a member, not as the
        // end.
        if (i_ < in_.size() && in_[i_] == ']') {  // "[]" matches nothing, "[^]" any character
            ++i_;
            out.append(negate ? "[\\x{0}-\\x{10ffff}]" : "[^\\x{0}-\\x{10ffff}]");
            quantifiable_ = true;
            return true;
        }
        std::string body;
        while (true) {
            // The closing "$" added by KeyPattern is swallowed by an open class: "/[a" is read as
            // "^/[a$" and ends here.
            if (i_ >= in_.size()) return Fail("missing ]");
            if (in_[i_] == ']') {
                ++i_;
                break;
            }
            Item a;
            if (!ClassItem(a)) return false;
            // A "-" makes a range only when a member follows it: "[a-]" holds "a" and "-".
            if (i_ + 1 < in_.size() && in_[i_] == '-' && in_[i_ + 1] != ']') {
                ++i_;
                Item b;
                if (!ClassItem(b)) return false;
                if (a.is_char && b.is_char) {
                    if (a.cp > b.cp) return Fail("range out of order in character class");
                    body.append(Hex(a.cp)).append("-").append(Hex(b.cp));
                } else {  // a class escape at either end: both ends and "-" are members
                    // "[\d-x]" becomes \d, \x{2d} and \x{78}. Writing the "-" in hex keeps RE2
                    // from reading a range.
                    body.append(a.is_char ? Hex(a.cp) : a.text).append(Hex('-')).append(b.is_char ? Hex(b.cp) : b.text);
                }
                continue;
            }
            body.append(a.is_char ? Hex(a.cp) : a.text);
        }
        out.append(negate ? "[^" : "[").append(body).push_back(']');
        quantifiable_ = true;
        return true;
    }

    std::string_view in_;
    std::size_t i_ = 0;
    int depth_ = 0;
    // Whether the last token can be repeated. It starts false, so a quantifier at the very start
    // is refused.
    bool quantifiable_ = false;
    bool named_groups_ = false;
};

}  // namespace

std::optional<std::string> ExpandKeyPattern(std::string_view pattern) {
    std::string s;
    s.reserve(pattern.size() + 8);
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        s.push_back(pattern[k]);
        if (pattern[k] == '/' && k + 1 < pattern.size() && pattern[k + 1] == '*') {
            s.append(".*");
            ++k;
        }
    }
    std::string next;
    // Ends because each successful pass removes a ":" and adds none. While any "/:" is left, other
    // names go too: "/:id/x:y" becomes "/:id/x[^/]+" and then "/[^/]+/x[^/]+". Without a "/:" a
    // colon stays text. "/:/a" has no name to replace and gives nullopt.
    while (s.find("/:") != std::string::npos) {
        if (!ReplaceNamedSegments(s, next)) return std::nullopt;
        s.swap(next);
    }
    // A lone "*" would otherwise be a quantifier with nothing before it.
    if (s == "*") s = "(.*)";
    return s;
}

std::optional<std::string> TranslateRegex(std::string_view text, std::string* why) {
    Translator t(text);
    if (!t.Run()) {
        if (why) *why = t.why;
        return std::nullopt;
    }
    return std::move(t.out);
}

// True only when no character could change the meaning in expansion or translation, so it errs
// towards false: "a:b" is refused although it expands to itself. An empty pattern is literal.
bool IsLiteralPattern(std::string_view pattern) {
    for (char c : pattern) {
        switch (c) {
            case '*':
            case ':':
            case '\\':
            case '^':
            case '$':
            case '.':
            case '|':
            case '?':
            case '+':
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case '\n':
            case '\r':
                return false;
            default:
                break;
        }
    }
    // U+2028/U+2029 end a "line" for the ":name" step; such text is never literal.
    return pattern.find("\xE2\x80\xA8") == std::string_view::npos &&
           pattern.find("\xE2\x80\xA9") == std::string_view::npos;
}

// The expanded pattern as literal text, "[^/]+" names and a final ".*", when it is nothing else and every name
// ends the path or is followed by a "/": then one greedy pass decides, exactly as the regular expression would.
// Empty otherwise.
std::vector<KeyPattern::Token> KeyPattern::SimpleTokens(std::string_view s) {
    static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}";
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < s.size();) {
        // Tested before kMeta, since "[" and "." are in that list too and would end the scan.
        if (s.substr(i, 5) == "[^/]+") {
            tokens.push_back({Token::kName, {}});
            i += 5;
        } else if (s.substr(i, 2) == ".*") {
            tokens.push_back({Token::kRest, {}});
            i += 2;
        } else if (kMeta.find(s[i]) != std::string_view::npos) {
            return {};
        } else {
            if (tokens.empty() || tokens.back().kind != Token::kLiteral) tokens.push_back({Token::kLiteral, {}});
            tokens.back().text.push_back(s[i++]);
        }
    }
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const bool last = k + 1 == tokens.size();
        if (tokens[k].kind == Token::kRest && !last) return {};
        if (tokens[k].kind == Token::kName && !last &&
            (tokens[k + 1].kind != Token::kLiteral || tokens[k + 1].text.front() != '/'))
            return {};
    }
    return tokens;
}

KeyPattern::KeyPattern(std::string_view pattern) : pattern_(pattern) {
    std::optional<std::string> expanded = ExpandKeyPattern(pattern);
    if (!expanded) {
        error_ = "a \"/:\" is not followed by a name";
        return;
    }
    // The anchors go in before translation so that the flags in Translator describe the expression
    // that is really compiled.
    const std::string anchored = "^" + *expanded + "$";
    Translator t(anchored);
    if (!t.Run()) {
        error_ = t.why;
        return;
    }
    regex_ = std::move(t.out);
    RE2::Options options;
    // The error text is kept in error_ instead, and PatternCache passes it to its log.
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    auto re = std::make_unique<re2::RE2>(regex_, options);
    if (!re->ok()) {
        error_ = re->error();
        return;
    }
    // Anchored at both ends (no top-level "|", and the final "$" not escaped by a trailing "\"), every matching
    // path lies within RE2's range of possible matches: a cheap comparison rules out most paths before the
    // automaton runs.
    if (!t.top_level_alternation && t.end_anchored) has_range_ = re->PossibleMatchRange(&min_, &max_, 64);
    re_ = std::move(re);
    // Set last: every early return above leaves both tokens_ and re_ empty, and then MatchesRegex
    // answers false.
    tokens_ = SimpleTokens(*expanded);
}

// Defined here because destroying re_ needs the complete RE2 type.
KeyPattern::~KeyPattern() = default;

bool KeyPattern::Matches(std::string_view path) const {
    return MayMatch(path) && (tokens_.empty() ? MatchesRegex(path) : MatchesTokens(path));
}

bool KeyPattern::MatchesTokens(std::string_view path) const {
    // Never exceeds path.size(), as substr requires. For "/a/:id" and the path "/a/7", the literal
    // moves it to 3 and the name to 4, the end, so it matches; "/a/7/b" stops at 4 of 6 and fails,
    // and "/a/" fails on its empty name.
    std::size_t pos = 0;
    for (const Token& t : tokens_) {
        switch (t.kind) {
            case Token::kLiteral:
                if (path.substr(pos, t.text.size()) != t.text) return false;
                pos += t.text.size();
                break;
            case Token::kName: {  // "[^/]+": the rest of the segment, at least one character
                std::size_t end = path.find('/', pos);
                if (end == std::string_view::npos) end = path.size();
                if (end == pos) return false;
                pos = end;
                break;
            }
            case Token::kRest:  // ".*" at the end: anything but a line break
                for (std::size_t k = pos; k < path.size(); ++k)
                    if (TerminatorAt(path, k)) return false;
                return true;
        }
    }
    return pos == path.size();
}

bool KeyPattern::MatchesRegex(std::string_view path) const {
    // UNANCHORED because the expression carries its own "^" and "$". Asking for no submatches
    // spares RE2 the work of locating groups.
    return re_ && re_->Match(re2::StringPiece(path.data(), path.size()), 0, path.size(), RE2::UNANCHORED, nullptr, 0);
}

// Compiles the pattern on every call; repeated matching should go through PatternCache::Get.
bool KeyMatch2(std::string_view path, std::string_view pattern) { return KeyPattern(pattern).Matches(path); }

std::shared_ptr<const KeyPattern> PatternCache::Get(std::string_view pattern) {
    std::shared_ptr<const KeyPattern> p;
    {
        std::lock_guard lock(mu_);
        if (auto it = patterns_.find(pattern); it != patterns_.end()) return it->second;
    }
    p = std::make_shared<const KeyPattern>(pattern);  // compiled outside the lock
    std::lock_guard lock(mu_);
    // Two threads may compile the same pattern at once. emplace keeps the first entry, the later
    // copy is dropped, and both callers get the same object. Unusable patterns are stored too, so
    // they are not compiled again on each request. log_ runs with mu_ held, so it must not call
    // back into this cache.
    auto [it, inserted] = patterns_.emplace(std::string(pattern), p);
    // Told once per pattern for the life of the cache, even when the pattern is pruned and comes back.
    if (inserted && !p->ok() && reported_.insert(std::string(pattern)).second && log_) log_(pattern, p->error());
    return it->second;
}

void PatternCache::Prune() {
    std::lock_guard lock(mu_);
    for (auto it = patterns_.begin(); it != patterns_.end();) {
        // A count of 1 means that only the map holds the pattern. It cannot rise during the check,
        // because Get needs mu_ to hand out another copy.
        if (it->second.use_count() == 1)
            it = patterns_.erase(it);
        else
            ++it;
    }
}

// Counts unusable patterns as well, since Get stores those too.
std::size_t PatternCache::size() const {
    std::lock_guard lock(mu_);
    return patterns_.size();
}

}  // namespace policy
