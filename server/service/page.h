#pragma once
// One page of rows as a list service answers it: the rows asked for and how many match the filter in all.
#include <cstdint>
#include <vector>

namespace service {

template <class T>
struct Page {
    std::vector<T> list;
    std::int64_t total = 0;  // rows matching the filter, before paging
};

}  // namespace service
