#pragma once
// A small reader of JSON text that hands values straight to the caller's fields, with no tree in between: for hot
// paths that read a few known members of a small document (the claims of a token) and skip the rest. It accepts
// exactly standard JSON (RFC 8259); inside strings, escapes are decoded, and a lone surrogate escape and every byte
// that is not valid UTF-8 become U+FFFD.
//
//   jsonr::Reader r(text);
//   bool ok = r.Object([&](std::string_view name) {
//       if (name == "id") return r.Uint64OrNull(id);
//       return r.Skip();
//   }) && r.AtEnd();
#include <cstdint>
#include <string>
#include <string_view>

namespace jsonr {

class Reader {
public:
    explicit Reader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    // The next significant character, or 0 at the end.
    unsigned char Peek() {
        SkipSpace();
        return p_ < end_ ? *p_ : 0;
    }
    // Consumes `c` when it is the next significant character.
    bool Eat(unsigned char c) {
        if (Peek() != c) return false;
        ++p_;
        return true;
    }
    // Nothing but white space is left.
    bool AtEnd() { return Peek() == 0 && p_ == end_; }

    // A string at the current position, decoded and appended to `out` unless `out` is null.
    bool String(std::string* out);
    // A number at the current position; its literal text into `literal`.
    bool Number(std::string_view& literal);
    // The literal `word` (true, false, null) at the current position.
    bool Word(std::string_view word);
    // Any one value, checked and discarded; nesting deeper than kMaxDepth fails (without recursion).
    bool Skip();

    // Typed values. A null leaves the field as it was; any other JSON type, a number out of range, or one with a
    // fraction or exponent fails.
    bool StringOrNull(std::string& field);
    bool Uint64OrNull(std::uint64_t& field);
    bool Int64OrNull(std::int64_t& field);

    // An object at the current position, member by member: `member(name)` must read (or Skip) the value at the
    // current position and return false to fail.
    template <class F>
    bool Object(F&& member) {
        if (!Eat('{')) return false;
        if (Eat('}')) return true;
        std::string name;
        for (;;) {
            name.clear();
            if (!String(&name) || !Eat(':')) return false;
            if (!member(std::string_view(name))) return false;
            if (Eat(',')) continue;
            return Eat('}');
        }
    }

    static constexpr std::size_t kMaxDepth = 10000;  // levels of nesting, the outermost container included

private:
    void SkipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool Hex4(const unsigned char* at, std::uint32_t& cp) const;
    bool MemberName() { return String(nullptr) && Eat(':'); }
    // The magnitude of an optionally signed integer literal; false on a fraction, exponent or overflow.
    static bool Magnitude(std::string_view digits, std::uint64_t& out);

    const unsigned char* p_;
    const unsigned char* end_;
};

}  // namespace jsonr
