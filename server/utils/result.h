#pragma once
// The outcome of a service operation: a value, or an Error. The one error type that crosses the service boundary:
// services never throw at their callers and never build answers; handlers turn an Error into their envelope.
//
//   utils::Result<VarnokUser> r = UserService().GetVarnokUser(id);
//   if (!r) return FailWithMessage(r.error().message, c);
//   use(*r);
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace utils {

// What kind of failure, for the handler that chooses the answer (and its code) and for callers that tell "absent"
// from "broken".
enum class ErrorKind {
    kFailed,       // something failed underneath (a statement, a remote call, a file)
    kNotFound,     // no such row or object: existence checks treat only this as absent
    kInvalid,      // the request's input cannot be used
    kConflict,     // the request clashes with what exists (a taken name or address)
    kRefused,      // a rule of the domain says no
    kUnavailable,  // a server or peer does not answer; the caller may try again
};

struct Error {
    ErrorKind kind = ErrorKind::kFailed;
    std::string text;     // the refusal's fixed words where its answer has them ("创建schema失败"); else empty
    std::string message;  // the failure's own text where the answer shows it (a server's error, a check's reason)
    std::string cause;    // for the log only: what failed underneath when the answer shows less; never a secret

    bool not_found() const { return kind == ErrorKind::kNotFound; }
};

// A failure underneath, with its own text.
inline Error Failure(std::string message) { return Error{ErrorKind::kFailed, {}, std::move(message), {}}; }
inline Error NotFound(std::string message) { return Error{ErrorKind::kNotFound, {}, std::move(message), {}}; }
// A refusal with its fixed words and, where the answer shows it, the failure's own text.
inline Error Refusal(ErrorKind kind, std::string text, std::string message = {}, std::string cause = {}) {
    return Error{kind, std::move(text), std::move(message), std::move(cause)};
}

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>);

public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    bool not_found() const { return !ok() && error().not_found(); }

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
    bool not_found() const { return e_ && e_->not_found(); }
    const Error& error() const { return *e_; }

private:
    std::optional<Error> e_;
};

}  // namespace utils
