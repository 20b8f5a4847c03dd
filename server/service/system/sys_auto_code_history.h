#pragma once
// AutoCodeHistoryService: the recorded generations and their roll-back. A roll-back removes the generation's API
// rows, optionally drops its table, moves its files into autocode.root's dated waste folder "rm_file/" and removes
// the registration lines it inserted. Roll-backs run one at a time with generations.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/common/request/common.h"
#include "model/system/sys_auto_code_history.h"
#include "service/page.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace service {
class Lock;
}

namespace service::system {

class ApiService;

// The waste place of the generated file `file`: root/rm_file/<date>/<grandparent>/<parent>/<name>; while `exists`
// says it is taken, "_" and `suffix()` are appended.
std::string WastePlace(const std::string& root, const std::string& file, const std::string& date,
                       const std::function<bool(const std::string&)>& exists,
                       const std::function<long()>& suffix = nullptr);

// A recorded line with its ";", "@" and "%" unescaped.
std::string MetaUnescape(std::string_view text);

class AutoCodeHistoryService {
public:
    AutoCodeHistoryService(const runtime::Facilities& env, service::Lock& generation_lock, ApiService& apis)
        : env_(env), generation_lock_(generation_lock), apis_(apis) {}

    // Rolls back the generation `id`; fails only when the row is missing, its API id list is malformed or the
    // flag cannot be saved. Every other step logs its failure and goes on.
    utils::Result<void> RollBack(std::uint64_t id, bool delete_table);
    // The generation request recorded with `id`.
    utils::Result<std::string> GetMeta(std::uint64_t id);
    utils::Result<void> DeleteHistory(std::uint64_t id);
    // Newest change first; the rows without the request and the roll-back lists.
    utils::Result<service::Page<model::system::SysAutoCodeHistory>> GetSysHistory(const common::request::PageInfo& page);

private:
    const runtime::Facilities& env_;
    service::Lock& generation_lock_;
    ApiService& apis_;
};

}  // namespace service::system
