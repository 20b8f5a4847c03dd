/*
 * Scans JSON text in place: parsing moves p_ forward towards end_, and a false result means the
 * text did not fit. A failed call may leave the position in the middle of a value, so the caller
 * has to give up on the document. The typed readers peek to tell null from a value, take the raw
 * string or number, then convert it with a range check. Skip drives the same String, Number and
 * Word routines, so discarded values are checked as strictly as wanted ones.
 */
#include "platform/json/reader.h"

#include <cstring>
#include <vector>

#include "platform/text/text.h"

namespace jsonr {

namespace {

// Encodes without checking cp; String replaces unpaired surrogates before calling. For example
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence starting at p (lead byte >= 0x80), or 0.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so they end in the 0 branch together
    // with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A smaller second byte would be overlong: E0 9F BF would spell U+07FF, which fits in two
        // bytes.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads of p[1] and beyond, since the sequence may be cut off by the end of
    // the text.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Text decoded before a failure stays appended to `out`, so a caller must not use it after false.
bool Reader::String(std::string* out) {
    if (Peek() != '"') return false;
    ++p_;
    for (;;) {
        // Plain ASCII is copied as one run; only quotes, backslashes, control characters and
        // non-ASCII bytes leave this fast path.
        const unsigned char* run = p_;
        while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
        if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        if (p_ == end_) return false;
        const unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c < 0x20) return false;
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(p_, end_);
            if (out) {
                if (n)
                    out->append(reinterpret_cast<const char*>(p_), n);
                else
                    AppendUtf8(*out, 0xFFFD);
            }
            // A bad sequence costs one byte, so the following byte is examined again: E2 41
            // decodes to U+FFFD and then "A".
            p_ += n ? n : 1;
            continue;
        }
        // A backslash.
        if (end_ - p_ < 2) return false;
        const unsigned char e = p_[1];
        p_ += 2;
        char plain = 0;
        switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!Hex4(p_, cp)) return false;
                p_ += 4;
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    std::uint32_t low = 0;
                    if (cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && Hex4(p_ + 2, low) &&
                        low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        p_ += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                }
                if (out) AppendUtf8(*out, cp);
                continue;
            }
            default:
                return false;
        }
        if (out) out->push_back(plain);
    }
}

// `literal` is a view into the source text and must not outlive it. Scanning stops at the first
// character that cannot extend the number, so "01" yields "0" and the caller trips over the
// remaining "1".
bool Reader::Number(std::string_view& literal) {
    SkipSpace();
    const unsigned char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
        ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ < end_ && IsDigit(*p_)) ++p_;
    } else {
        return false;
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return false;
        while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return false;
        while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    literal = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    return true;
}

// Does not look at what follows the word: "nullx" matches null, and the "x" then fails where a
// comma, bracket or end is expected.
bool Reader::Word(std::string_view word) {
    SkipSpace();
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
        return false;
    p_ += word.size();
    return true;
}

// Alternates between two states, expecting a value and having finished one, with `open` in place
// of recursion. For [1,{"a":2}] it pushes "[", reads 1, passes the comma, pushes "{" with its
// name, reads 2, then pops both and returns.
bool Reader::Skip() {
    std::vector<unsigned char> open;  // '{' or '[' of each enclosing container
    for (;;) {
        // A value starts here.
        bool value_done = true;
        switch (Peek()) {
            case '{':
            case '[': {
                // The object whose member this is counts as the first level.
                if (open.size() + 2 > kMaxDepth) return false;
                const unsigned char c = *p_++;
                const unsigned char close = c == '{' ? '}' : ']';
                // An empty container is already a finished value; it is not pushed, and the loop
                // below treats it like a scalar.
                if (Eat(close)) break;
                open.push_back(c);
                // The name and colon are consumed here so that the next turn starts at the
                // member's value.
                if (c == '{' && !MemberName()) return false;
                value_done = false;
                break;
            }
            case '"':
                if (!String(nullptr)) return false;
                break;
            case 't':
                if (!Word("true")) return false;
                break;
            case 'f':
                if (!Word("false")) return false;
                break;
            case 'n':
                if (!Word("null")) return false;
                break;
            // The end of the text also lands here, because Peek gives 0 and Number then fails.
            default: {
                std::string_view literal;
                if (!Number(literal)) return false;
            }
        }
        if (!value_done) continue;
        // After a value: close containers until one continues with another element.
        for (;;) {
            // Returns before looking past the value, leaving a following comma or bracket to the
            // caller.
            if (open.empty()) return true;
            const unsigned char c = Peek();
            // Another element is now required, so a trailing comma as in [1,] fails when the next
            // turn meets the bracket.
            if (c == ',') {
                ++p_;
                if (open.back() == '{' && !MemberName()) return false;
                break;
            }
            if ((open.back() == '{' && c == '}') || (open.back() == '[' && c == ']')) {
                ++p_;
                open.pop_back();
                continue;
            }
            return false;
        }
    }
}

// Leaves p_ alone, which lets String test a second escape before deciding to consume it.
bool Reader::Hex4(const unsigned char* at, std::uint32_t& cp) const {
    if (end_ - at < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = text::HexValue(static_cast<char>(at[i]));
        if (v < 0) return false;
        cp = (cp << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

// Expects the sign to be stripped already, as "-" is refused like any other non-digit. `out` may
// hold a partial result after false, so callers pass a temporary.
bool Reader::Magnitude(std::string_view digits, std::uint64_t& out) {
    out = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;  // a fraction or an exponent
        if (__builtin_mul_overflow(out, 10u, &out) ||
            __builtin_add_overflow(out, static_cast<unsigned>(ch - '0'), &out))
            return false;
    }
    return true;
}

// The field is cleared only once a string is known to follow, because String appends; null or
// another type leaves the old text in place.
bool Reader::StringOrNull(std::string& field) {
    const unsigned char c = Peek();
    if (c == 'n') return Word("null");
    if (c != '"') return false;
    field.clear();
    return String(&field);
}

// Any leading minus is refused, even "-0", and the field is assigned only after every check has
// passed.
bool Reader::Uint64OrNull(std::uint64_t& field) {
    if (Peek() == 'n') return Word("null");
    std::string_view lit;
    std::uint64_t v = 0;
    if (!Number(lit) || lit.front() == '-' || !Magnitude(lit, v)) return false;
    field = v;
    return true;
}

bool Reader::Int64OrNull(std::int64_t& field) {
    if (Peek() == 'n') return Word("null");
    std::string_view lit;
    if (!Number(lit)) return false;
    const bool negative = lit.front() == '-';
    if (negative) lit.remove_prefix(1);
    std::uint64_t mag = 0;
    if (!Magnitude(lit, mag)) return false;
    constexpr std::uint64_t kMaxMag = std::uint64_t{1} << 63;
    // The negative range reaches one further: -9223372036854775808 is accepted,
    // 9223372036854775808 is not.
    if (negative ? mag > kMaxMag : mag > kMaxMag - 1) return false;
    // Negating in unsigned arithmetic avoids signed overflow for a magnitude of 2^63, which
    // converts to the smallest int64.
    field = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return true;
}

}  // namespace jsonr
