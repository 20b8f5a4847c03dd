/*
 * Scans C++ text in a single forward pass and records offsets of comments, literals, brace blocks
 * and functions. Run looks at the current character and hands over to a helper that moves `i_`
 * past the comment, literal, word or directive. Meanwhile `header_` gathers the code since the
 * last ";" or brace; at "{" Open passes it to Classify to decide what the block is, and at "}"
 * Close fills in the block's end and may record a function. WithoutComments and CodeOnly later use
 * the recorded offsets to blank a copy of the same text.
 */
#include "platform/cppsrc/source.h"

#include <cctype>

namespace cppsrc {
namespace {

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The identifiers of a header, in order (a literal counts as no identifier).
std::vector<std::string_view> Words(std::string_view header) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < header.size();) {
        if (IsIdentChar(header[i]) && !std::isdigit(static_cast<unsigned char>(header[i]))) {
            std::size_t j = i;
            while (j < header.size() && IsIdentChar(header[j])) ++j;
            words.push_back(header.substr(i, j - i));
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

bool HasWord(const std::vector<std::string_view>& words, std::string_view w) {
    for (auto x : words)
        if (x == w) return true;
    return false;
}

// The last identifier that ends before `pos`, skipping spaces and "::"-qualified template arguments.
std::string NameBefore(std::string_view header, std::size_t pos) {
    std::size_t end = pos;
    while (end > 0 && std::isspace(static_cast<unsigned char>(header[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && IsIdentChar(header[begin - 1])) --begin;
    return std::string(header.substr(begin, end - begin));
}

// What the code text before a "{" (since the last ";", "{" or "}") opens.
Block::Kind Classify(std::string_view raw, std::string& name) {
    const std::string_view header = Trim(raw);
    const std::vector<std::string_view> words = Words(header);
    // Literals appear in the header as a bare pair of quotes, so a quote next to "extern" marks a
    // linkage block. A "(" rules that out, since then it is a single function declared with that
    // linkage.
    if (HasWord(words, "namespace") || (HasWord(words, "extern") && header.find('"') != std::string_view::npos &&
                                        header.find('(') == std::string_view::npos)) {
        name = NameBefore(header, header.size());
        // Without a name, the last word is the keyword itself, which must not be reported as a
        // name.
        if (name == "namespace" || name == "extern") name.clear();
        return Block::Kind::kNamespace;
    }
    // Split at depth 0: the first "(" and the last ")" of the top-level parentheses, and any "=" outside them.
    int depth = 0;
    std::size_t first_open = std::string_view::npos, last_close = std::string_view::npos;
    bool assignment = false, lambda = false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        if (c == '(' || c == '[') {
            if (depth == 0 && c == '(' && first_open == std::string_view::npos) first_open = i;
            // A "[" before any parameter list counts as a lambda or an array, except for the
            // doubled bracket of an attribute such as [[nodiscard]].
            if (depth == 0 && c == '[' && !(i + 1 < header.size() && header[i + 1] == '[') &&
                !(i > 0 && header[i - 1] == '[') && first_open == std::string_view::npos) {
                lambda = true;
            }
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
            // Set only when the parentheses close completely. In "f([](int x)" the call is still
            // open, so this stays unset and the lambda's brace is not taken for a function body.
            if (depth == 0 && c == ')') last_close = i;
        } else if (c == '=' && depth == 0) {
            const char prev = i > 0 ? header[i - 1] : ' ';
            const char next = i + 1 < header.size() ? header[i + 1] : ' ';
            // Leaves out comparison operators, and also any "=" after the first "(", so that a
            // later "=" does not turn a function header into an initialiser.
            if (prev != '=' && prev != '!' && prev != '<' && prev != '>' && next != '=' &&
                first_open == std::string_view::npos) {
                assignment = true;
            }
        }
    }
    if (assignment || lambda) return Block::Kind::kOther;
    if (first_open != std::string_view::npos && last_close != std::string_view::npos) {
        const std::string_view before = header.substr(0, first_open);
        const std::vector<std::string_view> lead = Words(before);
        static constexpr std::string_view kStatements[] = {"if", "for", "while", "switch", "catch", "return"};
        // "if (x) {" looks like a function header; the word just before the "(" tells them apart,
        // and for "else if" that word is still "if".
        for (auto w : kStatements)
            if (!lead.empty() && lead.back() == w) return Block::Kind::kOther;
        if (lead.empty()) return Block::Kind::kOther;
        name = NameBefore(header, first_open);
        return Block::Kind::kFunction;
    }
    if (HasWord(words, "class") || HasWord(words, "struct") || HasWord(words, "union") || HasWord(words, "enum")) {
        // "struct Name : public Base": the name follows the keyword.
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            // The loop goes on after a hit, so the last keyword decides: "template <class T>
            // struct Box" first gives "T" and then "Box". For "enum class E" the name is found
            // through "class".
            if (words[i] == "class" || words[i] == "struct" || words[i] == "union") {
                std::size_t k = i + 1;
                while (k < words.size() && (words[k] == "final" || words[k] == "alignas")) ++k;
                if (k < words.size()) name = std::string(words[k]);
            }
        }
        return Block::Kind::kClass;
    }
    return Block::Kind::kOther;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    // Returns the result by moving it out of the scanner, so a Scanner is good for one run only.
    std::optional<Source> Run(std::string* error) {
        bool at_line_start = true;
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '\n') {
                ++line_;
                // Spaces and comments leave this flag set, so an indented "#" still starts a
                // directive; ordinary code clears it until the next line break.
                at_line_start = true;
                Space();
                ++i_;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                Space();
                ++i_;
                continue;
            }
            if (c == '/' && Peek(1) == '/') {
                LineComment();
                continue;
            }
            if (c == '/' && Peek(1) == '*') {
                if (!BlockComment()) return Fail(error, "unterminated comment");
                continue;
            }
            if (at_line_start && c == '#') {
                if (!Directive()) return Fail(error, "unterminated comment in a preprocessor line");
                continue;
            }
            at_line_start = false;
            Code();
            if (c == '"' || c == '\'') {
                const std::size_t literal = i_;
                if (!Quoted(c)) return Fail(error, "unterminated literal");
                out_.literals.emplace_back(literal, i_);
                // The contents are left out so that braces, parentheses or keywords inside a
                // string cannot mislead Classify. The same pair of quotes also stands for a
                // character literal.
                header_ += "\"\"";
                continue;
            }
            if (IsIdentChar(c)) {
                if (!Word()) return Fail(error, "unterminated raw string");
                continue;
            }
            if (c == '{') {
                Open();
            } else if (c == '}') {
                if (open_.empty()) return Fail(error, "unbalanced \"}\"");
                Close();
            } else if (c == ';') {
                // This also cuts a "for" header: from "for (int i = 0; i < n; ++i)" only "++i)" is
                // left, which has no "(" and is therefore classified as kOther.
                header_.clear();
            } else {
                header_ += c;
            }
            // Open and Close need `i_` to be on the brace itself, so the step past it comes after
            // them.
            ++i_;
        }
        if (!open_.empty()) return Fail(error, "unbalanced \"{\"");
        return std::move(out_);
    }

private:
    char Peek(std::size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }

    std::optional<Source> Fail(std::string* error, std::string why) {
        // Lines are counted from 0 inside the scanner and reported from 1.
        if (error) *error = why + " at line " + std::to_string(line_ + 1);
        return std::nullopt;
    }

    // Words of a header stay apart.
    void Space() {
        if (!header_.empty() && header_.back() != ' ') header_ += ' ';
    }

    // Something that is not a comment: the next comment starts a new group.
    void Code() { code_since_comment_ = true; }

    void AddComment(std::size_t begin, std::size_t end, int first_line, int last_line) {
        Space();
        const bool joins = !out_.comments.empty() && !code_since_comment_ && first_line - last_comment_line_ <= 1;
        if (!joins) ++group_;
        out_.comments.push_back({begin, end, group_});
        last_comment_line_ = last_line;
        code_since_comment_ = false;
    }

    void LineComment() {
        const std::size_t begin = i_;
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
        AddComment(begin, i_, line_, line_);
    }

    bool BlockComment() {
        const std::size_t begin = i_;
        const int first = line_;
        const std::size_t close = t_.find("*/", i_ + 2);
        if (close == std::string_view::npos) return false;
        // Breaks inside the comment are counted here because Run never sees them; without this,
        // later line numbers and the grouping would be off.
        for (std::size_t k = i_; k < close; ++k)
            if (t_[k] == '\n') ++line_;
        i_ = close + 2;
        AddComment(begin, i_, first, line_);
        return true;
    }

    // A preprocessor line (with its continuations); comments on it are recorded, literals skipped.
    bool Directive() {
        // A directive separates comment groups just as code does, but nothing of it goes into
        // `header_`, so an include before a function does not affect that function's header.
        Code();
        while (i_ < t_.size() && t_[i_] != '\n') {
            if (t_[i_] == '\\' && Peek(1) == '\n') {
                i_ += 2;
                ++line_;
                continue;
            }
            if (t_[i_] == '/' && Peek(1) == '/') {
                LineComment();
                return true;
            }
            if (t_[i_] == '/' && Peek(1) == '*') {
                if (!BlockComment()) return false;
                continue;
            }
            if (t_[i_] == '"') {
                if (!Quoted('"')) return false;
                continue;
            }
            ++i_;
        }
        return true;
    }

    // A string or character literal starting at i_.
    bool Quoted(char quote) {
        ++i_;
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '\\') {
                // Skips the escaped character as well, so \" does not end the literal. A backslash
                // at the very end moves `i_` past the text, and the loop then ends in failure.
                i_ += 2;
                continue;
            }
            if (c == '\n') return false;
            ++i_;
            if (c == quote) return true;
        }
        return false;
    }

