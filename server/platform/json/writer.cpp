/*
 * Serialises nlohmann JSON values by appending straight to one output string. Append and Dump both
 * enter a recursive walk that picks a writer by value type, so call depth follows the nesting of
 * the value. Strings are scanned through a byte-class table that lets unescaped stretches be
 * copied in blocks. Numbers go through std::to_chars, whose output does not depend on the locale,
 * and doubles are then laid out again from their shortest digits.
 */
#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace jsonw {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy as is; 1: escape (control character, quote, backslash); 2: escape only in HTML-safe mode;
// 3: first byte of a multi-byte sequence (validated separately).
constexpr std::array<std::uint8_t, 256> MakeClassTable() {
    // Bytes not assigned below stay 0, which includes 0x7F: it is copied unescaped.
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    t['<'] = 2;
    t['>'] = 2;
    t['&'] = 2;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 3;
    return t;
}
constexpr auto kClass = MakeClassTable();

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    const std::size_t left = s.size() - i;
    // Checks the bound before reading the byte, so a sequence cut off by the end of the text gives
    // 0. The narrower limits passed below rule out overlong forms, surrogates and values above
    // U+10FFFF.
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no UTF-16 surrogates
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
    char buf[6] = {
        '\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
    out.append(buf, 6);
}

// Writes the quotes itself and needs no escaping, since no character of the alphabet is special in
// JSON, even in HTML-safe mode.
void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.push_back('"');
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two leftover bytes are padded with zero bits and "=" to a full group: 4D 61 gives
    // "TWE=", and 4D alone gives "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    out.push_back('"');
}

// A template because json and ordered_json are distinct types with different object containers;
// the loop simply follows the container's own order.
template <class Json>
void AppendValue(std::string& out, const Json& value, const Options& options) {
    using nlohmann::detail::value_t;
    switch (value.type()) {
        case value_t::object: {
            const auto& object = value.template get_ref<const typename Json::object_t&>();
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : object) {
                if (!first) out.push_back(',');
                first = false;
                // Keys get the same escaping as values, so HTML-safe mode covers them too.
                AppendString(out, key, options);
                out.push_back(':');
                AppendValue(out, member, options);
            }
            out.push_back('}');
            return;
        }
        case value_t::array: {
            const auto& array = value.template get_ref<const typename Json::array_t&>();
            out.push_back('[');
            bool first = true;
            for (const auto& element : array) {
                if (!first) out.push_back(',');
                first = false;
                AppendValue(out, element, options);
            }
            out.push_back(']');
            return;
        }
        case value_t::string:
            AppendString(out, value.template get_ref<const typename Json::string_t&>(), options);
            return;
        case value_t::boolean: out.append(value.template get<bool>() ? "true" : "false"); return;
        case value_t::number_integer: AppendInt(out, value.template get<std::int64_t>()); return;
        case value_t::number_unsigned: AppendUint(out, value.template get<std::uint64_t>()); return;
        case value_t::number_float: AppendDouble(out, value.template get<double>()); return;
        // JSON has no binary type, so the bytes become a base64 string; the subtype is not
        // written.
        case value_t::binary: AppendBase64(out, value.get_binary()); return;
        case value_t::null:
        case value_t::discarded: out.append("null"); return;
    }
}

}  // namespace

void AppendString(std::string& out, std::string_view text, Options options) {
    out.push_back('"');
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(data[i]);
        const std::uint8_t cls = kClass[c];
        if (cls == 0 || (cls == 2 && !options.html_safe)) {
            ++i;
            continue;
        }
        if (cls == 3) {
            if (const std::size_t len = Utf8SequenceLength(text, i); len != 0) {
                i += len;
                continue;
            }
        }
        out.append(data + run, i - run);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default: AppendUnicodeEscape(out, cls == 3 ? 0xFFFD : c); break;
        }
        ++i;
        run = i;
    }
    out.append(data + run, n - run);
    out.push_back('"');
}

// Splits the scientific form into bare digits and a decimal point position, then chooses a layout.
// 1234.5 arrives as 1.2345e+03, giving digits 12345 and point 4, and is written as 1234.5.
void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±xx.
    char sci[32];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
    if (s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    const std::size_t e_pos = s.find('e');
    char digits[24];
    std::size_t k = 0;
    for (std::size_t j = 0; j < e_pos; ++j)
        if (s[j] != '.') digits[k++] = s[j];
    int exponent = 0;
    // std::from_chars rejects a leading "+", so it is stepped over, while "-" is left for it to
    // parse.
    std::from_chars(s.data() + e_pos + (s[e_pos + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    const int point = exponent + 1;  // digits[0..point) are the integer part
    const int kk = static_cast<int>(k);
    // The sign has already been written, so negative zero comes out as -0.
    if (digits[0] == '0') {  // zero
        out.push_back('0');
    } else if (kk <= point && point <= 21) {
        out.append(digits, k);
        out.append(static_cast<std::size_t>(point - kk), '0');
    } else if (0 < point && point <= 21) {
        out.append(digits, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits + point, static_cast<std::size_t>(kk - point));
    } else if (-6 < point && point <= 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, k);
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits + 1, k - 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        char exp_buf[8];
        // The exponent is written again without the zero padding of to_chars, so 1e-07 becomes
        // 1e-7.
        const auto er = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent < 0 ? -exponent : exponent);
        out.append(exp_buf, er.ptr);
    }
}

// The longest 64-bit result, -9223372036854775808, has 20 characters, so the buffer suffices and
// the error code needs no check.
void AppendInt(std::string& out, long long value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void AppendUint(std::string& out, unsigned long long value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void Append(std::string& out, const nlohmann::ordered_json& value, Options options) {
    AppendValue(out, value, options);
}
void Append(std::string& out, const nlohmann::json& value, Options options) { AppendValue(out, value, options); }

// The reserve spares short texts repeated growth; longer ones still grow as needed.
std::string Dump(const nlohmann::ordered_json& value, Options options) {
    std::string out;
    out.reserve(128);
    AppendValue(out, value, options);
    return out;
}
std::string Dump(const nlohmann::json& value, Options options) {
    std::string out;
    out.reserve(128);
    AppendValue(out, value, options);
    return out;
}

}  // namespace jsonw
