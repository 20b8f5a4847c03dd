#pragma once
// Binding a JSON request body into a described record (one that declares itself with Describe()).
#include <nlohmann/json.hpp>
#include <string>

#include "platform/binding/json.h"
#include "platform/http/context.h"

namespace common::request {

// Decodes the body into `out`; "" or the binding error text for the failure answer.
template <class T>
std::string BindRecord(http::Context& c, T& out) {
    nlohmann::json j;
    if (std::string err = c.BindJSON(j); !err.empty()) return err;
    try {
        binding::FromJson(j, out);
    } catch (const binding::DecodeError& e) {
        return e.what();
    }
    return "";
}

}  // namespace common::request