    // An identifier or a number; a raw-string prefix goes on into the raw string.
    bool Word() {
        const std::size_t begin = i_;
        if (std::isdigit(static_cast<unsigned char>(t_[i_]))) {
            // A number, digit separators and exponent signs included.
            while (i_ < t_.size()) {
                const char c = t_[i_];
                if (IsIdentChar(c) || c == '.') {
                    ++i_;
                } else if (c == '\'' && i_ + 1 < t_.size() && IsIdentChar(t_[i_ + 1])) {
                    ++i_;
                } else if ((c == '+' || c == '-') &&
                           (t_[i_ - 1] == 'e' || t_[i_ - 1] == 'E' || t_[i_ - 1] == 'p' || t_[i_ - 1] == 'P')) {
                    ++i_;
                } else {
                    break;
                }
            }
            header_ += t_.substr(begin, i_ - begin);
            return true;
        }
        while (i_ < t_.size() && IsIdentChar(t_[i_])) ++i_;
        const std::string_view word = t_.substr(begin, i_ - begin);
        if (i_ < t_.size() && t_[i_] == '"' &&
            (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
            const std::size_t open = t_.find('(', i_);
            if (open == std::string_view::npos) return false;
            // The closing sequence is built from the delimiter between the quote and the "(". For
            // R"x(a)x" it is )x" with 3 characters, found at offset 5, so the literal covers
            // offsets 0 up to 8.
            const std::string close = ")" + std::string(t_.substr(i_ + 1, open - i_ - 1)) + "\"";
            const std::size_t end = t_.find(close, open + 1);
            if (end == std::string_view::npos) return false;
            for (std::size_t k = i_; k < end; ++k)
                if (t_[k] == '\n') ++line_;
            out_.literals.emplace_back(begin, end + close.size());
            i_ = end + close.size();
            header_ += "\"\"";
            return true;
        }
        header_ += word;
        return true;
    }

    void Open() {
        Block b;
        b.begin = i_;
        // The enclosing blocks are those open now, before this one is added, which makes a
        // file-scope block depth 0.
        b.depth = static_cast<int>(open_.size());
        b.kind = Classify(header_, b.name);
        // "A::A() : v_{1} {": a member's braced initialiser, and the constructor's header goes on after it.
        std::string resume;
        if (b.kind == Block::Kind::kFunction && IsMemberInitializer(header_)) {
            b.kind = Block::Kind::kOther;
            b.name.clear();
            resume = header_ + "{}";
        }
        out_.blocks.push_back(b);
        // Stores an index rather than a pointer, because the vector of blocks may reallocate while
        // this block is still open.
        open_.push_back(out_.blocks.size() - 1);
        resume_.push_back(std::move(resume));
        header_.clear();
    }

    // A header that ends in a name after the constructor's ":" opens a member initialiser, not a body.
    static bool IsMemberInitializer(std::string_view header) {
        const std::string_view h = Trim(header);
        const std::size_t close = h.rfind(')');
        if (close == std::string_view::npos || h.empty() || !IsIdentChar(h.back())) return false;
        const std::string_view rest = Trim(h.substr(close + 1));
        return rest.size() > 1 && rest[0] == ':' && rest[1] != ':';
    }

    void Close() {
        Block& b = out_.blocks[open_.back()];
        b.end = i_;
        open_.pop_back();
        std::string resume = std::move(resume_.back());
        resume_.pop_back();
        // The closing block was already popped, so only its surroundings are tested. Methods
        // defined inside a class are therefore in `blocks` but not in `functions`.
        bool at_namespace_scope = true;
        for (std::size_t k : open_)
            if (out_.blocks[k].kind != Block::Kind::kNamespace) at_namespace_scope = false;
        if (b.kind == Block::Kind::kFunction && at_namespace_scope) {
            out_.functions.push_back({b.name, b.begin, b.end});
        }
        // Empty for ordinary blocks, so the next header starts afresh.
        header_ = std::move(resume);
    }

    std::string_view t_;
    std::size_t i_ = 0;
    int line_ = 0;
    std::string header_;  // code since the last ";", "{" or "}", literals as ""
    std::vector<std::size_t> open_;
    std::vector<std::string> resume_;  // per open block: the header to go on with after it closes
    bool code_since_comment_ = true;
    int last_comment_line_ = -10;
    int group_ = 0;
    Source out_;
};

}  // namespace

std::string CodeOnly(std::string_view text, const Source& source) {
    std::string out = WithoutComments(text, source);
    for (const auto& [begin, end] : source.literals) {
        // Keeps the first and last character of each literal, so quotes remain as placeholders.
        // Literals on preprocessor lines are not recorded by the scanner, so include paths stay
        // readable here.
        for (std::size_t k = begin + 1; k + 1 < end; ++k)
            if (out[k] != '\n') out[k] = ' ';
    }
    return out;
}

std::optional<Source> Scan(std::string_view text, std::string* error) { return Scanner(text).Run(error); }

// `source` must come from a scan of this same `text`, as its offsets are used without a check.
// Keeping the line breaks also keeps line starts and line-based searches correct.
std::string WithoutComments(std::string_view text, const Source& source) {
    std::string out(text);
    for (const Comment& c : source.comments) {
        for (std::size_t k = c.begin; k < c.end; ++k)
            if (out[k] != '\n') out[k] = ' ';
    }
    return out;
}

}  // namespace cppsrc
