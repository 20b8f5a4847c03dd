#pragma once
// The console's navigation: one base menu per front-end route, forming a tree through ParentId (the parent's id as
// decimal text, "0" at the top), with the route parameters and the buttons of each menu. Roles are granted menus
// through sys_authority_menus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"

namespace model::system {

struct SysAuthority;

// Display attributes, stored as columns of the menu row and serialised as the nested object "meta".
struct Meta {
    std::string ActiveName;
    bool KeepAlive = false;
    bool DefaultMenu = false;
    std::string Title;
    std::string Icon;
    bool CloseTab = false;

    static void Describe(record::Schema<Meta>& s);
};

struct SysBaseMenuParameter : global::DoModel {
    std::uint64_t SysBaseMenuID = 0;
    std::string Type;  // "params" or "query"
    std::string Key;
    std::string Value;

    static void Describe(record::Schema<SysBaseMenuParameter>& s);
};

struct SysBaseMenuBtn : global::DoModel {
    std::string Name;  // the key the front end knows the button by
    std::string Desc;
    std::uint64_t SysBaseMenuID = 0;

    static void Describe(record::Schema<SysBaseMenuBtn>& s);
};

struct SysBaseMenu : global::DoModel {
    std::uint64_t MenuLevel = 0;
    std::string ParentId;
    std::string Path;
    std::string Name;
    bool Hidden = false;
    std::string Component;
    std::int64_t Sort = 0;
    model::system::Meta Meta;
    std::vector<SysAuthority> SysAuthoritys;
    std::optional<std::vector<SysBaseMenu>> Children;  // filled by the tree builders only
    std::vector<SysBaseMenuParameter> Parameters;
    std::vector<SysBaseMenuBtn> MenuBtn;

    static void Describe(record::Schema<SysBaseMenu>& s);
};

}  // namespace model::system

// The role record completes the menu's relation to the roles that hold it.
#include "model/system/sys_authority.h"
