#pragma once
// AutoCodeService: generates a CRUD module from the templates under resource/autocode_template (relative to the
// working directory): a preview of the rendered files, a zip archive of them, or the files moved into the source
// tree under autocode.root with the module's registration lines inserted and the generation recorded in the
// history. Generations run one at a time: they share the working directory's "autocode_template/" and the
// archive's name.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "model/system/request/sys_auto_code.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace service {
class Lock;
}

namespace service::system {

// The text a moving generation ends with; the handler answers it as success.
inline constexpr std::string_view kAutoCodeMoved = "创建代码成功并移动文件成功";
inline constexpr std::string_view kAutoCodeArchive = "./tovremalkin.zip";

// What a generation produced.
struct Generated {
    bool moved = false;   // the files went into the source tree
    std::string archive;  // otherwise the zip archive to send (and remove)
};

class AutoCodeService {
public:
    AutoCodeService(const runtime::Facilities& env, service::Lock& generation_lock)
        : env_(env), generation_lock_(generation_lock) {}

    // Held by every generation, and by package creation, roll-backs and plug-in installations: they all edit
    // the same source tree and registration files.
    std::unique_lock<service::Lock> Lock();

    // Section name ("server-api", "server-api.h", "web-table" …) -> the rendered file as a fenced block.
    utils::Result<std::map<std::string, std::string>> PreviewTemp(model::system::request::AutoCodeStruct request);

    // Renders the module: into the archive kAutoCodeArchive (which the caller sends and removes), or with
    // autoMoveFile into the source tree with its registration lines. Records the generation when it moved files
    // or created API rows (`api_ids`, created for it before).
    utils::Result<Generated> CreateTemp(model::system::request::AutoCodeStruct request,
                                        const std::vector<std::uint64_t>& api_ids);

    // The six API rows of the module, inserted in one transaction where (path, method) is not yet registered;
    // the new rows' ids.
    utils::Result<std::vector<std::uint64_t>> AutoCreateApi(const model::system::request::AutoCodeStruct& request);

private:
    const runtime::Facilities& env_;
    service::Lock& generation_lock_;
};

}  // namespace service::system
