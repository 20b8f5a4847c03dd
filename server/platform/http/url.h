#pragma once
// URL pieces of a request: percent-decoding, query and form decoding, path joining and cleaning.
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/context.h"

namespace http {

// Escapes everything but unreserved characters and '/' (for href and Location values built from paths).
std::string PathEscape(std::string_view path);
// Escapes for a query component: as PathEscape, and '/' too; a space becomes "+".
std::string QueryEscape(std::string_view text);

// Decodes "a=1&b=2&a=3" into `out` in order. A piece without '=' gives an empty value; empty pieces are skipped.
// A piece with a malformed escape is skipped and reported by the result (the first such piece's error), the
// others are still decoded. With `max_fields` above 0, a query of more pieces than that is refused whole: `out`
// gets nothing and the result says so.
std::string ParseQuery(std::string_view query, Values& out, std::size_t max_fields = 0);

// Lexical cleaning of a slash-separated path: collapses repeated '/', removes "." and resolves ".." so the result
// never climbs above "/". The result starts with '/' and has no trailing '/' except for the root itself.
std::string CleanPath(std::string_view path);

// Joins a route group prefix and a relative path; a trailing '/' of the relative path is kept.
std::string JoinPaths(std::string_view absolute, std::string_view relative);

}  // namespace http
