/*
 * Turns C++ member types into the uniform shape the record layer works with. Traits gives a field
 * member its Kind and bit width, copies it into a Value with Get and takes a Value back with Set,
 * which falls back to a default when the Value holds an unsuitable alternative. The optional form
 * wraps the traits of its inner type. RelTraits does a similar job for relation members: void
 * pointers and an index hide whether the records sit in a plain member, an optional, a vector or
 * an optional vector.
 */
#pragma once
// How C++ member types map to field kinds and values, and how relation members hold their target records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/record/value.h"

namespace record::detail {

// JSON-text codecs of the list types stored as JSON.
std::string EncodeList(const std::vector<std::uint64_t>& v);
std::string EncodeList(const std::vector<std::int64_t>& v);
std::string EncodeList(const std::vector<std::string>& v);
void DecodeList(std::string_view text, std::vector<std::uint64_t>& out);
void DecodeList(std::string_view text, std::vector<std::int64_t>& out);
void DecodeList(std::string_view text, std::vector<std::string>& out);

template <class M, class = void>
struct Traits;  // a member type without a specialisation here cannot be a field

template <>
struct Traits<bool> {
    static constexpr Kind kind = Kind::Bool;
    static constexpr int bits = 1;
    static Value Get(const bool& m) { return m; }
    // Only the bool alternative counts: an absent value and an integer 1 both give false.
    static void Set(bool& m, Value&& v) {
        auto p = std::get_if<bool>(&v);
        m = p && *p;
    }
};

// Covers the integer types of every width; bool is left out because it has its own kind above.
template <class I>
struct Traits<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static constexpr Kind kind = std::is_signed_v<I> ? Kind::Int : Kind::Uint;
    static constexpr int bits = static_cast<int>(sizeof(I) * 8);
    // Widens to the 64-bit alternative that matches `kind`, so int16_t and int64_t members both
    // travel as std::int64_t.
    static Value Get(const I& m) {
        if constexpr (std::is_signed_v<I>)
            return static_cast<std::int64_t>(m);
        else
            return static_cast<std::uint64_t>(m);
    }
    // Takes either signedness, since the Value may hold the other 64-bit alternative than Get
    // would produce. The cast does no range check, so the caller has to pass a number that fits I.
    // An absent value gives 0.
    static void Set(I& m, Value&& v) {
        if (auto p = std::get_if<std::int64_t>(&v))
            m = static_cast<I>(*p);
        else if (auto q = std::get_if<std::uint64_t>(&v))
            m = static_cast<I>(*q);
        else
            m = 0;
    }
};

template <class F>
struct Traits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr Kind kind = Kind::Float;
    static constexpr int bits = static_cast<int>(sizeof(F) * 8);
    static Value Get(const F& m) { return static_cast<double>(m); }
    // Reads a double alone; an integer alternative gives zero. A float member gets the double
    // narrowed to its own precision.
    static void Set(F& m, Value&& v) {
        auto p = std::get_if<double>(&v);
        m = p ? static_cast<F>(*p) : F{};
    }
};

template <>
struct Traits<std::string> {
    static constexpr Kind kind = Kind::String;
    static constexpr int bits = 0;
    static Value Get(const std::string& m) { return m; }
    // Takes over the string's buffer instead of copying it, so the caller must not rely on the
    // Value's text afterwards.
    static void Set(std::string& m, Value&& v) {
        if (auto p = std::get_if<std::string>(&v))
            m = std::move(*p);
        else
            m.clear();
    }
};

template <>
struct Traits<Bytes> {
    static constexpr Kind kind = Kind::Bytes;
    static constexpr int bits = 0;
    static Value Get(const Bytes& m) { return m; }
    // Looks for the Bytes alternative and not std::string, so text in the Value leaves the member
    // empty.
    static void Set(Bytes& m, Value&& v) {
        if (auto p = std::get_if<Bytes>(&v))
            m = std::move(*p);
        else
            m.data.clear();
    }
};

template <>
struct Traits<Time> {
    static constexpr Kind kind = Kind::Time;
    static constexpr int bits = 0;
    static Value Get(const Time& m) { return m; }
    static void Set(Time& m, Value&& v) {
        auto p = std::get_if<Time>(&v);
        m = p ? *p : Time{};
    }
};

// The list travels as JSON text in the std::string alternative; `kind` is what tells it apart from
// a plain string field.
template <class E>
struct Traits<std::vector<E>, std::enable_if_t<std::is_same_v<E, std::uint64_t> || std::is_same_v<E, std::int64_t> ||
                                               std::is_same_v<E, std::string>>> {
    static constexpr Kind kind = Kind::Json;
    static constexpr int bits = 0;
    static Value Get(const std::vector<E>& m) { return EncodeList(m); }
    static void Set(std::vector<E>& m, Value&& v) {
        // Cleared first so that an absent value yields an empty list and not the old items.
        m.clear();
        if (auto p = std::get_if<std::string>(&v)) DecodeList(*p, m);
    }
    // Gives the item count without encoding the list.
    static std::size_t Length(const std::vector<E>& m) { return m.size(); }
};

