/*
 * Edits C++ source held in memory: adds a line at the End marker comment, removes a line, adds an
 * include, and adds a member or a statement at a place found from the code's structure. Edits that
 * need structure call Scan first, then search a copy with comments or literals blanked; that copy
 * keeps the original's length, so positions found in it are used directly on the original text.
 * The inputs are never changed: results come back as new strings, and a failure comes back as
 * nullopt with the reason passed through Fail.
 */
#include "platform/cppsrc/edit.h"

#include <cctype>

#include "platform/cppsrc/source.h"

namespace cppsrc {
namespace {

// Returns a view into the caller's storage, not a copy. The casts to unsigned char matter because
// isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Accepts a null `error`, so callers can pass their own pointer on unchecked.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Whether some line of `code` (comments already blanked) reads exactly `line` once trimmed.
bool HasLine(std::string_view code, std::string_view line) {
    std::size_t start = 0;
    // The test is <= so that the piece after the last line break is compared too, even when empty:
    // "a\n" is checked as "a" and then "".
    while (start <= code.size()) {
        std::size_t end = code.find('\n', start);
        if (end == std::string_view::npos) end = code.size();
        if (Trim(code.substr(start, end - start)) == line) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Looks for the markers in the body of the function named `scope`, or in the whole text when no
// such function is found. The second value of the result tells whether the text was changed.
std::optional<Insertion> InsertLine(std::string_view text, std::string_view scope, std::string_view raw_line,
                                    std::string* error) {
    std::string scan_error;
    const std::optional<Source> source = Scan(text, &scan_error);
    if (!source) {
        Fail(error, scan_error);
        return std::nullopt;
    }
    const std::string_view line = Trim(raw_line);

    const Function* function = nullptr;
    // The first definition with this name wins, so later overloads are not looked at.
    for (const Function& f : source->functions) {
        if (f.name == scope) {
            function = &f;
            break;
        }
    }
    // Both loops of assignments below overwrite earlier finds, so the last matching comment in
    // range is the one used.
    const Comment* begin = nullptr;
    const Comment* end = nullptr;
    for (const Comment& c : source->comments) {
        // A comment has to lie wholly inside the function's braces to count.
        if (function && (c.begin < function->body_begin || c.end > function->body_end)) continue;
        const std::string_view body = text.substr(c.begin, c.end - c.begin);
        if (body.find(kBeginMarker) != std::string_view::npos) begin = &c;
        if (body.find(kEndMarker) != std::string_view::npos) end = &c;
    }
    if (!end) {
        Fail(error, "comment:" + std::string(kEndMarker) + " not found");
        return std::nullopt;
    }

    // The search for an existing line needs a Begin comment that finishes before the End comment
    // starts. One comment holding both markers fails this test, because its end lies after its own
    // beginning.
    if (function && begin && begin->end <= end->begin) {
        const std::string code = WithoutComments(text, *source);
        if (HasLine(std::string_view(code).substr(begin->end, end->begin - begin->end), line)) {
            return Insertion{std::string(text), false};
        }
    }

    // Above the End marker's own line: inside one comment holding both markers, at the "//" that opens it.
    std::size_t at = end->begin;
    // When the markers share a comment or a group, the "//" nearest before the End marker is
    // taken, provided it lies inside the End comment and on the marker's own line. Otherwise the
    // insertion stays at the comment's start.
    if (begin == end || (begin && begin->group == end->group)) {
        const std::size_t marker = text.find(kEndMarker, end->begin);
        const std::size_t line_start = text.rfind('\n', marker);
        const std::size_t slashes = text.rfind("//", marker);
        if (slashes != std::string_view::npos && slashes >= end->begin &&
            (line_start == std::string_view::npos || slashes > line_start)) {
            at = slashes;
        }
    }
    // The text from the line's start up to `at` is copied as the indent. With "    // End" and the
    // line "a();", the existing four spaces end up before "a();" and the copied four before the
    // marker, so both keep the same column.
    const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t indent_from = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
    const std::string indent(text.substr(indent_from, at - indent_from));

    std::string out;
    out.reserve(text.size() + line.size() + indent.size() + 1);
    out.append(text.substr(0, at));
    out.append(line);
    out += '\n';
    out.append(indent);
    out.append(text.substr(at));
    return Insertion{std::move(out), true};
}

// Compares trimmed lines of the raw text without scanning it, so indentation and a trailing
// carriage return do not prevent a match. Only the first match goes, together with its line break;
// later duplicates stay.
std::optional<std::string> RemoveLine(std::string_view text, std::string_view raw_line, std::string* error) {
    const std::string_view line = Trim(raw_line);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // only lines ended by a line break count
        if (Trim(text.substr(start, end - start)) == line) {
            std::string out(text.substr(0, start));
            out.append(text.substr(end + 1));
            return out;
        }
        start = end + 1;
    }
    Fail(error, "未找到内容");
    return std::nullopt;
}

std::string AddInclude(std::string_view text, std::string_view path, bool* added) {
    const std::string wanted = "\"" + std::string(path) + "\"";
    std::size_t insert_at = 0;
    bool have_include = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        if (line.starts_with("#")) {
            std::string_view directive = Trim(line.substr(1));
            if (directive.starts_with("include")) {
                // The quotes are part of the comparison, so an include of the same path in angle
                // brackets does not count as present.
                if (Trim(directive.substr(7)) == wanted) {
                    if (added) *added = false;
                    return std::string(text);
                }
                insert_at = last ? end : end + 1;
                have_include = true;
            } else if (directive.starts_with("pragma") && Trim(directive.substr(6)) == "once" && !have_include) {
                insert_at = last ? end : end + 1;
            }
        }
        start = end + 1;
    }
    std::string out(text.substr(0, insert_at));
    // Needed when the insertion point is the end of a last line without a line break; the new
    // directive would otherwise be glued to that line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "#include " + wanted + "\n";
    out.append(text.substr(insert_at));
    if (added) *added = true;
    return out;
}

// Adds the member to class-like blocks whose name contains "Group". If there is none, the text
// comes back unchanged and this is not an error.
std::optional<std::string> AppendGroupMember(std::string_view text, std::string_view raw_member, std::string* error) {
    std::string scan_error;
    const std::optional<Source> source = Scan(text, &scan_error);
    if (!source) {
        Fail(error, scan_error);
        return std::nullopt;
    }
    const std::string_view member = Trim(raw_member);
    const std::string code = WithoutComments(text, *source);
    std::string out(text);
    // From the last block back, so earlier offsets stay valid.
    for (auto it = source->blocks.rbegin(); it != source->blocks.rend(); ++it) {
        if (it->kind != Block::Kind::kClass || it->name.find("Group") == std::string::npos) continue;
        const std::string_view body = std::string_view(code).substr(it->begin + 1, it->end - it->begin - 1);
        // The body searched here has its comments blanked, so a member that is only mentioned in a
        // comment is still added.
        if (HasLine(body, member) || body.find(member) != std::string_view::npos) continue;
        const std::size_t line_start = out.rfind('\n', it->end);
        const std::string_view before =
            std::string_view(out).substr(line_start == std::string::npos ? 0 : line_start + 1,
                                         it->end - (line_start == std::string::npos ? 0 : line_start + 1));
        if (line_start != std::string::npos && line_start > it->begin && Trim(before).empty()) {
            // "};" on its own line: the member goes on a line above it, one level deeper.
            out.insert(line_start + 1, std::string(before) + "    " + std::string(member) + "\n");
        } else {
            // For a brace that shares its line with other code: "{}" becomes "{ m; }", and "{ a;
            // }" becomes "{ a; m; }" without a doubled space.
            const bool spaced = it->end > 0 && out[it->end - 1] == ' ';
            out.insert(it->end, (spaced ? "" : " ") + std::string(member) + " ");
        }
    }
    return out;
}

// Places `statement` after the first statement of the function's body. The text is returned
// unchanged when the function is not found or when `variable` is already being assigned there.
std::optional<std::string> InsertSecondStatement(std::string_view text, std::string_view function,
                                                 std::string_view variable, std::string_view statement,
                                                 std::string* error) {
    std::string scan_error;
    const std::optional<Source> source = Scan(text, &scan_error);
    if (!source) {
        Fail(error, scan_error);
        return std::nullopt;
    }
    const Function* f = nullptr;
    for (const Function& candidate : source->functions) {
        if (candidate.name == function) {
            f = &candidate;
            break;
        }
    }
    if (!f) return std::string(text);
    const std::string code = CodeOnly(text, *source);
    const std::string_view body = std::string_view(code).substr(f->body_begin + 1, f->body_end - f->body_begin - 1);

    // Already declared: the name followed by "=" (not "==") after a space, "&" or "*".
    for (std::size_t at = body.find(variable); at != std::string_view::npos; at = body.find(variable, at + 1)) {
        const char before = at > 0 ? body[at - 1] : ' ';
        std::size_t after = at + variable.size();
        // The match is only the start of a longer identifier, for example "db" in "db_path".
        if (after < body.size() && (std::isalnum(static_cast<unsigned char>(body[after])) || body[after] == '_'))
            continue;
        while (after < body.size() && body[after] == ' ') ++after;
        const bool assigns =
            after < body.size() && body[after] == '=' && (after + 1 >= body.size() || body[after + 1] != '=');
        if (assigns && (before == ' ' || before == '&' || before == '*' || before == '\t')) return std::string(text);
    }

    // The end of the first statement: a ";" or the "}" of a compound statement, at the body's own level.
    int depth = 0;
    // Brackets of each kind raise the depth, so the semicolons in "for (;;)" or inside a lambda
    // passed to a call do not end the statement.
    std::size_t first_end = std::string_view::npos;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == '}') {
            if (--depth == 0) {
                std::size_t k = i + 1;
                while (k < body.size() && (body[k] == ' ' || body[k] == '\t')) ++k;
                while (k < body.size() && std::isspace(static_cast<unsigned char>(body[k]))) ++k;
                if (k < body.size() && body[k] == ';') continue;  // "= {...};": the ";" ends it
                // Five characters are enough for the longest of these words. A block followed by
                // one of them is treated as unfinished, so "if (x) { } else { }" ends at the
                // second brace.
                const std::string_view next = body.substr(k, 5);
                if (next.starts_with("else") || next.starts_with("while") || next.starts_with("catch")) continue;
                first_end = i;
                break;
            }
        } else if (c == ';' && depth == 0) {
            first_end = i;
            break;
        }
    }
    const std::size_t body_at = f->body_begin + 1;
    std::size_t insert_at;
    std::string indent = "    ";
    if (first_end == std::string_view::npos) {
        insert_at = body_at;  // no statement yet: it becomes the first
    } else {
        // For "void f() {\n  a();\n}" the body starts at 10 and the ";" is at 6 within it, so the
        // insertion goes to 17. The first code is at 3, which makes the indent the two characters
        // from 11 to 12.
        insert_at = body_at + first_end + 1;
        const std::size_t first_code = body.find_first_not_of(" \t\r\n");
        const std::size_t line_start = text.rfind('\n', body_at + first_code);
        // A line break before the function's "{" means that the first statement shares the brace's
        // line; the default four spaces are then kept.
        if (line_start != std::string_view::npos && line_start >= f->body_begin) {
            indent = std::string(text.substr(line_start + 1, body_at + first_code - line_start - 1));
        }
    }
    std::string out(text.substr(0, insert_at));
    out += "\n" + indent + std::string(Trim(statement));
    out.append(text.substr(insert_at));
    return out;
}

}  // namespace cppsrc
