#pragma once
// Path patterns of access rules (keyMatch2): "/*" stands for "/" followed by any characters, a ":name" segment for
// one or more characters other than "/", and the rest is regular-expression text in the script-language dialect
// administrators write ("." matches any character but a line break). The converted pattern is anchored with "^"
// and "$" and searched in the path, so a pattern without a top-level "|" must match the whole path.
//
// Patterns are compiled once with RE2 (linear time in the path, so no stored pattern can stall a request). The
// regular-expression text is translated to RE2's syntax first, so every construct means what it means in that
// dialect; constructs RE2 cannot run (look-around, back references) and patterns that do not compile never match.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace policy {

// Told once per distinct pattern that cannot be used: the pattern and the reason.
using PatternLog = std::function<void(std::string_view pattern, std::string_view reason)>;

// The pattern after the "/*" and ":name" steps, before anchoring: regular-expression text in the script dialect.
// nullopt when the ":name" step never ends for this pattern (a "/:" that no character other than "/" follows).
std::optional<std::string> ExpandKeyPattern(std::string_view pattern);

// Translates script-dialect regular-expression text to an RE2 pattern with the same meaning; nullopt with the
// reason in `why` for a construct that is a syntax error there or that RE2 cannot run.
std::optional<std::string> TranslateRegex(std::string_view text, std::string* why = nullptr);

// Does `pattern` contain anything but literal path text? Patterns without any of "*", ":" and the characters
// that mean something in a regular expression are matched by plain comparison.
bool IsLiteralPattern(std::string_view pattern);

// One compiled pattern. Immutable and safe to share between threads.
class KeyPattern {
public:
    explicit KeyPattern(std::string_view pattern);
    ~KeyPattern();
    KeyPattern(const KeyPattern&) = delete;
    KeyPattern& operator=(const KeyPattern&) = delete;

    const std::string& pattern() const { return pattern_; }
    bool ok() const { return re_ != nullptr; }
    // Why the pattern cannot be used; empty when ok().
    const std::string& error() const { return error_; }
    // The RE2 pattern it was compiled to (empty when the conversion failed).
    const std::string& regex() const { return regex_; }

    // Does `path` match? Never for a pattern that is not ok(). Does not allocate.
    bool Matches(std::string_view path) const;
    // False when `path` lies outside the range of paths the pattern can match (a cheap comparison); true when it
    // may match. Matches() implies MayMatch().
    bool MayMatch(std::string_view path) const {
        return re_ && (!has_range_ || (path >= std::string_view(min_) && path <= std::string_view(max_)));
    }
    // Matches() without the range comparison, by RE2.
    bool MatchesRegex(std::string_view path) const;
    // Is the pattern literal text, ":name" segments and at most a "/*" tail only? Such patterns are matched
    // without RE2, in one pass over the path, with the same meaning.
    bool simple() const { return !tokens_.empty(); }

private:
    struct Token {
        enum Kind { kLiteral, kName, kRest } kind;
        std::string text;  // kLiteral
    };
    bool MatchesTokens(std::string_view path) const;
    static std::vector<Token> SimpleTokens(std::string_view expanded);

    std::string pattern_;
    std::string regex_;
    std::string error_;
    std::unique_ptr<re2::RE2> re_;
    // Every path the pattern can match lies within [min_, max_] (byte order) when has_range_.
    bool has_range_ = false;
    std::string min_, max_;
    std::vector<Token> tokens_;  // empty unless simple()
};

// Compiles `pattern` each call: for one-off checks. The engine keeps compiled patterns instead.
bool KeyMatch2(std::string_view path, std::string_view pattern);

// Compiled patterns by text, so that a rule set rebuilt after a change compiles only new patterns, and every
// pattern that cannot be used is told to the log once. Thread-safe.
class PatternCache {
public:
    explicit PatternCache(PatternLog log = {}) : log_(std::move(log)) {}
    std::shared_ptr<const KeyPattern> Get(std::string_view pattern);
    // Forgets patterns no rule uses any more (those held only here).
    void Prune();
    std::size_t size() const;

private:
    PatternLog log_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<const KeyPattern>, std::less<>> patterns_;
    std::set<std::string, std::less<>> reported_;
};

}  // namespace policy
