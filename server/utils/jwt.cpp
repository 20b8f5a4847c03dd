#include "utils/jwt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "global/global.h"
#include "platform/json/writer.h"
#include "platform/sync/single_flight.h"
#include "utils/duration.h"

namespace utils {

namespace {

// The header every token carries, {"alg":"HS256","typ":"JWT"}, already encoded.
constexpr std::string_view kHeaderPart = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
// A token is accepted from this many seconds before its issue (clocks of several servers differ).
constexpr std::int64_t kNotBeforeLeeway = 1000;

// ---- base64url ----------------------------------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = MakeDecodeTable();

void AppendBase64Url(std::string& out, const unsigned char* in, std::size_t n) {
    const std::size_t start = out.size();
    out.resize(start + (n / 3) * 4 + (n % 3 == 0 ? 0 : n % 3 + 1));
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t{in[i]} << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
    }
}

// ---- HMAC ---------------------------------------------------------------------------------------------------------

enum Digest { kSha256, kSha384, kSha512, kDigests };
constexpr const char* kDigestNames[kDigests] = {"SHA256", "SHA384", "SHA512"};

// Each thread keeps one keyed HMAC context per digest, so a token costs one HMAC and no key set-up while the key
// stays the same (a new key from a configuration reload re-keys the context on first use).
class MacContexts {
public:
    ~MacContexts() {
        for (auto& s : slots_) {
            EVP_MAC_CTX_free(s.ctx);
            OPENSSL_cleanse(s.key.data(), s.key.size());
        }
        EVP_MAC_free(mac_);
    }

    // The MAC of `data` under `key` into `out` (at least EVP_MAX_MD_SIZE bytes); its length, or 0 on failure.
    std::size_t Compute(Digest digest, std::string_view key, std::string_view data, unsigned char* out) {
        Slot& s = slots_[digest];
        if (!Ready(s, digest, key)) return 0;
        std::size_t len = 0;
        if (EVP_MAC_update(s.ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
            EVP_MAC_final(s.ctx, out, &len, EVP_MAX_MD_SIZE) != 1) {
            s.keyed = false;
            return 0;
        }
        return len;
    }

private:
    struct Slot {
        EVP_MAC_CTX* ctx = nullptr;
        std::string key;
        bool keyed = false;
    };

    bool Ready(Slot& s, Digest digest, std::string_view key) {
        if (s.keyed && s.key == key) return EVP_MAC_init(s.ctx, nullptr, 0, nullptr) == 1;  // restart, same key
        if (!mac_ && !(mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr))) return false;
        if (!s.ctx && !(s.ctx = EVP_MAC_CTX_new(mac_))) return false;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kDigestNames[digest]), 0),
            OSSL_PARAM_construct_end()};
        OPENSSL_cleanse(s.key.data(), s.key.size());
        s.key.assign(key);
        s.keyed = EVP_MAC_init(s.ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1;
        return s.keyed;
    }

    EVP_MAC* mac_ = nullptr;
    std::array<Slot, kDigests> slots_{};
};

std::size_t Hmac(Digest digest, std::string_view key, std::string_view data, unsigned char* out) {
    thread_local MacContexts contexts;
    return contexts.Compute(digest, key, data, out);
}

// ---- JSON reading -------------------------------------------------------------------------------------------------
// A reader for the small flat objects of a token: the header and the claims are read member by member straight into
// their fields, with no tree in between. It accepts exactly standard JSON; inside strings, escapes are decoded, a
// lone surrogate escape and every byte that is not valid UTF-8 become U+FFFD.

