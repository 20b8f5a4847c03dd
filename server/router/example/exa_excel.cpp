#include "router/example/exa_excel.h"

#include "api/v1/example/exa_excel.h"
#include "platform/http/engine.h"

namespace router::example {

void ExcelRouter::InitExcelRouter(http::RouterGroup& private_group) {
    http::RouterGroup excel = private_group.Group("/excel");
    using v1::example::ExcelApi;
    excel.POST("/importExcel", ExcelApi::ImportExcel);
    excel.GET("/loadExcel", ExcelApi::LoadExcel);
    excel.POST("/exportExcel", ExcelApi::ExportExcel);
    excel.GET("/downloadTemplate", ExcelApi::DownloadTemplate);
}

}  // namespace router::example
