/*
 * Builds policy rules, each a subject, a path pattern and a method, and derives from them requests
 * that fall on both sides of a match. Two fixed tables of (method, path) pairs supply the rule
 * builders, which turn each pair round into rule order. A finished rule list goes to RequestsFor,
 * which asks PathsNear for variants of every rule's path and combines them with subjects and
 * methods. One random generator, seeded by the caller, runs through that whole walk, so the
 * requests depend on the seed, on the order of the rules and on the number of draws made for each
 * path.
 */
#pragma once
// Rule sets and requests shaped like the console's: the policy tests compare decisions on them with the reference
// engine, and the policy benchmark times them. Deterministic (fixed seeds).
#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/policy/adapter.h"

namespace policytest {

// Holds plain pointers, which stay valid because the table is filled from string literals. The
// order is method then path, the reverse of a rule.
struct Route {
    const char* method;
    const char* path;
};

// The console's private routes (method, path).
inline const std::vector<Route>& ConsoleRoutes() {
    // Built once, on first use, and shared by reference. SeedRules and LargeRules pick entries by
    // index, so inserting or moving a route changes which rules the smaller roles get, and adding
    // or removing one changes the rule count that the tests pin.
    static const std::vector<Route> routes = {
        {"POST", "/jwt/jsonInBlacklist"},
        {"POST", "/api/createApi"},
        {"POST", "/api/deleteApi"},
        {"POST", "/api/getApiById"},
        {"POST", "/api/updateApi"},
        {"DELETE", "/api/deleteApisByIds"},
        {"POST", "/api/getAllApis"},
        {"POST", "/api/getApiList"},
        {"POST", "/casbin/updateCasbin"},
        {"POST", "/casbin/getPolicyPathByAuthorityId"},
        {"POST", "/user/admin_register"},
        {"POST", "/user/changePassword"},
        {"POST", "/user/setUserAuthority"},
        {"DELETE", "/user/deleteUser"},
        {"PUT", "/user/setUserInfo"},
        {"PUT", "/user/setSelfInfo"},
        {"POST", "/user/setUserAuthorities"},
        {"POST", "/user/resetPassword"},
        {"POST", "/user/getUserList"},
        {"GET", "/user/getUserInfo"},
        {"POST", "/authority/createAuthority"},
        {"POST", "/authority/deleteAuthority"},
        {"PUT", "/authority/updateAuthority"},
        {"POST", "/authority/copyAuthority"},
        {"POST", "/authority/setDataAuthority"},
        {"POST", "/authority/getAuthorityList"},
        {"POST", "/authorityBtn/getAuthorityBtn"},
        {"POST", "/authorityBtn/setAuthorityBtn"},
        {"POST", "/authorityBtn/canRemoveAuthorityBtn"},
        {"POST", "/menu/addBaseMenu"},
        {"POST", "/menu/addMenuAuthority"},
        {"POST", "/menu/deleteBaseMenu"},
        {"POST", "/menu/updateBaseMenu"},
        {"POST", "/menu/getMenu"},
        {"POST", "/menu/getMenuList"},
        {"POST", "/menu/getBaseMenuTree"},
        {"POST", "/menu/getMenuAuthority"},
        {"POST", "/menu/getBaseMenuById"},
        {"POST", "/system/getSystemConfig"},
        {"POST", "/system/setSystemConfig"},
        {"POST", "/system/getServerInfo"},
        {"POST", "/system/reloadSystem"},
        {"POST", "/sysDictionary/createSysDictionary"},
        {"DELETE", "/sysDictionary/deleteSysDictionary"},
        {"PUT", "/sysDictionary/updateSysDictionary"},
        {"GET", "/sysDictionary/findSysDictionary"},
        {"GET", "/sysDictionary/getSysDictionaryList"},
        {"POST", "/sysDictionaryDetail/createSysDictionaryDetail"},
        {"DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail"},
        {"PUT", "/sysDictionaryDetail/updateSysDictionaryDetail"},
        {"GET", "/sysDictionaryDetail/findSysDictionaryDetail"},
        {"GET", "/sysDictionaryDetail/getSysDictionaryDetailList"},
        {"POST", "/sysOperationRecord/createSysOperationRecord"},
        {"DELETE", "/sysOperationRecord/deleteSysOperationRecord"},
        {"DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds"},
        {"GET", "/sysOperationRecord/findSysOperationRecord"},
        {"GET", "/sysOperationRecord/getSysOperationRecordList"},
        {"GET", "/autoCode/getDB"},
        {"GET", "/autoCode/getTables"},
        {"GET", "/autoCode/getColumn"},
        {"POST", "/autoCode/preview"},
        {"POST", "/autoCode/createTemp"},
        {"POST", "/autoCode/createPackage"},
        {"POST", "/autoCode/getPackage"},
        {"POST", "/autoCode/delPackage"},
        {"POST", "/autoCode/createPlug"},
        {"POST", "/autoCode/installPlugin"},
        {"POST", "/autoCode/getMeta"},
        {"POST", "/autoCode/rollback"},
        {"POST", "/autoCode/delSysHistory"},
        {"POST", "/autoCode/getSysHistory"},
        {"POST", "/excel/importExcel"},
        {"GET", "/excel/loadExcel"},
        {"POST", "/excel/exportExcel"},
        {"GET", "/excel/downloadTemplate"},
        {"POST", "/customer/customer"},
        {"PUT", "/customer/customer"},
        {"DELETE", "/customer/customer"},
        {"GET", "/customer/customer"},
        {"GET", "/customer/customerList"},
        {"POST", "/fileUploadAndDownload/upload"},
        {"POST", "/fileUploadAndDownload/getFileList"},
        {"POST", "/fileUploadAndDownload/deleteFile"},
        {"POST", "/fileUploadAndDownload/editFileName"},
        {"POST", "/fileUploadAndDownload/breakpointContinue"},
        {"GET", "/fileUploadAndDownload/findFile"},
        {"POST", "/fileUploadAndDownload/breakpointContinueFinish"},
        {"POST", "/fileUploadAndDownload/removeChunk"},
        {"POST", "/media/createMedia"},
        {"DELETE", "/media/deleteMedia"},
        {"DELETE", "/media/deleteMediaByIds"},
        {"PUT", "/media/updateMedia"},
        {"GET", "/media/startCollect"},
        {"GET", "/media/findMedia"},
        {"GET", "/media/getMediaList"},
        {"POST", "/varnokUser/createVarnokUser"},
        {"DELETE", "/varnokUser/deleteVarnokUser"},
        {"DELETE", "/varnokUser/deleteVarnokUserByIds"},
        {"PUT", "/varnokUser/UpdateUser"},
        {"GET", "/varnokUser/findVarnokUser"},
        {"GET", "/varnokUser/getVarnokUserList"},
        {"POST", "/RoleAssign/CreateRoleAssign"},
        {"DELETE", "/RoleAssign/deleteVarnokRoleAssign"},
        {"DELETE", "/RoleAssign/DeleteRoleAssignByIds"},
        {"PUT", "/RoleAssign/UpdateRoleAssign"},
        {"GET", "/RoleAssign/FindRoleAssign"},
        {"GET", "/RoleAssign/GetRoleAssignList"},
        {"POST", "/varnokEmail/CreateEmail"},
        {"DELETE", "/varnokEmail/DeleteEmail"},
        {"DELETE", "/varnokEmail/DeleteEmailByIds"},
        {"PUT", "/varnokEmail/UpdateEmail"},
        {"GET", "/varnokEmail/FindEmail"},
        {"GET", "/varnokEmail/GetEmailList"},
        {"POST", "/UserToken/CreateUserToken"},
        {"DELETE", "/UserToken/deleteUserToken"},
        {"DELETE", "/UserToken/deleteUserTokenByIds"},
        {"PUT", "/UserToken/UpdateVarnokUserToken"},
        {"GET", "/UserToken/findVarnokAwsUserToken"},
        {"GET", "/UserToken/getVarnokAwsUserTokenList"},
        {"POST", "/UserSchema/CreateUserSchema"},
        {"DELETE", "/UserSchema/DeleteUserSchema"},
        {"DELETE", "/UserSchema/DeleteUserSchemaByIds"},
        {"PUT", "/UserSchema/UpdateUserSchema"},
        {"GET", "/UserSchema/FindUserSchema"},
        {"GET", "/UserSchema/GetUserSchemaList"},
        {"POST", "/userConsumption/createUserConsumption"},
        {"DELETE", "/userConsumption/deleteUserConsumption"},
        {"DELETE", "/userConsumption/deleteUserConsumptionByIds"},
        {"PUT", "/userConsumption/updateUserConsumption"},
        {"GET", "/userConsumption/findUserConsumption"},
        {"GET", "/userConsumption/getUserConsumptionList"},
        {"POST", "/PlayLog/CreatePlayLog"},
        {"DELETE", "/PlayLog/DeletePlayLog"},
        {"DELETE", "/PlayLog/DeletePlayLogByIds"},
        {"PUT", "/PlayLog/UpdatePlayLog"},
        {"GET", "/PlayLog/findVarnokPlayLog"},
        {"GET", "/PlayLog/getVarnokPlayLogList"},
        {"POST", "/RolePrivilege/createVarnokRolePrivilege"},
        {"DELETE", "/RolePrivilege/deleteVarnokRolePrivilege"},
        {"DELETE", "/RolePrivilege/deleteVarnokRolePrivilegeByIds"},
        {"PUT", "/RolePrivilege/updateVarnokRolePrivilege"},
        {"GET", "/RolePrivilege/findVarnokRolePrivilege"},
        {"GET", "/RolePrivilege/GetRolePrivilegeList"},
        {"POST", "/email/emailTest"},
        {"POST", "/email/sendEmail"},
    };
    return routes;
}

using Request = std::vector<std::string>;  // subject, object, action

// Pattern rules of the kinds administrators write: ":name" segments, "/*" tails, "." and other regular-expression
// text.
inline const std::vector<std::pair<const char*, const char*>>& PatternRules() {
    // The position matters here too: SeedRules gives the first two entries to role 8881 as well.
    // The rest mix path markers with regular-expression text, for example "/health?", where the
    // "?" makes the "h" optional, and "/docs/a\\.b", whose escaped dot stands for a literal one.
    static const std::vector<std::pair<const char*, const char*>> rules = {
        {"GET", "/user/:id"},
        {"DELETE", "/user/:id"},
        {"GET", "/api/*"},
        {"POST", "/fileUploadAndDownload/*"},
        {"GET", "/files/v1.0/:name"},
        {"GET", "/export/:file.json"},
        {"PUT", "/tenant/:tenant/db/:db"},
        {"GET", "/tenant/:tenant/db/:db/*"},
        {"GET", "/media/(list|find)Media"},
        {"POST", "/media/[a-z]+Media"},
        {"GET", "/report/20[0-9]{2}/*"},
        {"GET", "/static/*.css"},
        {"POST", "/v.1/item/:id/tags"},
        {"GET", "/docs/a\\.b"},
        {"GET", "/health?"},
    };
    return rules;
}

// The seed-shaped set: role 888 holds every console route and the pattern rules, 8881 and 9528 a few of each;
// 172 rules in all.
inline std::vector<policy::Rule> SeedRules() {
    // The total is 145 routes and 15 patterns for 888, 8 routes and 2 patterns for 8881, and 2
    // routes for 9528, which makes 172.
    std::vector<policy::Rule> out;
    for (const Route& r : ConsoleRoutes()) out.push_back({"888", r.path, r.method});
    for (const auto& [method, path] : PatternRules()) out.push_back({"888", path, method});
    const auto& routes = ConsoleRoutes();
    // Takes every seventh route, indexes 0 to 49, so the role gets entries from several route
    // groups instead of the first eight. The table needs at least 50 entries for this.
    for (std::size_t i = 0; i < 8; ++i) out.push_back({"8881", routes[i * 7].path, routes[i * 7].method});
    for (std::size_t i = 0; i < 2; ++i) out.push_back({"8881", PatternRules()[i].second, PatternRules()[i].first});
    // Picks indexes 3 and 14, "/api/getApiById" and "/user/setUserInfo". With only two rules, this
    // role is denied on nearly everything.
    for (std::size_t i = 0; i < 2; ++i) out.push_back({"9528", routes[i * 11 + 3].path, routes[i * 11 + 3].method});
    return out;
}

// 10 roles x 110 paths, a fifth of them patterns (1,100 rules).
inline std::vector<policy::Rule> LargeRules() {
    std::vector<policy::Rule> out;
    const auto& routes = ConsoleRoutes();
    for (int role = 0; role < 10; ++role) {
        const std::string sub = std::to_string(1000 + role);
        for (std::size_t i = 0; i < 110; ++i) {
            // Each role starts three routes further on than the one before, so neighbouring roles
            // share most routes but not all. The last index reached is 9 * 3 + 109 = 136, within
            // the 145 routes; the modulo keeps the index valid if the table shrinks or the loops
            // grow.
            const Route& r = routes[(i + role * 3) % routes.size()];
            std::string path = r.path;
            // True for i = 4, 9, ..., 109, which is 22 of the 110 rules of a role. i / 5 then runs
            // from 0 to 21 and chooses the kind of pattern.
            if (i % 5 == 4) {  // a pattern: a ":name" last segment, a "/*" tail or a "." in the name, in turn
                const auto slash = path.rfind('/');
                switch ((i / 5) % 3) {
                    case 0:
                        // For role 1000 and i = 4, "/api/updateApi" becomes "/api/:name4". The
                        // number keeps the parameter names within a role distinct.
                        path = path.substr(0, slash) + "/:name" + std::to_string(i);
                        break;
                    case 1:
                        path = path.substr(0, slash) + "/x" + std::to_string(i) + "/*";
                        break;
                    default:
                        // For role 1000 and i = 14, "/user/setUserInfo" becomes
                        // "/user/s.tUserInfo", which still matches the original route because "."
                        // stands for any letter. The last segment must have at least two
                        // characters, as all console routes do.
                        path[slash + 2] = '.';
                        break;
                }
            }
            out.push_back({sub, path, r.method});
        }
    }
    return out;
}

// Paths near `pattern_or_path`: itself, its ":name" segments and "/*" tails filled in several ways, and edits
// that must not match.
inline std::vector<std::string> PathsNear(const std::string& p, std::mt19937& rng) {
    // Values for one ":name" segment. They include text that is easily mishandled: a dot, an
    // encoded slash, a literal ":id", "..", a space and a two-byte UTF-8 character. None contains
    // a real "/", so each stays a single segment.
    static const char* fills[] = {"5", "42", "abc", "a.b", "x-y", "%2F", ":id", "..", "a b", "\xc3\xa9"};
    static const char* tails[] = {"", "a", "a/b", "a.b/c", "x/y/z", ":x"};
    auto fill = [&](std::string s, bool tail_slash) {
        std::string out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k] == ':' && k > 0 && s[k - 1] == '/') {
                // Finds the end of the segment, the next "/" or the end of the string. The whole
                // segment is replaced, suffix included: "/export/:file.json" can become
                // "/export/5", which lacks the ".json".
                std::size_t e = k + 1;
                while (e < s.size() && s[e] != '/') ++e;
                out += fills[rng() % (sizeof fills / sizeof *fills)];
                // About one time in four an inner parameter is given two segments, as in
                // "/tenant/5/extra/db/42", which a one-segment parameter must not match. The draw
                // comes before the position test, so a last segment uses up as many random numbers
                // as an inner one.
                if (rng() % 4 == 0 && e < s.size()) out += "/extra";
                // Steps back by one because the loop's ++k follows; the next character handled is
                // the "/" that ended the segment, or the loop ends.
                k = e - 1;
            } else if (s[k] == '*' && k > 0 && s[k - 1] == '/') {
                out += tails[rng() % (sizeof tails / sizeof *tails)];
                if (tail_slash) out += "/";
            } else {
                out.push_back(s[k]);
            }
        }
        return out;
    };
    // Five fixed variants: the path itself, with a trailing slash, with one more segment, without
    // its last character, and with a prefix. The last two show whether a match is anchored at both
    // ends. With the four fills and two edits below, every call returns 11 paths, duplicates
    // included.
    std::vector<std::string> out = {p, p + "/", p + "/1", p.substr(0, p.size() - 1), "/x" + p};
    for (int k = 0; k < 4; ++k) out.push_back(fill(p, k == 3));
    std::string upper = p;
    // Changes the case of the first letter after the slash, so "/user/:id" gives "/User/:id". The
    // cast to unsigned char is needed because toupper is undefined for negative values, which a
    // plain char can hold. Paths that already start with a capital are repeated unchanged.
    if (upper.size() > 1) upper[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[1])));
    out.push_back(upper);
    std::string dotted = p;  // a "." where the pattern has a letter: only a pattern "." may match it
    // Replaces the second-last character: "/api/getApiList" becomes "/api/getApiLi.t". Paths of
    // three characters or fewer are left as they are.
    if (dotted.size() > 3) dotted[dotted.size() - 2] = '.';
    out.push_back(dotted);
    return out;
}

