#pragma once
// The JSON form of the configuration, as the console's configuration page reads and writes it: the same section
// and key names as the file, in the same order.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/server.h"

namespace config {

// Every section and key of `in`: texts as JSON strings, numbers and booleans as such, lists as arrays.
nlohmann::ordered_json ServerToJson(const Server& in);

// Decodes `root` over `out` as the file reader does (absent keys leave their fields alone; values are converted
// leniently). Returns one text per value that could not be converted; `out` keeps the field as it was then.
std::vector<std::string> ServerFromJson(const nlohmann::json& root, Server& out);

}  // namespace config
