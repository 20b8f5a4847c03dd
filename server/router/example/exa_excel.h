#pragma once
// Routes of the spreadsheet feature on the private group: /excel/...
namespace http {
class RouterGroup;
}

namespace router::example {

struct ExcelRouter {
    void InitExcelRouter(http::RouterGroup& private_group);
};

}  // namespace router::example
