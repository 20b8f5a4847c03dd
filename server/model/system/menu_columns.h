#pragma once
// The stored columns of a base menu, shared by the base menu and a role's view of it (SysMenu).
#include <cstdint>
#include <string>

#include "model/system/sys_base_menu.h"

namespace model::system::detail {

template <class T>
void MenuColumns(record::Schema<T>& s) {
    s.Field("MenuLevel", static_cast<std::uint64_t T::*>(&T::MenuLevel)).Json("-");
    s.Field("ParentId", static_cast<std::string T::*>(&T::ParentId)).Json("parentId").Comment("父菜单ID");
    s.Field("Path", static_cast<std::string T::*>(&T::Path)).Json("path").Comment("路由path");
    s.Field("Name", static_cast<std::string T::*>(&T::Name)).Json("name").Comment("路由name");
    s.Field("Hidden", static_cast<bool T::*>(&T::Hidden)).Json("hidden").Comment("是否在列表隐藏");
    s.Field("Component", static_cast<std::string T::*>(&T::Component)).Json("component").Comment("对应前端文件路径");
    s.Field("Sort", static_cast<std::int64_t T::*>(&T::Sort)).Json("sort").Comment("排序标记");
    s.Embed("Meta", static_cast<Meta T::*>(&T::Meta)).Json("meta");
}

}  // namespace model::system::detail
