/*
 * Exports menus to an xlsx sheet and reads an imported sheet back into menus. Both directions
 * depend on the column order of kHeader, so a column that is added or moved must change in the
 * writer and the reader together. An import passes through SaveImport, which stores it under one
 * fixed name in the configured directory, and ParseExcel2InfoList then reads that name.
 */
#include "service/example/exa_excel.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/server.h"
#include "platform/xlsx/workbook.h"

namespace service::example {

namespace {

using model::system::SysBaseMenu;

constexpr const char* kSheet = "Sheet1";
// The export writes this row first, and the import requires the first row to equal it cell for
// cell; one different title rejects the whole file.
const std::vector<std::string> kHeader = {"ID", "路由Name", "路由Path", "是否隐藏", "父节点", "排序", "文件名称"};

// The whole text as a decimal number; 0 when it is not one.
template <class T>
T Decimal(const std::string& text) {
    T value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no leading plus sign, so one is skipped: "+7" reads as 7.
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The number must fill the whole text: "12a", "1.5", an empty text and a value too large for T
    // all give 0.
    if (ec != std::errc() || ptr != end || begin == end) return 0;
    return value;
}

bool Truth(const std::string& text) {
    return text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True";
}

}  // namespace

// The directory is joined to file names without a separator, so the configured value must end with
// one.
std::string ExcelService::Dir() const { return env_.Config()->excel.dir; }

utils::Result<std::string> ExcelService::PathIn(const std::string& file_name) const {
    if (file_name.find('/') != std::string::npos || file_name.find('\\') != std::string::npos ||
        file_name.find('\0') != std::string::npos || file_name.find("..") != std::string::npos)
        return utils::Refusal(utils::ErrorKind::kInvalid, "包含非法字符", "包含非法字符");
    return Dir() + file_name;
}

utils::Result<void> ExcelService::ParseInfoList2Excel(const std::vector<SysBaseMenu>& menus, const std::string& path) {
    std::vector<std::vector<xlsx::Cell>> rows;
    rows.reserve(menus.size() + 1);
    rows.emplace_back(kHeader.begin(), kHeader.end());
    for (const auto& m : menus)
        rows.push_back({static_cast<double>(m.ID), m.Name, m.Path, m.Hidden, m.ParentId, static_cast<double>(m.Sort),
                        m.Component});
    if (auto err = xlsx::WriteSheet(path, kSheet, rows)) return utils::Failure(*err);
    return {};
}

utils::Result<void> ExcelService::SaveImport(const std::string& temp_path) {
    const std::string target = Dir() + kImportFileName;
    std::error_code ec;
    std::filesystem::rename(temp_path, target, ec);
    if (!ec) return {};
    // Another file system: copy, then drop the temporary file.
    std::error_code copy_ec;
    // The target name is the same for every import, so without overwrite_existing the copy would
    // fail as soon as an earlier import is there.
    std::filesystem::copy_file(temp_path, target, std::filesystem::copy_options::overwrite_existing, copy_ec);
    if (copy_ec) return utils::Failure(copy_ec.message());
    // The import is in place by now, so a temporary file that cannot be removed is not reported.
    std::filesystem::remove(temp_path, copy_ec);
    return {};
}

utils::Result<std::vector<SysBaseMenu>> ExcelService::ParseExcel2InfoList() {
    auto read = xlsx::ReadSheet(Dir() + kImportFileName, kSheet);
    if (!read.sheet) return utils::Failure(read.error);
    const auto& rows = read.sheet->rows;
    if (rows.empty() || rows.front() != kHeader) return utils::Failure("Excel格式错误");
    std::vector<SysBaseMenu> menus;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // A row with more or fewer than seven cells is skipped without an error, so fewer menus
        // than rows may come back. The test also keeps the indexes 0 to 6 below in range.
        if (r.size() != kHeader.size()) continue;
        SysBaseMenu m;
        m.ID = Decimal<std::uint64_t>(r[0]);
        m.Name = r[1];
        m.Path = r[2];
        m.Hidden = Truth(r[3]);
        m.ParentId = r[4];
        m.Sort = Decimal<std::int64_t>(r[5]);
        m.Component = r[6];
        menus.push_back(std::move(m));
    }
    return menus;
}

}  // namespace service::example
