#pragma once
// Pieces of file serving that need no socket: content types, HTTP dates, Range headers.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// Content type for a file name by its extension (case-insensitive); "application/octet-stream" when unknown.
// Text types carry "; charset=utf-8".
std::string_view ContentTypeForPath(std::string_view path);

// The Content-Disposition value of a download named `filename`: "attachment; filename=<name>" for a token,
// "attachment; filename=\"<name>\"" (quotes and backslashes escaped) for other printable ASCII, and
// "attachment; filename*=UTF-8''<percent-encoded>" for names with other bytes.
std::string AttachmentDisposition(std::string_view filename);

// IMF-fixdate, for example "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t t);
// Accepts IMF-fixdate, the obsolete RFC 850 form and asctime form; nullopt otherwise.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

struct ByteRange {
    enum Kind {
        kNone,           // no usable Range header: send the whole content
        kSatisfiable,    // send [start, start + length)
        kUnsatisfiable,  // answer 416
    };
    Kind kind = kNone;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// Interprets a Range header against a content of `size` bytes. Only one byte range is honoured: a header with
// several ranges, another unit or a syntax error is ignored (the whole content is sent, as a server may). A
// single range that starts at or beyond the end (or a suffix range of 0 bytes) is unsatisfiable.
ByteRange ParseRange(std::string_view header, std::uint64_t size);

}  // namespace http
