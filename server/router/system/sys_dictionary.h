#pragma once
// The routes of dictionaries, their details and the audit trail.
namespace http { class RouterGroup; }

namespace router::system {

struct DictionaryRouter {
    void InitSysDictionaryRouter(http::RouterGroup& private_group);
};

struct DictionaryDetailRouter {
    void InitSysDictionaryDetailRouter(http::RouterGroup& private_group);
};

struct OperationRecordRouter {
    void InitSysOperationRecordRouter(http::RouterGroup& private_group);
};

}  // namespace router::system
