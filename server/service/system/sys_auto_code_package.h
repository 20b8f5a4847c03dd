#pragma once
// AutoCodePackageService: the module groups generated code is placed into. Creating one writes the group's three
// enter headers under autocode.root and hooks them into the top-level enter headers and the engine's builder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/sys_auto_code.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}
namespace service {
class Lock;
}

namespace service::system {

// Why `name` cannot name a package (it becomes a folder and a namespace); empty when it can.
std::string PackageNameProblem(std::string_view name);

class AutoCodePackageService {
public:
    AutoCodePackageService(const runtime::Facilities& env, service::Lock& generation_lock)
        : env_(env), generation_lock_(generation_lock) {}

    // Refuses reserved names, names that are no identifier and names already recorded; writes the package's files,
    // then records it.
    utils::Result<void> CreateAutoCode(model::system::SysAutoCode& package);
    // Every package row.
    utils::Result<std::vector<model::system::SysAutoCode>> GetPackages();
    // Soft-deletes the row; the package's files stay.
    utils::Result<void> DelPackage(std::uint64_t id);
    // The three enter headers of `package` and its registration in the top-level files.
    utils::Result<void> CreatePackageTemp(const std::string& package);

private:
    const runtime::Facilities& env_;
    service::Lock& generation_lock_;  // shared with code generation
};

}  // namespace service::system
