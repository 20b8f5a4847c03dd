#pragma once
// The outcome of a service operation: a value, or an error carrying the text the caller answers with.
//
//   utils::Result<VarnokUser> r = UserService().GetVarnokUser(id);
//   if (!r) return FailWithMessage(r.error().message, c);
//   use(*r);
//
// `not_found` tells "no such row" apart from every other failure: existence checks treat only that as absent.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace utils {

struct Error {
    std::string message;
    bool not_found = false;
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>);

public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    bool not_found() const { return !ok() && error().not_found; }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : e_(std::move(error)) {}  // NOLINT

    bool ok() const { return !e_; }
    explicit operator bool() const { return ok(); }
    bool not_found() const { return e_ && e_->not_found; }
    const Error& error() const { return *e_; }

private:
    std::optional<Error> e_;
};

}  // namespace utils
