#pragma once
// The routes of dictionaries, their details and the audit trail.
namespace http { class RouterGroup; }

namespace v1::system {
struct ApiGroup;
}

namespace router::system {

struct DictionaryRouter {
    void InitSysDictionaryRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

struct DictionaryDetailRouter {
    void InitSysDictionaryDetailRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

struct OperationRecordRouter {
    void InitSysOperationRecordRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis);
};

}  // namespace router::system