// Kind and width come from the inner type, so an optional member differs from a plain one only in
// being able to hold the absent state.
template <class X>
struct Traits<std::optional<X>> {
    static constexpr Kind kind = Traits<X>::kind;
    static constexpr int bits = Traits<X>::bits;
    static constexpr bool optional = true;
    static Value Get(const std::optional<X>& m) { return m ? Traits<X>::Get(*m) : Value{}; }
    static void Set(std::optional<X>& m, Value&& v) {
        if (std::holds_alternative<std::monostate>(v)) {
            m.reset();
            return;
        }
        // The member is engaged with a default X before the inner Set runs, so a string given to
        // an optional<int> leaves it holding 0, not unset.
        Traits<X>::Set(m.emplace(), std::move(v));
    }
};

// Only the optional specialisation declares `optional`; the requires test supplies false for the
// others, which need not mention it.
template <class M>
constexpr bool IsOptional() {
    if constexpr (requires { Traits<M>::optional; })
        return Traits<M>::optional;
    else
        return false;
}

// How a relation member holds its target records.
template <class L>
struct RelTraits {  // a single record
    using Target = L;
    static constexpr bool list = false, optional = false;
    // Reset and Clear part ways in the optional holders below: Reset leaves the member unset,
    // Clear leaves it present with default or no content. A plain record has no unset state, so
    // both assign a default one.
    static void Reset(L& m) { m = L{}; }
    static void Clear(L& m) { m = L{}; }
    static void* Emplace(L& m) { return &m; }
    static bool Present(const L&) { return true; }
    static std::size_t Size(const L&) { return 1; }
    static const void* At(const L& m, std::size_t) { return &m; }
    static void* At(L& m, std::size_t) { return &m; }
    static void Push(L& m, const L& r) { m = r; }
};
template <class R>
struct RelTraits<std::optional<R>> {
    using Target = R;
    static constexpr bool list = false, optional = true;
    static void Reset(std::optional<R>& m) { m.reset(); }
    static void Clear(std::optional<R>& m) { m.emplace(); }
    // Keeps a record that is already there: a second call returns the same one with its contents.
    static void* Emplace(std::optional<R>& m) { return m ? &*m : &m.emplace(); }
    static bool Present(const std::optional<R>& m) { return m.has_value(); }
    static std::size_t Size(const std::optional<R>& m) { return m ? 1 : 0; }
    // Dereferences without a check, so Present must be true first; the walk in walk.cpp tests it
    // before calling.
    static const void* At(const std::optional<R>& m, std::size_t) { return &*m; }
    static void* At(std::optional<R>& m, std::size_t) { return &*m; }
    static void Push(std::optional<R>& m, const R& r) { m = r; }
};
template <class R>
struct RelTraits<std::vector<R>> {
    using Target = R;
    static constexpr bool list = true, optional = false;
    static void Reset(std::vector<R>& m) { m.clear(); }
    static void Clear(std::vector<R>& m) { m.clear(); }
    // The pointer holds only until the vector next grows, since reallocation moves the records.
    static void* Emplace(std::vector<R>& m) { return &m.emplace_back(); }
    static bool Present(const std::vector<R>&) { return true; }
    static std::size_t Size(const std::vector<R>& m) { return m.size(); }
    // The index is not checked and must be below Size.
    static const void* At(const std::vector<R>& m, std::size_t i) { return &m[i]; }
    static void* At(std::vector<R>& m, std::size_t i) { return &m[i]; }
    static void Push(std::vector<R>& m, const R& r) { m.push_back(r); }
};
template <class R>
struct RelTraits<std::optional<std::vector<R>>> {
    using Target = R;
    static constexpr bool list = true, optional = true;
    static void Reset(std::optional<std::vector<R>>& m) { m.reset(); }
    // Afterwards Present is true and Size is 0, a list known to be empty; after Reset, Present is
    // false.
    static void Clear(std::optional<std::vector<R>>& m) { m.emplace(); }
    static void* Emplace(std::optional<std::vector<R>>& m) {
        // The first record also creates the list, since an unset optional must not be
        // dereferenced.
        if (!m) m.emplace();
        return &m->emplace_back();
    }
    static bool Present(const std::optional<std::vector<R>>& m) { return m.has_value(); }
    static std::size_t Size(const std::optional<std::vector<R>>& m) { return m ? m->size() : 0; }
    static const void* At(const std::optional<std::vector<R>>& m, std::size_t i) { return &(*m)[i]; }
    static void* At(std::optional<std::vector<R>>& m, std::size_t i) { return &(*m)[i]; }
    static void Push(std::optional<std::vector<R>>& m, const R& r) {
        if (!m) m.emplace();
        m->push_back(r);
    }
};

}  // namespace record::detail
