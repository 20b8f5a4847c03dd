#pragma once
// Binding a JSON request body into a described record (one that declares itself with Describe()).
#include <nlohmann/json.hpp>

#include <string>

#include "platform/http/context.h"
#include "platform/sql/json.h"

namespace common::request {

// Decodes the body into `out`; "" or the binding error text for the failure answer.
template <class T>
std::string BindRecord(http::Context& c, T& out) {
    nlohmann::json j;
    if (std::string err = c.BindJSON(j); !err.empty()) return err;
    try {
        sql::FromJson(j, out);
    } catch (const sql::DecodeError& e) {
        return e.what();
    }
    return "";
}

}  // namespace common::request
