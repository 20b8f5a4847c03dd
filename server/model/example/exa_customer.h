#pragma once
// An example customer, entered by a console user; lists show a user only the customers entered by roles whose
// data the user's role may see.
#include <cstdint>
#include <string>

#include "global/do_model.h"
#include "model/system/sys_user.h"

namespace model::example {

struct ExaCustomer : global::DoModel {
    std::string CustomerName;
    std::string CustomerPhoneData;
    std::uint64_t SysUserID = 0;           // the console user who entered it
    std::uint64_t SysUserAuthorityID = 0;  // that user's role at the time
    model::system::SysUser SysUser;        // loaded by SysUserID

    static void Describe(record::Schema<ExaCustomer>& s) {
        s.Name("ExaCustomer");
        s.Base<global::DoModel>();
        s.Field("CustomerName", &ExaCustomer::CustomerName).Json("customerName").Form("customerName").Comment("客户名");
        s.Field("CustomerPhoneData", &ExaCustomer::CustomerPhoneData)
            .Json("customerPhoneData")
            .Form("customerPhoneData")
            .Comment("客户手机号");
        s.Field("SysUserID", &ExaCustomer::SysUserID).Json("sysUserId").Form("sysUserId").Comment("管理ID");
        s.Field("SysUserAuthorityID", &ExaCustomer::SysUserAuthorityID)
            .Json("sysUserAuthorityID")
            .Form("sysUserAuthorityID")
            .Comment("管理角色ID");
        s.BelongsTo("SysUser", &ExaCustomer::SysUser, "sys_user_id").Json("sysUser");
    }
};

}  // namespace model::example
