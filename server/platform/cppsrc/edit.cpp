#include "platform/cppsrc/edit.h"

#include <cctype>

#include "platform/cppsrc/source.h"

namespace cppsrc {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Whether some line of `code` (comments already blanked) reads exactly `line` once trimmed.
bool HasLine(std::string_view code, std::string_view line) {
    std::size_t start = 0;
    while (start <= code.size()) {
        std::size_t end = code.find('\n', start);
        if (end == std::string_view::npos) end = code.size();
        if (Trim(code.substr(start, end - start)) == line) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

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
    for (const Function& f : source->functions) {
        if (f.name == scope) {
            function = &f;
            break;
        }
    }
    const Comment* begin = nullptr;
    const Comment* end = nullptr;
    for (const Comment& c : source->comments) {
        if (function && (c.begin < function->body_begin || c.end > function->body_end)) continue;
        const std::string_view body = text.substr(c.begin, c.end - c.begin);
        if (body.find(kBeginMarker) != std::string_view::npos) begin = &c;
        if (body.find(kEndMarker) != std::string_view::npos) end = &c;
    }
    if (!end) {
        Fail(error, "comment:" + std::string(kEndMarker) + " not found");
        return std::nullopt;
    }

    if (function && begin && begin->end <= end->begin) {
        const std::string code = WithoutComments(text, *source);
        if (HasLine(std::string_view(code).substr(begin->end, end->begin - begin->end), line)) {
            return Insertion{std::string(text), false};
        }
    }

    // Above the End marker's own line: inside one comment holding both markers, at the "//" that opens it.
    std::size_t at = end->begin;
    if (begin == end || (begin && begin->group == end->group)) {
        const std::size_t marker = text.find(kEndMarker, end->begin);
        const std::size_t line_start = text.rfind('\n', marker);
        const std::size_t slashes = text.rfind("//", marker);
        if (slashes != std::string_view::npos && slashes >= end->begin &&
            (line_start == std::string_view::npos || slashes > line_start)) {
            at = slashes;
        }
    }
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

}  // namespace cppsrc
