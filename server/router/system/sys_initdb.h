#pragma once
// The first-run set-up routes (public: they work before any console user exists).
namespace http {
class RouterGroup;
}

namespace router::system {

struct InitRouter {
    void InitInitRouter(http::RouterGroup& public_group);
};

}  // namespace router::system
