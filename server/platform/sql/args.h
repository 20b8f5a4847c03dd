/*
 * Converts the arguments of a statement call into the Arg list that AppendExpanded consumes.
 * ToArgs sends each argument to ToArg, which makes a List of a container and otherwise leaves the
 * choice of Value alternative to ToValue. The choices are made at compile time, so an unsupported
 * type stops the build instead of failing at run time.
 */
#pragma once
// Statement arguments: C++ values to parameters. A list argument (std::vector) stands for one `?` and expands to
// "(?, ?, ...)", so "id IN ?" takes a whole vector; an empty list expands to "(NULL)", which matches nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/sql/driver.h"

namespace sql {

struct List {
    std::vector<Value> items;
};

using Arg = std::variant<Value, List>;

namespace detail {

// bool has to be tested before the integers: it is itself an unsigned integral type, and true
// would otherwise become uint64 1. An empty optional turns into NULL, a filled one into the value
// inside.
template <class A>
Value ToValue(A&& a) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, Value>)
        return std::forward<A>(a);
    else if constexpr (std::is_same_v<D, std::monostate> || std::is_same_v<D, std::nullptr_t>)
        return Value{};
    else if constexpr (std::is_same_v<D, bool>)
        return a;
    else if constexpr (std::is_enum_v<D>)
        return ToValue(static_cast<std::underlying_type_t<D>>(a));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return static_cast<std::int64_t>(a);
    else if constexpr (std::is_integral_v<D>)
        return static_cast<std::uint64_t>(a);
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<double>(a);
    else if constexpr (std::is_same_v<D, Time> || std::is_same_v<D, Bytes>)
        return std::forward<A>(a);
    else if constexpr (std::is_convertible_v<A, std::string_view>)
        return std::string(std::string_view(a));
    else if constexpr (requires {
                           a.has_value();
                           *a;
                       })
        return a ? ToValue(*std::forward<A>(a)) : Value{};
    else
        static_assert(sizeof(D) == 0, "type cannot be a statement parameter");
}

// std::string also has value_type, begin and end, so whatever converts to string_view is kept out
// of the list branch. A vector<int>{1, 2} becomes a List of two int64 items.
template <class A>
Arg ToArg(A&& a) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, List>)
        return std::forward<A>(a);
    else if constexpr (requires {
                           typename D::value_type;
                           a.begin();
                           a.end();
                       } &&
                       !std::is_convertible_v<A, std::string_view> && !std::is_same_v<D, Bytes>) {
        List l;
        l.items.reserve(a.size());
        for (const auto& e : a) l.items.push_back(ToValue(e));
        return l;
    } else {
        return ToValue(std::forward<A>(a));
    }
}

// Keeps the call order, which is what pairs arguments with the `?` marks.
template <class... A>
std::vector<Arg> ToArgs(A&&... a) {
    std::vector<Arg> out;
    out.reserve(sizeof...(A));
    (out.push_back(ToArg(std::forward<A>(a))), ...);
    return out;
}

}  // namespace detail
}  // namespace sql
