#pragma once
// A small scanner of C++ source for the code generator's edits: it knows comments, string, character and raw-string
// literals, and braces, which is all the edits need. It finds comments and groups them as they stand together,
// the functions defined at namespace scope, and the extent of every brace block, without understanding
// declarations beyond that.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cppsrc {

struct Comment {
    std::size_t begin = 0;  // offset of "//" or "/*"
    std::size_t end = 0;    // one past the comment's last character (a line comment stops before its line break)
    int group = 0;          // comments on consecutive lines with nothing else between share a group
};

struct Function {
    std::string name;            // the last name before the parameter list: "Routers" for "void initialize::Routers()"
    std::size_t body_begin = 0;  // offset of its "{"
    std::size_t body_end = 0;    // offset of the matching "}"
};

struct Block {
    enum class Kind { kNamespace, kClass, kFunction, kOther };
    Kind kind = Kind::kOther;
    std::string name;       // namespace, class or function name where there is one
    std::size_t begin = 0;  // "{"
    std::size_t end = 0;    // matching "}"
    int depth = 0;          // 0 for blocks at file scope
};

struct Source {
    std::vector<Comment> comments;                              // in order
    std::vector<Function> functions;                            // defined at namespace scope, in order
    std::vector<Block> blocks;                                  // every brace block, in order of their "{"
    std::vector<std::pair<std::size_t, std::size_t>> literals;  // [begin, end) of string, character, raw literals
};

// Scans `text`. Fails (with the reason in `error`) on an unterminated comment or literal or unbalanced braces.
std::optional<Source> Scan(std::string_view text, std::string* error = nullptr);

// The text of `text` with every comment replaced by spaces (line breaks kept), so offsets stay valid.
std::string WithoutComments(std::string_view text, const Source& source);
// The same, with the insides of literals blanked too: what is left is code only.
std::string CodeOnly(std::string_view text, const Source& source);

}  // namespace cppsrc
