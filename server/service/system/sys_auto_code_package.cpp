/*
 * Creates packages for generated code and keeps their rows. CreateAutoCode checks the name and
 * looks for a duplicate, then has CreatePackageTemp write the files under the generation lock, and
 * inserts the row only once that succeeded. CreatePackageTemp gives each group kind a folder with
 * its own enter header, adds the new groups to the top-level groups, and binds a router variable
 * in the route setup. It stops at the first failure and leaves in place what was written before.
 */
#include "service/system/sys_auto_code_package.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "platform/cppsrc/edit.h"
#include "platform/log/logger.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/auto_code_plan.h"
#include "service/system/sys_auto_code.h"
#include "utils/file_operations.h"

namespace service::system {

namespace {

namespace fs = std::filesystem;
namespace ac = autocode;
using model::system::SysAutoCode;

utils::Error Fail(std::string message) { return utils::Failure(std::move(message)); }

// Accepts ASCII letters, digits and "_", with no digit in front: "shop_2" passes, "2shop" and
// "my-shop" do not. Since "/" and "." are refused as well, a name that passes is a single folder
// name.
bool IsIdentifier(std::string_view s) {
    if (s.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(s[0])) return false;
    for (char c : s) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// One group kind of a package: its folder under the server folder, the group type, and the member the
// top-level group gets.
struct GroupKind {
    std::string_view key;     // "service", "router", "api/v1"
    std::string_view type;    // the package's group struct
    std::string_view suffix;  // appended to the title-cased package name for the member
};
// For a package "shop" whose title is "Shop", the members become ShopServiceGroup, Shop and
// ShopApiGroup. The router's suffix is empty because the statement put into router.cpp refers to
// the member by the bare title.
constexpr GroupKind kKinds[] = {
    {"service", "ServiceGroup", "ServiceGroup"},
    {"router", "RouterGroup", ""},
    {"api/v1", "ApiGroup", "ApiGroup"},
};

// The enter header of a new package: its group struct holds only the markers the generator inserts between.
std::string EnterHeader(std::string_view ns, std::string_view package, std::string_view type) {
    std::string out = "#pragma once\n\nnamespace ";
    out.append(ns).append("::").append(package).append(" {\n\nstruct ").append(type).append(" {\n");
    out.append("    // ").append(cppsrc::kBeginMarker).append("\n");
    out.append("    // ").append(cppsrc::kEndMarker).append("\n");
    out.append("};\n\n}  // namespace ").append(ns).append("::").append(package).append("\n");
    return out;
}

// "api/v1" cannot be a namespace name, so that kind uses "v1"; the other keys serve as both folder
// and namespace.
std::string_view Namespace(std::string_view key) { return key == "api/v1" ? "v1" : key; }

}  // namespace

// An empty result means the name is usable. Keywords pass the identifier test and so need the
// second check.
std::string PackageNameProblem(std::string_view name) {
    if (!IsIdentifier(name)) return "包名必须是合法的标识符: " + std::string(name);
    if (ac::IsReservedWord(name)) return "包名不能是关键字: " + std::string(name);
    return {};
}

// The caller must hold the generation lock and have checked `p`, which goes unescaped into paths
// and C++ source. The package's own headers are all written before any top-level header includes
// them.
utils::Result<void> AutoCodePackageService::CreatePackageTemp(const std::string& p) {
    const auto c = env_.Config()->autocode;
    for (const GroupKind& kind : kKinds) {
        const std::string dir = ac::JoinPath({c.root, c.server, kind.key, p});
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return Fail("mkdir " + dir + ": " + ec.message());
        if (auto w = utils::WriteTextFile(ac::JoinPath({dir, "enter.h"}),
                                          EnterHeader(Namespace(kind.key), p, kind.type), 0666);
            !w) {
            return w;
        }
    }
    const std::string title = ac::TitleCase(p);
    for (const GroupKind& kind : kKinds) {
        const std::string file = ac::JoinPath({c.root, c.server, kind.key, "enter.h"});
        std::optional<std::string> text = utils::ReadTextFile(file);
        if (!text) return Fail("open " + file + ": " + std::strerror(errno));
        std::string edited = cppsrc::AddInclude(*text, std::string(kind.key) + "/" + p + "/enter.h");
        // For package "shop" the service line reads "shop::ServiceGroup ShopServiceGroup;" and the
        // router line "shop::RouterGroup Shop;".
        const std::string member = p + "::" + std::string(kind.type) + " " + title + std::string(kind.suffix) + ";";
        std::string error;
        std::optional<std::string> appended = cppsrc::AppendGroupMember(edited, member, &error);
        if (!appended) return Fail(file + ": " + error);
        // The comparison is with the text as read, before the include was added, so a change to
        // either the include or the member leads to a write, and an unchanged file is not touched.
        if (*appended != *text) {
            if (auto w = utils::WriteTextFile(file, *appended, 0666); !w) return w;
        }
    }
    // Modules generated into the package register their routes on this variable.
    const std::string routers = ac::JoinPath({c.root, c.server, c.server_initialize, "router.cpp"});
    std::optional<std::string> text = utils::ReadTextFile(routers);
    if (!text) return Fail("open " + routers + ": " + std::strerror(errno));
    std::string error;
    // For "shop" this is "auto& shopRouter = router::RouterGroupApp().Shop;". It compiles only
    // because the loop above gave the top-level router group that member.
    std::optional<std::string> edited = cppsrc::InsertSecondStatement(
        *text, "Routers", p + "Router", "auto& " + p + "Router = router::RouterGroupApp()." + title + ";", &error);
    if (!edited) return Fail(routers + ": " + error);
    if (*edited != *text) return utils::WriteTextFile(routers, *edited, 0600);
    return {};
}

utils::Result<void> AutoCodePackageService::CreateAutoCode(SysAutoCode& package) {
    const std::string& p = package.PackageName;
    // Comes before the identifier check, so an empty name gets this message too.
    if (p.empty() || p == "autocode" || p == "system" || p == "example") {
        return utils::Refusal(utils::ErrorKind::kInvalid, "不能使用已保留的package name");
    }
    // The name becomes a folder under the tree and a namespace.
    if (std::string problem = PackageNameProblem(p); !problem.empty()) {
        return utils::Refusal(utils::ErrorKind::kInvalid, problem);
    }
    auto db = env_.RequirePrimaryDB();
    auto exists = Capture([&] { return db->Model<SysAutoCode>().Where("package_name = ?", p).Count() > 0; });
    // `exists` holds a result around a bool: this line handles a failed query, the next one the
    // answer.
    if (!exists) return exists.error();
    if (*exists) return utils::Refusal(utils::ErrorKind::kInvalid, "存在相同PackageName");
    {
        // The inner block releases the lock before the row is inserted; only the file edits need
        // it.
        std::unique_lock<service::Lock> lock(generation_lock_);
        if (auto written = CreatePackageTemp(p); !written) return written;
    }
    return Capture([&] { db->Model<SysAutoCode>().Create(package); });
}

utils::Result<std::vector<SysAutoCode>> AutoCodePackageService::GetPackages() {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { return db->Model<SysAutoCode>().Find(); });
}

// Deletes the package's row alone. Its folders, group members and router variable stay in the
// source tree.
utils::Result<void> AutoCodePackageService::DelPackage(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<SysAutoCode>().Where("id = ?", id).Delete(); });
}

}  // namespace service::system
