/*
 * Seeds the table of API routes from one fixed list in the code. Rows holds the list, Resolve
 * turns its message keys into text of the chosen language, and InitializeData writes the result in
 * a single Create call and leaves the records in the context. SeedApiRoutes hands out the same
 * list as method and path pairs, without a context or a database. The table must exist before
 * InitializeData runs, and DataInserted judges the whole list by its last row, so the list and
 * that look-up have to be changed together.
 */
#include "source/system/api.h"

#include <vector>

#include "model/system/sys_api.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::system {

namespace {

using model::system::SysApi;

// A text stored as written, or a message key stored in the language of the initialisation.
struct Text {
    // Points at a string literal, which lives as long as the program, so rows can be copied freely
    // without owning the text.
    const char* text;
    // True sends the text through InitText; false stores it unchanged.
    bool key;
};
// Marks a message key. K("system.api.role") is looked up when the data is written, so the stored
// group depends on the language of that run.
constexpr Text K(const char* key) { return {key, true}; }
// Marks a literal. L("casbin") is stored as "casbin" in every language.
constexpr Text L(const char* literal) { return {literal, false}; }

// One route of the list. Only the group and the description can be message keys; method and path
// are plain strings because they are stored and compared exactly as written. A path alone does not
// identify a row: "/customer/customer" appears four times, with PUT, POST, DELETE and GET.
struct ApiRow {
    Text group;
    const char* method;
    const char* path;
    Text description;
};

// In insertion order: on a fresh table the rows get the ids 1, 2, 3, ... in this order.
const std::vector<ApiRow>& Rows() {
    // Built on the first call and shared by all later ones; the language initialises it safely
    // even when threads arrive together. It holds unresolved keys, so it does not depend on the
    // language of whichever caller came first.
    static const std::vector<ApiRow> rows = {
        {L("base"), "POST", "/base/login", K("system.api.userLoginRequired")},
        {L("jwt"), "POST", "/jwt/jsonInBlacklist", K("system.api.jwtAddedToBlackList")},

        {K("system.api.systemUser"), "DELETE", "/user/deleteUser", K("system.api.deleteUsers")},
        {K("system.api.systemUser"), "POST", "/user/admin_register", K("system.api.userRegistration")},
        {K("system.api.systemUser"), "POST", "/user/getUserList", K("system.api.getUsersList")},
        {K("system.api.systemUser"), "PUT", "/user/setUserInfo", K("system.api.setUserInfo")},
        {K("system.api.systemUser"), "PUT", "/user/setSelfInfo", K("system.api.setSelfInfo")},
        {K("system.api.systemUser"), "GET", "/user/getUserInfo", K("system.api.getSelfInfo")},
        {K("system.api.systemUser"), "POST", "/user/setUserAuthorities", K("system.api.setPermissionGroup")},
        {K("system.api.systemUser"), "POST", "/user/changePassword", K("system.api.changePassword")},
        {K("system.api.systemUser"), "POST", "/user/setUserAuthority", K("system.api.modifyUserRole")},
        {K("system.api.systemUser"), "POST", "/user/resetPassword", K("system.api.resetUserPassword")},

        {L("api"), "POST", "/api/createApi", K("system.api.createAPI")},
        {L("api"), "POST", "/api/deleteApi", K("system.api.deleteAPI")},
        {L("api"), "POST", "/api/updateApi", K("system.api.updateAPI")},
        {L("api"), "POST", "/api/getApiList", K("system.api.getAPIList")},
        {L("api"), "POST", "/api/getAllApis", K("system.api.getAllAPI")},
        {L("api"), "POST", "/api/getApiById", K("system.api.getAPIByID")},
        {L("api"), "DELETE", "/api/deleteApisByIds", K("system.api.deleteAPIByID")},

        {K("system.api.role"), "POST", "/authority/copyAuthority", K("system.api.copyRole")},
        {K("system.api.role"), "POST", "/authority/createAuthority", K("system.api.createRole")},
        {K("system.api.role"), "POST", "/authority/deleteAuthority", K("system.api.deleteRole")},
        {K("system.api.role"), "PUT", "/authority/updateAuthority", K("system.api.updateRole")},
        {K("system.api.role"), "POST", "/authority/getAuthorityList", K("system.api.getRoleList")},
        {K("system.api.role"), "POST", "/authority/setDataAuthority", K("system.api.setRolePermissions")},

        {L("casbin"), "POST", "/casbin/updateCasbin", K("system.api.changeRoleAPIPermission")},
        {L("casbin"), "POST", "/casbin/getPolicyPathByAuthorityId", K("system.api.getPermissionList")},

        {K("system.api.menu"), "POST", "/menu/addBaseMenu", K("system.api.addMenu")},
        {K("system.api.menu"), "POST", "/menu/getMenu", K("system.api.getMenuTree")},
        {K("system.api.menu"), "POST", "/menu/deleteBaseMenu", K("system.api.deleteMenu")},
        {K("system.api.menu"), "POST", "/menu/updateBaseMenu", K("system.api.updateMenu")},
        {K("system.api.menu"), "POST", "/menu/getBaseMenuById", K("system.api.getMenuByID")},
        {K("system.api.menu"), "POST", "/menu/getMenuList", K("system.api.getMenuList")},
        {K("system.api.menu"), "POST", "/menu/getBaseMenuTree", K("system.api.getDynamicRoute")},
        {K("system.api.menu"), "POST", "/menu/getMenuAuthority", K("system.api.getMenuRole")},
        {K("system.api.menu"), "POST", "/menu/addMenuAuthority", K("system.api.addMenuRole")},

        {K("system.api.partialUpload"), "POST", "/fileUploadAndDownload/findFile", L("寻找目标文件（秒传）")},
        {K("system.api.partialUpload"), "POST", "/fileUploadAndDownload/breakpointContinue", L("断点续传")},
        {K("system.api.partialUpload"), "POST", "/fileUploadAndDownload/breakpointContinueFinish", L("断点续传完成")},
        {K("system.api.partialUpload"), "POST", "/fileUploadAndDownload/removeChunk", L("上传完成移除文件")},

        {K("system.api.fileUploadDownload"), "POST", "/fileUploadAndDownload/upload", L("文件上传示例")},
        {K("system.api.fileUploadDownload"), "POST", "/fileUploadAndDownload/deleteFile", L("删除文件")},
        {K("system.api.fileUploadDownload"), "POST", "/fileUploadAndDownload/editFileName", L("文件名或者备注编辑")},
        {K("system.api.fileUploadDownload"), "POST", "/fileUploadAndDownload/getFileList", L("获取上传文件列表")},

        {K("system.api.systemService"), "POST", "/system/getServerInfo", L("获取服务器信息")},
        {K("system.api.systemService"), "POST", "/system/getSystemConfig", L("获取配置文件内容")},
        {K("system.api.systemService"), "POST", "/system/setSystemConfig", L("设置配置文件内容")},

        {K("system.api.customer"), "PUT", "/customer/customer", L("更新客户")},
        {K("system.api.customer"), "POST", "/customer/customer", L("创建客户")},
        {K("system.api.customer"), "DELETE", "/customer/customer", L("删除客户")},
        {K("system.api.customer"), "GET", "/customer/customer", L("获取单一客户")},
        {K("system.api.customer"), "GET", "/customer/customerList", L("获取客户列表")},

        {K("system.api.codeGen"), "GET", "/autoCode/getDB", L("获取所有数据库")},
        {K("system.api.codeGen"), "GET", "/autoCode/getTables", L("获取数据库表")},
        {K("system.api.codeGen"), "POST", "/autoCode/createTemp", L("自动化代码")},
        {K("system.api.codeGen"), "POST", "/autoCode/preview", L("预览自动化代码")},
        {K("system.api.codeGen"), "GET", "/autoCode/getColumn", L("获取所选table的所有字段")},
        {K("system.api.codeGen"), "POST", "/autoCode/createPlug", L("自从创建插件包")},
        {K("system.api.codeGen"), "POST", "/autoCode/installPlugin", L("安装插件")},

        {L("包（pkg）生成器"), "POST", "/autoCode/createPackage", L("生成包(package)")},
        {L("包（pkg）生成器"), "POST", "/autoCode/getPackage", L("获取所有包(package)")},
        {L("包（pkg）生成器"), "POST", "/autoCode/delPackage", L("删除包(package)")},

        {K("system.api.codeGenHistory"), "POST", "/autoCode/getMeta", L("获取meta信息")},
        {K("system.api.codeGenHistory"), "POST", "/autoCode/rollback", L("回滚自动生成代码")},
        {K("system.api.codeGenHistory"), "POST", "/autoCode/getSysHistory", L("查询回滚记录")},
        {K("system.api.codeGenHistory"), "POST", "/autoCode/delSysHistory", L("删除回滚记录")},

        {K("system.api.dictDetails"), "PUT", "/sysDictionaryDetail/updateSysDictionaryDetail", L("更新字典内容")},
        {K("system.api.dictDetails"), "POST", "/sysDictionaryDetail/createSysDictionaryDetail", L("新增字典内容")},
        {K("system.api.dictDetails"), "DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail", L("删除字典内容")},
        {K("system.api.dictDetails"), "GET", "/sysDictionaryDetail/findSysDictionaryDetail", L("根据ID获取字典内容")},
        {K("system.api.dictDetails"), "GET", "/sysDictionaryDetail/getSysDictionaryDetailList", L("获取字典内容列表")},

        {K("system.api.dictionary"), "POST", "/sysDictionary/createSysDictionary", L("新增字典")},
        {K("system.api.dictionary"), "DELETE", "/sysDictionary/deleteSysDictionary", L("删除字典")},
        {K("system.api.dictionary"), "PUT", "/sysDictionary/updateSysDictionary", L("更新字典")},
        {K("system.api.dictionary"), "GET", "/sysDictionary/findSysDictionary", L("根据ID获取字典")},
        {K("system.api.dictionary"), "GET", "/sysDictionary/getSysDictionaryList", L("获取字典列表")},

        {K("system.api.optRecord"), "POST", "/sysOperationRecord/createSysOperationRecord", L("新增操作记录")},
        {K("system.api.optRecord"), "GET", "/sysOperationRecord/findSysOperationRecord", L("根据ID获取操作记录")},
        {K("system.api.optRecord"), "GET", "/sysOperationRecord/getSysOperationRecordList", L("获取操作记录列表")},
        {K("system.api.optRecord"), "DELETE", "/sysOperationRecord/deleteSysOperationRecord", L("删除操作记录")},
        {K("system.api.optRecord"), "DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds",
         L("批量删除操作历史")},

        {K("system.api.resumeUpload"), "POST", "/simpleUploader/upload", L("插件版分片上传")},
        {K("system.api.resumeUpload"), "GET", "/simpleUploader/checkFileMd5", L("文件完整度验证")},
        {K("system.api.resumeUpload"), "GET", "/simpleUploader/mergeFileMd5", L("上传完成合并文件")},

        {L("email"), "POST", "/email/emailTest", L("发送测试邮件")},
        {L("email"), "POST", "/email/emailSend", L("发送邮件示例")},

        {L("excel"), "POST", "/excel/importExcel", L("导入excel")},
        {L("excel"), "GET", "/excel/loadExcel", L("下载excel")},
        {L("excel"), "POST", "/excel/exportExcel", L("导出excel")},
        {L("excel"), "GET", "/excel/downloadTemplate", L("下载excel模板")},

        {L("按钮权限"), "POST", "/authorityBtn/setAuthorityBtn", L("设置按钮权限")},
        {L("按钮权限"), "POST", "/authorityBtn/getAuthorityBtn", L("获取已有按钮权限")},
        {L("按钮权限"), "POST", "/authorityBtn/canRemoveAuthorityBtn", L("删除按钮")},
    };
    // A reference to the static list, valid until the program ends; callers read it and build
    // their own records.
    return rows;
}

// Needs the context only for message keys, since the language is taken from there. A literal comes
// back as a fresh copy.
std::string Resolve(const InitContext& ctx, const Text& t) {
    return t.key ? service::system::InitText(ctx, t.text) : std::string(t.text);
}

}  // namespace

