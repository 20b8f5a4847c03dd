#include "api/v1/system/sys_auto_code_package.h"

#include <nlohmann/json.hpp>

#include "global/global.h"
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

using common::response::FailWithMessage;
using model::system::SysAutoCode;
using service::system::AutoCodePackageService;

std::string ErrorText(const utils::Error& e) { return e.text.empty() ? e.message : e.text; }

}  // namespace

void AutoCodePackageApi::CreatePackage(http::Context& c) {
    SysAutoCode package;
    (void)common::request::BindRecord(c, package);  // goes on with what was bound
    if (auto ok = utils::Verify(package, utils::AutoPackageRules); !ok) return FailWithMessage(ok.error().message, c);
    // The name becomes a folder of the source tree and a namespace.
    if (std::string problem = service::system::PackageNameProblem(package.PackageName); !problem.empty()) {
        return FailWithMessage(problem, c);
    }
    if (auto created = AutoCodePackageService().CreateAutoCode(package); !created) {
        global::Log().Error("创建失败!", {{"error", ErrorText(created.error())}});
        return FailWithMessage("创建失败", c);
    }
    common::response::OkWithMessage("创建成功", c);
}

void AutoCodePackageApi::GetPackage(http::Context& c) {
    auto packages = AutoCodePackageService().GetPackages();
    if (!packages) {
        global::Log().Error("获取失败!", {{"error", ErrorText(packages.error())}});
        return FailWithMessage("获取失败", c);
    }
    common::response::OkWithDetailed(nlohmann::ordered_json{{"pkgs", binding::ToJson(*packages)}}, "获取成功", c);
}

void AutoCodePackageApi::DelPackage(http::Context& c) {
    SysAutoCode package;
    (void)common::request::BindRecord(c, package);  // goes on with what was bound
    if (auto deleted = AutoCodePackageService().DelPackage(package.ID); !deleted) {
        global::Log().Error("删除失败!", {{"error", ErrorText(deleted.error())}});
        return FailWithMessage("删除失败", c);
    }
    common::response::OkWithMessage("删除成功", c);
}

}  // namespace v1::system
