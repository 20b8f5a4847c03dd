#pragma once
// The conversion of a record-layer call into a service result, shared by every service.
#include <exception>
#include <type_traits>
#include <utility>

#include "runtime/databases.h"
#include "platform/sql/database.h"
#include "utils/result.h"

namespace service {

// The text of an absent row, as the record layer words it.
inline constexpr const char* kRecordNotFound = "record not found";

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<utils::Result<T>> : std::true_type {};
}  // namespace detail

// Runs `fn` and turns its failure into an error value: "record not found" is marked as such, any other error keeps
// the database's text. `fn` returns a value, nothing, or a Result of its own (passed on as it is). A missing
// database handle is not a result but the end of the request, so DbNoInit goes on.
template <class F>
auto Capture(F&& fn) {
    using R = std::invoke_result_t<F&>;
    using Out = std::conditional_t<detail::IsResult<R>::value, R, utils::Result<R>>;
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return Out{};
        } else {
            return Out(fn());
        }
    } catch (const runtime::DbNoInit&) {
        throw;
    } catch (const sql::NotFound& e) {
        return Out(utils::NotFound(e.what()));
    } catch (const std::exception& e) {
        return Out(utils::Failure(e.what()));
    }
}

}  // namespace service
