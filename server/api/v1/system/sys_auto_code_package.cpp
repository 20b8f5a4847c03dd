/*
 * Creates, lists and deletes packages through packages_. When the service fails, the details go to
 * the log and the client gets a fixed text, so the log is the place to look for a cause.
 * CreatePackage has two checks before its service call, and their own wording does reach the
 * client.
 */
#include "api/v1/system/sys_auto_code_package.h"

#include <nlohmann/json.hpp>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/request/bind_record.h"
#include "model/common/response/response.h"
#include "model/system/sys_auto_code.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/log/logger.h"
#include "service/system/sys_auto_code_package.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::SysAutoCode;
using service::system::AutoCodePackageService;

// The log gets text if there is one, otherwise message.
std::string ErrorText(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

}  // namespace

void AutoCodePackageApi::CreatePackage(http::Context& c) {
    SysAutoCode package;
    (void)common::request::BindRecord(c, package);  // goes on with what was bound
    // As the binding result is dropped, this check is what stops a request whose required fields
    // were not bound. It runs before the name check, so its refusal is the one sent when both
    // would fail.
    if (auto ok = utils::Verify(package, utils::AutoPackageRules); !ok) return answers_.Refusal(c, ok.error().message);
    // The name becomes a folder of the source tree and a namespace.
    if (std::string problem = service::system::PackageNameProblem(package.PackageName); !problem.empty()) {
        return answers_.Refusal(c, problem);
    }
    if (auto created = packages_.CreateAutoCode(package); !created) {
        env_.Log().Error("创建失败!", {{"error", ErrorText(created.error())}});
        return answers_.Refusal(c, "创建失败");
    }
    answers_.Ok(c, "创建成功");
}

void AutoCodePackageApi::GetPackage(http::Context& c) {
    auto packages = packages_.GetPackages();
    if (!packages) {
        env_.Log().Error("获取失败!", {{"error", ErrorText(packages.error())}});
        return answers_.Refusal(c, "获取失败");
    }
    // The full list is sent without paging, wrapped in an object under "pkgs".
    answers_.Data(c, nlohmann::ordered_json{{"pkgs", binding::ToJson(*packages)}}, "获取成功");
}

void AutoCodePackageApi::DelPackage(http::Context& c) {
    SysAutoCode package;
    (void)common::request::BindRecord(c, package);  // goes on with what was bound
    // Only the ID of the bound record is used; other fields sent along have no effect.
    if (auto deleted = packages_.DelPackage(package.ID); !deleted) {
        env_.Log().Error("删除失败!", {{"error", ErrorText(deleted.error())}});
        return answers_.Refusal(c, "删除失败");
    }
    answers_.Ok(c, "删除成功");
}

}  // namespace v1::system