// The method comes first in each pair, so the first element is "POST" with "/base/login". The
// order is that of the list, and the strings are copies the caller may keep or change.
std::vector<std::pair<std::string, std::string>> SeedApiRoutes() {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(Rows().size());
    for (const ApiRow& r : Rows()) out.emplace_back(r.method, r.path);
    return out;
}

// Throws when the context has no handle, so a missing database stops the run here and not at the
// first insert. The context is passed on unchanged.
InitContext InitApi::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<SysApi>(*db);
    return ctx;
}

// Asks without throwing: a context with no handle answers false, the same as a missing table.
bool InitApi::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<SysApi>(*db);
}

// Builds all records in memory first and touches the table only with the Create call, so a failure
// while resolving a text leaves the table as it was.
InitContext InitApi::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    std::vector<SysApi> entities;
    entities.reserve(Rows().size());
    for (const ApiRow& r : Rows()) {
        // A new record for each row, so nothing carries over from the one before. Only four fields
        // are set here; the others, the ID among them, keep their defaults.
        SysApi api;
        // The group is resolved row by row, so rows that share a key, such as the ten of
        // "system.api.systemUser", get the same group text and stay together.
        api.ApiGroup = Resolve(ctx, r.group);
        api.Method = r.method;
        api.Path = r.path;
        api.Description = Resolve(ctx, r.description);
        entities.push_back(std::move(api));
    }
    try {
        // The whole list goes in with one call, in list order; the ids described above Rows rest
        // on this order.
        db->Model<SysApi>().Create(entities);
    } catch (const std::exception& e) {
        // The thrown text has the initializer's name, a space, the message in the chosen language,
        // then a colon and the database's own words. The throw also skips the context entry below.
        throw Wrap(InitializerName() + " " + service::system::InitText(ctx, "general.tabelDataInitFail"), e);
    }
    // Later initializers read this entry by name. ContextValue compares types exactly, so it must
    // be asked for a std::vector<SysApi>; any other type looks the same as a missing entry. The
    // move leaves entities unusable, which is why it comes after the insert.
    ctx[InitializerName()] = std::move(entities);
    return ctx;
}

// Tells whether the seed is already there. Without a handle or without the row the answer is
// false; any other database failure answers true, so a failed look-up is reported like a filled
// table.
bool InitApi::DataInserted(const InitContext& ctx) {
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        // This is the last row of the list. A table holding it counts as seeded even if other rows
        // have since been deleted or the list has grown. Method and path are both compared, since
        // a path can occur under several methods.
        db.Model<SysApi>().Where("path = ? AND method = ?", "/authorityBtn/canRemoveAuthorityBtn", "POST").First();
        // Reached only when First found the row; a missing one leaves through an exception that
        // MarkerPresent catches.
        return true;
    });
}

}  // namespace source::system
