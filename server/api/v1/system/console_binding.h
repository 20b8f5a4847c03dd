#pragma once
// Binding and checking a console request. Each helper answers the failure itself (the decoder's text or the
// rule's violation, code 7) and returns false, so a handler reads: `if (!BindChecked(c, req, rules)) return;`.
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"
#include "utils/verify.h"

namespace v1::system {

// The JSON body into `out`.
template <class T>
bool Bind(http::Context& c, T& out) {
    if (auto bound = common::request::BindRecord(c, out); !bound) {
        common::response::FailWithMessage(bound.error().message, c);
        return false;
    }
    return true;
}

// The query parameters into `out`, by its form keys.
template <class T>
bool BindQueryRecord(http::Context& c, T& out) {
    if (auto bound = common::request::BindRecordQuery(c, out); !bound) {
        common::response::FailWithMessage(bound.error().message, c);
        return false;
    }
    return true;
}

// `value` against a rule set.
template <class T>
bool Check(http::Context& c, const T& value, const utils::Rules& rules) {
    if (auto ok = utils::Verify(value, rules); !ok) {
        common::response::FailWithMessage(ok.error().message, c);
        return false;
    }
    return true;
}

// The JSON body into `out`, then checked against `rules`.
template <class T>
bool BindChecked(http::Context& c, T& out, const utils::Rules& rules) {
    return Bind(c, out) && Check(c, out, rules);
}

}  // namespace v1::system
