#pragma once
// The body of a menu export: the workbook's file name in the spreadsheet directory and the menu rows to write.
#include <string>
#include <vector>

#include "model/system/sys_base_menu.h"

namespace model::example {

struct ExcelInfo {
    std::string FileName;  // file name only: no separator, no ".."
    std::vector<model::system::SysBaseMenu> InfoList;

    static void Describe(record::Schema<ExcelInfo>& s) {
        s.Name("ExcelInfo");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("FileName", &ExcelInfo::FileName).Json("fileName").Form("fileName");
        s.Nested("InfoList", &ExcelInfo::InfoList).Json("infoList");
    }
};

}  // namespace model::example
