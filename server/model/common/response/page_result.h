#pragma once
// The payload of paged lists: {list, total, page, pageSize}. It carries the rows as a JSON value already, so it is
// a JSON record through and through and includes the JSON library.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace common::response {

struct PageResult {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::int64_t total = 0;  // rows matching the filter, before paging
    int page = 0;
    int page_size = 0;
};

void to_json(nlohmann::ordered_json& j, const PageResult& r);

}  // namespace common::response
