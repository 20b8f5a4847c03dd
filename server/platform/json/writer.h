#pragma once
// Compact JSON text for answers and log lines. Objects keep the iteration order of the value (declaration order
// for ordered_json), strings are escaped as standard JSON, and in HTML-safe mode '<', '>' and '&' are written as
// \u003c, \u003e and \u0026 so an answer can be embedded in a page. Non-ASCII text stays UTF-8; a byte that is not
// part of a valid UTF-8 sequence becomes \ufffd.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace jsonw {

struct Options {
    bool html_safe = true;  // write <, >, & as unicode escapes
};

// Appends the compact text of `value` to `out`.
void Append(std::string& out, const nlohmann::ordered_json& value, Options options = {});
void Append(std::string& out, const nlohmann::json& value, Options options = {});

std::string Dump(const nlohmann::ordered_json& value, Options options = {});
std::string Dump(const nlohmann::json& value, Options options = {});

// Appends `text` as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view text, Options options = {});

// Appends a number in the shortest form that reads back to the same double, written like JavaScript's
// Number.prototype.toString: plain digits for 1e-6 <= |v| < 1e21, otherwise d.ddde±x. NaN and infinities, which
// JSON cannot carry, become null.
void AppendDouble(std::string& out, double value);

void AppendInt(std::string& out, long long value);
void AppendUint(std::string& out, unsigned long long value);

}  // namespace jsonw