constexpr std::size_t kMaxDepth = 10000;  // levels of nesting, the outermost object included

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
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class JsonReader {
public:
    explicit JsonReader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    void SkipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // The next significant character, or 0 at the end.
    unsigned char Peek() {
        SkipSpace();
        return p_ < end_ ? *p_ : 0;
    }
    bool Eat(unsigned char c) {
        if (Peek() != c) return false;
        ++p_;
        return true;
    }
    bool AtEnd() { return Peek() == 0 && p_ == end_; }

    // A string at the current position, decoded into `out` (appended) unless `out` is null.
    bool String(std::string* out) {
        if (Peek() != '"') return false;
        ++p_;
        for (;;) {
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

    // A number at the current position; its literal text into `literal`.
    bool Number(std::string_view& literal) {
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

    bool Word(std::string_view word) {
        SkipSpace();
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // Any one value, checked and discarded (nesting without recursion).
    bool Skip() {
        std::vector<unsigned char> open;  // '{' or '[' of each enclosing container
        for (;;) {
            // A value starts here.
            bool value_done = true;
            switch (Peek()) {
                case '{':
                case '[': {
                    // The object being read counts as the first level.
                    if (open.size() + 2 > kMaxDepth) return false;
                    const unsigned char c = *p_++;
                    const unsigned char close = c == '{' ? '}' : ']';
                    if (Eat(close)) break;
                    open.push_back(c);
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
                default: {
                    std::string_view literal;
                    if (!Number(literal)) return false;
                }
            }
            if (!value_done) continue;
            // After a value: close containers until one continues with another element.
            for (;;) {
                if (open.empty()) return true;
                const unsigned char c = Peek();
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

    // Reads an object member by member: `member(name)` reads the value at the current position.
    template <class F>
    bool Object(F&& member) {
        if (!Eat('{')) return false;
        if (Eat('}')) return true;
        std::string name;
        for (;;) {
            name.clear();
            if (!String(&name) || !Eat(':')) return false;
            if (!member(name)) return false;
            if (Eat(',')) continue;
            return Eat('}');
        }
    }

private:
    static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool Hex4(const unsigned char* at, std::uint32_t& cp) const {
        if (end_ - at < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = HexValue(at[i]);
            if (v < 0) return false;
            cp = (cp << 4) | static_cast<std::uint32_t>(v);
        }
        return true;
    }

    bool MemberName() { return String(nullptr) && Eat(':'); }

    const unsigned char* p_;
    const unsigned char* end_;
};

// Typed claim values. A null leaves the field as it was; any other JSON type is a type error.
bool ReadText(JsonReader& r, std::string& field) {
    const unsigned char c = r.Peek();
    if (c == 'n') return r.Word("null");
    if (c != '"') return false;
    field.clear();
    return r.String(&field);
}

bool ReadUnsigned(JsonReader& r, std::uint64_t& field) {
    if (r.Peek() == 'n') return r.Word("null");
    std::string_view lit;
    if (!r.Number(lit)) return false;
    std::uint64_t v = 0;
    for (char ch : lit) {
        if (ch < '0' || ch > '9') return false;  // sign, fraction or exponent: not an unsigned integer
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(ch - '0'), &v))
            return false;
    }
    field = v;
    return true;
}

bool ReadSigned(JsonReader& r, std::int64_t& field) {
    if (r.Peek() == 'n') return r.Word("null");
    std::string_view lit;
    if (!r.Number(lit)) return false;
    const bool negative = lit.front() == '-';
    if (negative) lit.remove_prefix(1);
    std::uint64_t mag = 0;
    for (char ch : lit) {
        if (ch < '0' || ch > '9') return false;
        if (__builtin_mul_overflow(mag, 10u, &mag) ||
            __builtin_add_overflow(mag, static_cast<unsigned>(ch - '0'), &mag))
            return false;
    }
    constexpr std::uint64_t kMaxMag = std::uint64_t{1} << 63;
    if (negative ? mag > kMaxMag : mag > kMaxMag - 1) return false;
    field = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return true;
}

bool ReadClaims(std::string_view json, CustomClaims& c) {
    JsonReader r(json);
    RegisteredClaims& g = c.Registered;
    const bool ok = r.Object([&](std::string_view name) {
        switch (name.size()) {
            case 2:
                if (name == "ID") return ReadUnsigned(r, c.ID);
                break;
            case 3:
                if (name == "exp") return ReadSigned(r, g.ExpiresAt);
                if (name == "nbf") return ReadSigned(r, g.NotBefore);
                if (name == "iss") return ReadText(r, g.Issuer);
                if (name == "iat") return ReadSigned(r, g.IssuedAt);
                if (name == "aud") return ReadText(r, g.Audience);
                if (name == "jti") return ReadText(r, g.ID);
                if (name == "sub") return ReadText(r, g.Subject);
                break;
            case 4:
                if (name == "UUID") return ReadText(r, c.UUID);
                break;
            case 8:
                if (name == "Username") return ReadText(r, c.Username);
                if (name == "NickName") return ReadText(r, c.NickName);
                break;
            case 10:
                if (name == "BufferTime") return ReadSigned(r, c.BufferTime);
                break;
            case 11:
                if (name == "AuthorityId") return ReadUnsigned(r, c.AuthorityId);
                break;
        }
        return r.Skip();
    });
    return ok && r.AtEnd();
}

// The header's "alg": set to the text when the member is a string; `is_text` false when absent or of another type.
bool ReadHeader(std::string_view json, std::string& alg, bool& is_text) {
    JsonReader r(json);
    is_text = false;
    const bool ok = r.Object([&](std::string_view name) {
        if (name != "alg") return r.Skip();
        if (r.Peek() == '"') {
            alg.clear();
            is_text = true;
            return r.String(&alg);
        }
        is_text = false;
        return r.Skip();
    });
    return ok && r.AtEnd();
}

// Algorithm names a verifier knows. Only the HMAC ones can verify with a shared key; the others are recognised (and
// fail verification) rather than rejected as unknown.
bool KnownAlgorithm(std::string_view alg) {
    static constexpr std::string_view kKnown[] = {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256",
                                                  "ES384", "ES512", "PS256", "PS384", "PS512", "EdDSA", "none"};
    for (auto k : kKnown)
        if (k == alg) return true;
    return false;
}

// ---- time ---------------------------------------------------------------------------------------------------------

std::int64_t FloorSeconds(std::int64_t ns) {
    constexpr std::int64_t kNs = 1000000000;
    std::int64_t s = ns / kNs;
    if (ns % kNs < 0) --s;
    return s;
}

std::int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// A signing failure carried through the single-flight group to every caller that shares it.
struct SignFailure : std::exception {
    explicit SignFailure(Error e) : error(std::move(e)) {}
    const char* what() const noexcept override { return "token signing failed"; }
    Error error;
};

}  // namespace

const char* TokenErrorText(TokenError e) {
    switch (e) {
        case TokenError::kNone:
            return "";
        case TokenError::kMalformed:
            return "That's not even a token";
        case TokenError::kExpired:
            return "Token is expired";
        case TokenError::kNotValidYet:
            return "Token not active yet";
        case TokenError::kInvalid:
            return "Couldn't handle this token:";
    }
    return "Couldn't handle this token:";
}

std::string Base64UrlEncode(std::string_view bytes) {
    std::string out;
    AppendBase64Url(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

bool Base64UrlDecode(std::string_view text, std::string& out) {
    out.clear();
    const std::size_t n = text.size();
    if (n % 4 == 1) return false;
    out.resize(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1));
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0) return false;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }
    const std::size_t rest = n - i;
    if (rest == 2) {
        const int a = kDecode[in[i]], b = kDecode[in[i + 1]];
        if ((a | b) < 0 || (b & 0x0F) != 0) return false;  // the last character's unused bits must be zero
        *o++ = static_cast<char>((a << 2) | (b >> 4));
    } else if (rest == 3) {
        const int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]];
        if ((a | b | c) < 0 || (c & 0x03) != 0) return false;
        *o++ = static_cast<char>((a << 2) | (b >> 4));
        *o++ = static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
    }
    return true;
}

std::string ClaimsJson(const CustomClaims& c) {
    std::string out;
    out.reserve(160 + c.UUID.size() + c.Username.size() + c.NickName.size() + c.Registered.Issuer.size());
    out.append("{\"UUID\":");
    jsonw::AppendString(out, c.UUID);
    out.append(",\"ID\":");
    jsonw::AppendUint(out, c.ID);
    out.append(",\"Username\":");
    jsonw::AppendString(out, c.Username);
    out.append(",\"NickName\":");
    jsonw::AppendString(out, c.NickName);
    out.append(",\"AuthorityId\":");
    jsonw::AppendUint(out, c.AuthorityId);
    out.append(",\"BufferTime\":");
    jsonw::AppendInt(out, c.BufferTime);
    const RegisteredClaims& g = c.Registered;
    auto text = [&](const char* name, const std::string& v) {
        if (v.empty()) return;
        out.append(",\"").append(name).append("\":");
        jsonw::AppendString(out, v);
    };
    auto time = [&](const char* name, std::int64_t v) {
        if (v == 0) return;
        out.append(",\"").append(name).append("\":");
        jsonw::AppendInt(out, v);
    };
    text("aud", g.Audience);
    time("exp", g.ExpiresAt);
    text("jti", g.ID);
    time("iat", g.IssuedAt);
    text("iss", g.Issuer);
    time("nbf", g.NotBefore);
    text("sub", g.Subject);
    out.push_back('}');
    return out;
}

JWT::JWT() : key_(global::Config()->jwt.signing_key) {}

JWT::JWT(std::string signing_key) : key_(std::move(signing_key)) {}

CustomClaims JWT::CreateClaims(const BaseClaims& base) const {
    auto cfg = global::Config();
    const DurationResult buffer = ParseDuration(cfg->jwt.buffer_time);
    const DurationResult expires = ParseDuration(cfg->jwt.expires_time);
    CustomClaims c;
    static_cast<BaseClaims&>(c) = base;
    c.BufferTime =
        std::chrono::duration_cast<std::chrono::seconds>(buffer.ok() ? buffer.value : std::chrono::nanoseconds::zero())
            .count();
    c.Registered.NotBefore = FloorSeconds(NowNanos()) - kNotBeforeLeeway;
    c.Registered.ExpiresAt =
        FloorSeconds(SaturatingAdd(NowNanos(), expires.ok() ? expires.value.count() : std::int64_t{0}));
    c.Registered.Issuer = cfg->jwt.issuer;
    return c;
}

Result<std::string> JWT::CreateToken(const CustomClaims& claims) const {
    if (key_.empty()) return Failure("jwt: the signing key is empty");
    const std::string payload = ClaimsJson(claims);
    std::string token;
    token.reserve(kHeaderPart.size() + payload.size() * 4 / 3 + 50);
    token.append(kHeaderPart);
    token.push_back('.');
    AppendBase64Url(token, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    unsigned char mac[EVP_MAX_MD_SIZE];
    const std::size_t len = Hmac(kSha256, key_, token, mac);
    if (len == 0) return Failure("jwt: HMAC-SHA256 failed");
    token.push_back('.');
    AppendBase64Url(token, mac, len);
    return token;
}

Result<std::string> JWT::CreateTokenByOldToken(const std::string& old_token, const CustomClaims& claims) const {
    try {
        return global::TokenRenewalGroup().Do("JWT:" + old_token, [&] {
            Result<std::string> token = CreateToken(claims);
            if (!token) throw SignFailure(token.error());
            return std::move(token).value();
        });
    } catch (const SignFailure& e) {
        return e.error;
    }
}

ParsedToken JWT::ParseToken(std::string_view token) const { return ParseTokenAt(token, FloorSeconds(NowNanos())); }

ParsedToken JWT::ParseTokenAt(std::string_view token, std::int64_t now) const {
    ParsedToken out;
    auto fail = [&](TokenError e) {
        out.error = e;
        return out;
    };
    const std::size_t dot1 = token.find('.');
    if (dot1 == std::string_view::npos) return fail(TokenError::kMalformed);
    const std::size_t dot2 = token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        return fail(TokenError::kMalformed);

    std::string buf;
    std::string alg;
    bool alg_is_text = false;
    if (token.substr(0, dot1) == kHeaderPart) {
        alg = "HS256";  // the header this codec writes: nothing to decode
        alg_is_text = true;
    } else if (!Base64UrlDecode(token.substr(0, dot1), buf) || !ReadHeader(buf, alg, alg_is_text)) {
        return fail(TokenError::kMalformed);
    }
    if (!Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1), buf) || !ReadClaims(buf, out.claims))
        return fail(TokenError::kMalformed);
    // No algorithm to verify with: nothing else is looked at.
    if (!alg_is_text || !KnownAlgorithm(alg)) return fail(TokenError::kInvalid);

    const RegisteredClaims& g = out.claims.Registered;
    if (g.ExpiresAt != 0 && now >= g.ExpiresAt) return fail(TokenError::kExpired);
    if (g.NotBefore != 0 && now < g.NotBefore) return fail(TokenError::kNotValidYet);
    if (g.IssuedAt != 0 && now < g.IssuedAt) return fail(TokenError::kInvalid);

    Digest digest;
    if (alg == "HS256")
        digest = kSha256;
    else if (alg == "HS384")
        digest = kSha384;
    else if (alg == "HS512")
        digest = kSha512;
    else
        return fail(TokenError::kInvalid);  // "none" and the public-key algorithms cannot verify with a shared key
    if (key_.empty()) return fail(TokenError::kInvalid);
    if (!Base64UrlDecode(token.substr(dot2 + 1), buf)) return fail(TokenError::kInvalid);
    unsigned char mac[EVP_MAX_MD_SIZE];
    const std::size_t len = Hmac(digest, key_, token.substr(0, dot2), mac);
    if (len == 0 || buf.size() != len || CRYPTO_memcmp(buf.data(), mac, len) != 0) return fail(TokenError::kInvalid);
    return out;
}

}  // namespace utils
