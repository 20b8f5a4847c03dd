#pragma once
// Binding a JSON request body into a described record (one that declares itself with Describe()).
#include <nlohmann/json.hpp>

#include <string>

#include "platform/http/context.h"
#include "platform/binding/json.h"
#include "utils/result.h"

namespace common::request {

// Decodes the body into `out`. A body that cannot be read or decoded is invalid input, with the binding's text.
template <class T>
utils::Result<void> BindRecord(http::Context& c, T& out) {
    nlohmann::json j;
    if (std::string err = c.BindJSON(j); !err.empty()) return utils::Refusal(utils::ErrorKind::kInvalid, {}, err);
    try {
        binding::FromJson(j, out);
    } catch (const binding::DecodeError& e) {
        return utils::Refusal(utils::ErrorKind::kInvalid, {}, e.what());
    }
    return {};
}

}  // namespace common::request

#include "platform/binding/form.h"

namespace common::request {

// Binds the query parameters into `out` by the record's form keys. A value that does not parse is invalid input.
template <class T>
utils::Result<void> BindRecordQuery(const http::Context& c, T& out) {
    binding::FormValues values;
    for (const auto& [name, value] : c.QueryValues()) values[name].push_back(value);
    try {
        binding::BindForm(values, out);
    } catch (const binding::DecodeError& e) {
        return utils::Refusal(utils::ErrorKind::kInvalid, {}, e.what());
    }
    return {};
}

// Binds an url-encoded or multipart form body into `out` by the record's form keys.
template <class T>
utils::Result<void> BindRecordForm(http::Context& c, T& out) {
    binding::FormValues values;
    for (const auto& [name, value] : c.PostFormValues()) values[name].push_back(value);
    try {
        binding::BindForm(values, out);
    } catch (const binding::DecodeError& e) {
        return utils::Refusal(utils::ErrorKind::kInvalid, {}, e.what());
    }
    return {};
}

// Whether the body is a form (url-encoded or multipart) rather than JSON.
inline bool IsFormBody(const http::Context& c) {
    const std::string type = c.ContentType();
    return type == "application/x-www-form-urlencoded" || type == "multipart/form-data";
}

}  // namespace common::request
