#pragma once
// The first-run set-up routes (public: they work before any console user exists).
namespace http {
class RouterGroup;
}
namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct InitRouter {
    void InitInitRouter(http::RouterGroup& public_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
