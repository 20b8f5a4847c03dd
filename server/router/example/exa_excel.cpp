/*
 * Mounts the spreadsheet import, load, export and template download under /excel, on one group to
 * which no audit step is added here.
 */
#include "router/example/exa_excel.h"

#include "api/v1/example/enter.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::example {

void ExcelRouter::InitExcelRouter(http::RouterGroup& private_group, v1::example::ApiGroup& apis) {
    http::RouterGroup excel = private_group.Group("/excel");
    // The routes keep a reference to this object and make no copy, so apis must outlive the
    // router.
    auto& api = apis.excel_api;
    using v1::example::ExcelApi;
    excel.POST("/importExcel", Handle(api, &ExcelApi::ImportExcel));
    excel.GET("/loadExcel", Handle(api, &ExcelApi::LoadExcel));
    excel.POST("/exportExcel", Handle(api, &ExcelApi::ExportExcel));
    excel.GET("/downloadTemplate", Handle(api, &ExcelApi::DownloadTemplate));
}

}  // namespace router::example
