#pragma once
// JSON encoding and decoding of described records. Keys follow the declared order (embedded records' keys
// where the embedding stands); decoding takes a key that matches exactly, otherwise one that matches ignoring
// letter case; unknown keys are ignored and null leaves a non-optional field as it was.
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/schema.h"

namespace binding {

// A body that does not decode into the record; what() is the decoder's text.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

nlohmann::ordered_json EncodeJson(const record::RecordInfo& info, const void* obj);
nlohmann::ordered_json EncodeJsonList(const record::RecordInfo& info, const std::vector<const void*>& objs);
void DecodeJson(const record::RecordInfo& info, const nlohmann::ordered_json& j, void* obj);
void DecodeJson(const record::RecordInfo& info, const nlohmann::json& j, void* obj);
// Compact text.
std::string EncodeJsonText(const record::RecordInfo& info, const void* obj);
void DecodeJsonText(const record::RecordInfo& info, std::string_view text, void* obj);

// (J is a parameter only so that this header needs no more than json_fwd.hpp.)
template <class T, class J = nlohmann::ordered_json>
J ToJson(const T& v) {
    return EncodeJson(record::Info<T>(), &v);
}
template <class T, class J = nlohmann::ordered_json>
J ToJson(const std::vector<T>& v) {
    std::vector<const void*> objs;
    objs.reserve(v.size());
    for (const auto& e : v) objs.push_back(&e);
    return EncodeJsonList(record::Info<T>(), objs);
}
template <class T>
std::string ToJsonText(const T& v) {
    return EncodeJsonText(record::Info<T>(), &v);
}
template <class T>
void FromJson(const nlohmann::ordered_json& j, T& out) {
    DecodeJson(record::Info<T>(), j, &out);
}
template <class T>
void FromJson(const nlohmann::json& j, T& out) {
    DecodeJson(record::Info<T>(), j, &out);
}
// Throws DecodeError for malformed text or a value of the wrong type.
template <class T>
void FromJsonText(std::string_view text, T& out) {
    DecodeJsonText(record::Info<T>(), text, &out);
}

}  // namespace binding