// Requests around every rule: its own path with its method, other methods and subjects, and the nearby paths.
inline std::vector<Request> RequestsFor(const std::vector<policy::Rule>& rules, unsigned seed) {
    // The output sequence of std::mt19937 is fixed by the C++ standard. Choices are made with "%"
    // and not with a distribution, whose results may differ between standard libraries.
    std::mt19937 rng(seed);
    // The set removes repeated subjects and sorts them, so the index drawn later means the same
    // subject on every run.
    std::set<std::string> subjects_set;
    for (const auto& r : rules) subjects_set.insert(r[0]);
    std::vector<std::string> subjects(subjects_set.begin(), subjects_set.end());
    // Neither "1" nor "88" has a rule in the two sets, but both are prefixes of subjects that do,
    // such as "1000" and "888". Comparing subjects by prefix would wrongly allow them.
    subjects.push_back("1");
    subjects.push_back("88");
    // No rule here uses "PATCH", and "get" differs from "GET" only in case, so both test that the
    // action is compared exactly.
    static const char* methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "get"};
    std::vector<Request> out;
    for (const auto& r : rules) {
        // One request for the rule as written, then three for each of 11 paths, makes 34 per rule.
        // The first is repeated inside the loop, where the nearby paths start with the path
        // itself; duplicates are kept.
        out.push_back({r[0], r[1], r[2]});
        for (const std::string& path : PathsNear(r[1], rng)) {
            out.push_back({r[0], path, r[2]});
            // The subject and the method are varied in separate requests, so a wrong decision
            // points to one of them. The draw may return the rule's own value, which just repeats
            // the request before.
            out.push_back({subjects[rng() % subjects.size()], path, r[2]});
            out.push_back({r[0], path, methods[rng() % (sizeof methods / sizeof *methods)]});
        }
    }
    return out;
}

}  // namespace policytest
