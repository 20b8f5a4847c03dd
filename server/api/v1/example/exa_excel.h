#pragma once
// ExcelApi: the spreadsheet handlers (/excel/...): menu rows exported to a workbook, an uploaded workbook kept and
// loaded back into menu rows, and template files of the spreadsheet directory served for download.
namespace http {
class Context;
}

namespace v1::example {

struct ExcelApi {
    static void ExportExcel(http::Context& c);       // POST /excel/exportExcel
    static void ImportExcel(http::Context& c);       // POST /excel/importExcel
    static void LoadExcel(http::Context& c);         // GET /excel/loadExcel
    static void DownloadTemplate(http::Context& c);  // GET /excel/downloadTemplate
};

}  // namespace v1::example
