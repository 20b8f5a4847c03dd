#pragma once
// Plain XLSX workbooks: writing one sheet of cells, and reading the cell texts of a named sheet with bounds on what
// a hostile file can make the reader hold (zip entries, uncompressed bytes, rows). Knows nothing of records.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace xlsx {

// One cell to write: text, number or boolean.
using Cell = std::variant<std::string, double, bool>;

// Writes `rows` (row 1 first, column A first) into a new workbook at `path` with one sheet named `sheet`,
// replacing an existing file. Returns the error text, or nullopt on success.
std::optional<std::string> WriteSheet(const std::string& path, const std::string& sheet,
                                      const std::vector<std::vector<Cell>>& rows);

struct ReadLimits {
    std::size_t max_entries = 1000;            // zip entries of the archive
    std::uint64_t max_entry_bytes = 32 << 20;  // uncompressed bytes of any one entry read
    std::uint64_t max_total_bytes = 64 << 20;  // uncompressed bytes of all entries read together
    std::size_t max_rows = 100000;             // row elements of the sheet
};

// The rows of a sheet as texts, in document order. Each row holds its cells up to the last non-empty one, a
// gap before it as "". Shared and inline strings give their text, numbers their stored text, booleans "TRUE" or
// "FALSE". A row element with no cells gives an empty row.
struct Sheet {
    std::vector<std::vector<std::string>> rows;
};

struct ReadResult {
    std::optional<Sheet> sheet;
    std::string error;  // why the workbook was refused when `sheet` is empty
};

// Reads the sheet named `sheet` of the workbook at `path`. A document type declaration anywhere is refused (no
// entity is ever declared or resolved); so are archives and sheets beyond `limits`.
ReadResult ReadSheet(const std::string& path, const std::string& sheet, const ReadLimits& limits = {});

}  // namespace xlsx
