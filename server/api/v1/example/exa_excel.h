#pragma once
// ExcelApi: the spreadsheet handlers (/excel/...): menu rows exported to a workbook, an uploaded workbook kept and
// loaded back into menu rows, and template files of the spreadsheet directory served for download.
#include "api/v1/answers.h"

namespace http {
class Context;
}
namespace service::example {
class ExcelService;
}

namespace v1::example {

class ExcelApi {
public:
    ExcelApi(const runtime::Facilities& env, service::example::ExcelService& excel) : answers_(env), excel_(excel) {}

    void ExportExcel(http::Context& c);       // POST /excel/exportExcel
    void ImportExcel(http::Context& c);       // POST /excel/importExcel
    void LoadExcel(http::Context& c);         // GET /excel/loadExcel
    void DownloadTemplate(http::Context& c);  // GET /excel/downloadTemplate

private:
    Answers answers_;
    service::example::ExcelService& excel_;
};

}  // namespace v1::example
