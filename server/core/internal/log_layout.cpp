/*
 * Builds the text of one log entry by appending to a caller's string, either as a JSON object or
 * as a tab-separated console line, each ended by a newline. AppendEntry chooses the form and calls
 * the same helpers for time, level, caller and fields in both. The helpers keep no state between
 * calls.
 */
#include "core/internal/log_layout.h"

#include <cmath>
#include <ctime>

#include "core/internal/source_path.h"
#include "platform/json/writer.h"

namespace core::internal {
namespace {

void Append2(std::string& out, int v) {
    // Only the last two digits survive: 7 gives "07" and 123 gives "23".
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void AppendFieldValue(std::string& out, const logging::Field::Value& value) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out.append("null"); }
        void operator()(bool b) const { out.append(b ? "true" : "false"); }
        void operator()(std::int64_t v) const { jsonw::AppendInt(out, v); }
        void operator()(std::uint64_t v) const { jsonw::AppendUint(out, v); }
        void operator()(double v) const { AppendFloat(v); }
        void operator()(const std::string& s) const { jsonw::AppendString(out, s, {.html_safe = false}); }
        // Durations are logged as a number of seconds: 1,500,000,000 ns becomes 1.5.
        void operator()(std::chrono::nanoseconds d) const { AppendFloat(static_cast<double>(d.count()) / 1e9); }
        // A log line keeps what the caller passed, so values JSON cannot carry are written as text.
        void AppendFloat(double v) const {
            if (std::isnan(v))
                out.append("\"NaN\"");
            else if (std::isinf(v))
                out.append(v > 0 ? "\"+Inf\"" : "\"-Inf\"");
            else
                jsonw::AppendDouble(out, v);
        }
    };
    std::visit(Visitor{out}, value);
}

// Writes only the key and value pairs; the caller supplies the braces. leading_comma is true when
// something already precedes them in the object. Order is kept, and a repeated key is written
// again.
void AppendFields(std::string& out, std::span<const logging::Field> fields, bool leading_comma) {
    bool comma = leading_comma;
    for (const auto& field : fields) {
        if (comma) out.push_back(',');
        comma = true;
        jsonw::AppendString(out, field.key, {.html_safe = false});
        out.push_back(':');
        AppendFieldValue(out, field.value);
    }
}

void AppendCaller(std::string& out, const std::source_location& caller) {
    out.append(SourcePath(caller.file_name()));
    out.push_back(':');
    jsonw::AppendUint(out, caller.line());
}

}  // namespace

// Appends the prefix and then local time, as in 2024/03/09 - 07:05:02.045. Nothing is put between
// prefix and year, so a separator has to be part of the prefix.
void AppendTimestamp(std::string& out, std::string_view prefix, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = when.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
    // The casts truncate towards zero, so 1500 ms before the epoch arrives as -1 s and -500 ms and
    // leaves as -2 s and 500 ms. Without this the digits below would be computed from a negative
    // number.
    if (millis < 0) {  // times before 1970 round towards the earlier second
        secs -= seconds(1);
        millis += 1000;
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    localtime_r(&t, &tm);
    out.append(prefix);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    jsonw::AppendInt(out, tm.tm_year + 1900);
    out.push_back('/');
    Append2(out, tm.tm_mon + 1);
    out.push_back('/');
    Append2(out, tm.tm_mday);
    out.append(" - ");
    Append2(out, tm.tm_hour);
    out.push_back(':');
    Append2(out, tm.tm_min);
    out.push_back(':');
    Append2(out, tm.tm_sec);
    out.push_back('.');
    // millis is 0 to 999 here: 45 gives '0' and then "45".
    out.push_back(static_cast<char>('0' + millis / 100));
    Append2(out, static_cast<int>(millis % 100));
}

// The tables are indexed by the level's numeric value, so all four must keep the same length and
// the order of logging::Level. The returned view points at string literals and so never dangles.
std::string_view EncodeLevel(logging::Level level, config::LevelEncoder encoder) {
    static constexpr std::string_view kLower[] = {"debug", "info", "warn", "error", "dpanic", "panic", "fatal"};
    static constexpr std::string_view kCapital[] = {"DEBUG", "INFO", "WARN", "ERROR", "DPANIC", "PANIC", "FATAL"};
    // Magenta, blue, yellow, then red for error and above.
    static constexpr std::string_view kLowerColor[] = {
        "\x1b[35mdebug\x1b[0m",  "\x1b[34minfo\x1b[0m",  "\x1b[33mwarn\x1b[0m", "\x1b[31merror\x1b[0m",
        "\x1b[31mdpanic\x1b[0m", "\x1b[31mpanic\x1b[0m", "\x1b[31mfatal\x1b[0m"};
    static constexpr std::string_view kCapitalColor[] = {
        "\x1b[35mDEBUG\x1b[0m",  "\x1b[34mINFO\x1b[0m",  "\x1b[33mWARN\x1b[0m", "\x1b[31mERROR\x1b[0m",
        "\x1b[31mDPANIC\x1b[0m", "\x1b[31mPANIC\x1b[0m", "\x1b[31mFATAL\x1b[0m"};
    const auto i = static_cast<std::size_t>(level);
    // A level outside the tables reads as plain "debug" whatever the encoder, rather than indexing
    // past the end.
    if (i >= std::size(kLower)) return "debug";
    switch (encoder) {
        case config::LevelEncoder::Lowercase: return kLower[i];
        case config::LevelEncoder::LowercaseColor: return kLowerColor[i];
        case config::LevelEncoder::Capital: return kCapital[i];
        case config::LevelEncoder::CapitalColor: return kCapitalColor[i];
    }
    // Reached only when encoder holds a value that is none of the four enumerators.
    return kLower[i];
}

void AppendEntry(std::string& out, const LogLayout& layout, logging::Level level,
                 std::chrono::system_clock::time_point when, std::string_view message,
                 std::span<const logging::Field> fields, const std::source_location& caller) {
    const jsonw::Options plain{.html_safe = false};
    if (layout.json) {
        // Built apart first so that the prefix and the time are quoted and escaped as one JSON
        // string.
        std::string stamp;
        AppendTimestamp(stamp, layout.prefix, when);
        out.append("{\"time\":");
        jsonw::AppendString(out, stamp, plain);
        out.append(",\"level\":");
        jsonw::AppendString(out, EncodeLevel(level, layout.level_encoder), plain);
        if (layout.show_caller) {
            std::string where;
            AppendCaller(where, caller);
            out.append(",\"caller\":");
            jsonw::AppendString(out, where, plain);
        }
        out.append(",\"message\":");
        jsonw::AppendString(out, message, plain);
        // The message pair is already in the object, so the first field needs a comma before it;
        // with no fields nothing is added.
        AppendFields(out, fields, true);
        out.append("}\n");
        return;
    }
    AppendTimestamp(out, layout.prefix, when);
    out.push_back('\t');
    out.append(EncodeLevel(level, layout.level_encoder));
    if (layout.show_caller) {
        out.push_back('\t');
        AppendCaller(out, caller);
    }
    out.push_back('\t');
    out.append(message);
    // Without fields the line ends after the message, with no empty braces. With them the tail is
    // a JSON object such as {"id":7}, whose first pair takes no comma.
    if (!fields.empty()) {
        out.append("\t{");
        AppendFields(out, fields, false);
        out.push_back('}');
    }
    out.push_back('\n');
}

}  // namespace core::internal
