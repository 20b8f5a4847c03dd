#pragma once
// The routes of the console's system page.
namespace http { class RouterGroup; }

namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct SysRouter {
    void InitSystemRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
