#pragma once
// Routes of the spreadsheet feature on the private group: /excel/...
namespace http {
class RouterGroup;
}
namespace v1::example {
struct ApiGroup;
}

namespace router::example {

struct ExcelRouter {
    void InitExcelRouter(http::RouterGroup& private_group, v1::example::ApiGroup& apis);
};

}  // namespace router::example
