#pragma once
// Absent rows as values: the first row a query found, or "not found" (kind kNotFound, with the record layer's text).
#include <optional>
#include <utility>

#include "platform/sql/database.h"
#include "utils/result.h"

namespace service {

inline utils::Error RowNotFound() { return utils::NotFound(sql::NotFound().what()); }

template <class T>
utils::Result<T> Found(std::optional<T> row) {
    if (!row) return RowNotFound();
    return std::move(*row);
}

}  // namespace service
