/*
 * Writes a table of cells to a new workbook file with a single sheet, through libxlsxwriter. Rows
 * and cells go out in order until the first error, which stops both loops; the workbook is then
 * closed on the common path. The result is empty on success and otherwise holds the error text, a
 * write error taking precedence over one from closing.
 */
#include <xlsxwriter.h>

#include "platform/xlsx/workbook.h"

namespace xlsx {

std::optional<std::string> WriteSheet(const std::string& path, const std::string& sheet,
                                      const std::vector<std::vector<Cell>>& rows) {
    if (rows.size() > LXW_ROW_MAX) return "too many rows";
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr) return "cannot create the workbook";
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.c_str());
    if (ws == nullptr) {
        // Even without a sheet the workbook has to be released.
        workbook_close(book);
        return "cannot add the sheet";
    }
    lxw_error first = LXW_NO_ERROR;
    for (std::size_t r = 0; r < rows.size() && first == LXW_NO_ERROR; ++r) {
        const auto& row = rows[r];
        // Checked before the cast to lxw_col_t, a 16-bit type: column 65536 would wrap round to 0
        // and overwrite the first cell.
        if (row.size() > LXW_COL_MAX) {
            first = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
            break;
        }
        for (std::size_t col = 0; col < row.size(); ++col) {
            const auto rr = static_cast<lxw_row_t>(r);
            const auto cc = static_cast<lxw_col_t>(col);
            lxw_error e = LXW_NO_ERROR;
            if (const auto* s = std::get_if<std::string>(&row[col]))
                e = worksheet_write_string(ws, rr, cc, s->c_str(), nullptr);
            else if (const auto* d = std::get_if<double>(&row[col]))
                e = worksheet_write_number(ws, rr, cc, *d, nullptr);
            else
                e = worksheet_write_boolean(ws, rr, cc, std::get<bool>(row[col]) ? 1 : 0, nullptr);
            if (e != LXW_NO_ERROR) {
                first = e;
                break;
            }
        }
    }
    lxw_error closed = workbook_close(book);  // frees the workbook whatever happened
    if (first != LXW_NO_ERROR) return std::string(lxw_strerror(first));
    if (closed != LXW_NO_ERROR) return std::string(lxw_strerror(closed));
    return std::nullopt;
}

}  // namespace xlsx
