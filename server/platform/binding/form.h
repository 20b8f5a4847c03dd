#pragma once
// Binding of form and query-string values to described records by their form keys (default: the declared
// name), embedded records included.
#include <map>
#include <string>
#include <vector>

#include "platform/binding/json.h"
#include "platform/record/schema.h"

namespace binding {

// Values per key in arrival order, as a query string or a urlencoded body carries them.
using FormValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Sets each field whose form key is present. An empty value sets the zero value (nullopt for optional
// fields); booleans accept 1/t/T/TRUE/true/True and 0/f/F/FALSE/false/False; times RFC 3339; list fields take
// every value of their key. Throws DecodeError naming the key for a value that does not parse.
void BindForm(const record::RecordInfo& info, const FormValues& values, void* obj);

template <class T>
void BindForm(const FormValues& values, T& out) {
    BindForm(record::Info<T>(), values, &out);
}

}  // namespace binding
