#pragma once
// The routes of the console's system page.
namespace http { class RouterGroup; }

namespace router::system {

struct SysRouter {
    void InitSystemRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
