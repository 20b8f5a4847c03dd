#pragma once
// ExcelService: menu rows to and from workbooks in the spreadsheet directory (setting excel.dir, joined to file
// names unchanged, so it ends with a separator).
#include <string>
#include <vector>

#include "model/system/sys_base_menu.h"
#include "runtime/facilities.h"
#include "utils/result.h"

namespace service::example {

// The name under which an uploaded workbook is kept for loading.
inline constexpr const char* kImportFileName = "ExcelImport.xlsx";

class ExcelService {
public:
    explicit ExcelService(const runtime::Facilities& env) : env_(env) {}

    // The directory joined with `file_name`; refused ("包含非法字符") when the name holds a path separator, a NUL
    // or "..", so no request can name a file outside the directory.
    utils::Result<std::string> PathIn(const std::string& file_name) const;

    // Writes the header row and one row per menu into sheet "Sheet1" of a new workbook at `path`.
    utils::Result<void> ParseInfoList2Excel(const std::vector<model::system::SysBaseMenu>& menus,
                                            const std::string& path);
    // Moves an uploaded temporary file to the import name, replacing an earlier import.
    utils::Result<void> SaveImport(const std::string& temp_path);
    // Reads the menus of the imported workbook: the header row must match exactly; data rows with another number
    // of cells are skipped.
    utils::Result<std::vector<model::system::SysBaseMenu>> ParseExcel2InfoList();

private:
    std::string Dir() const;

    const runtime::Facilities& env_;
};

}  // namespace service::example
