/*
 * Maps an audit row that stores the request, its outcome and the id of the user behind it. The
 * user is a relation and not a copy, so a listed record shows the user's present data and not that
 * of the time of the call.
 */
#pragma once
// One audited console request: who called what, with which body, and what was answered.
#include <cstdint>
#include <string>

#include "global/do_model.h"
#include "model/system/sys_user.h"

namespace model::system {

struct SysOperationRecord : global::DoModel {
    std::string Ip;
    std::string Method;
    std::string Path;
    std::int64_t Status = 0;
    // For example, 1500000 stands for 1.5 ms; convert before showing it.
    std::int64_t Latency = 0;  // nanoseconds
    std::string Agent;
    std::string ErrorMessage;
    std::string Body;
    std::string Resp;
    std::int64_t UserID = 0;
    SysUser User;  // the console user behind UserID, loaded by the list

    static void Describe(record::Schema<SysOperationRecord>& s) {
        s.Name("SysOperationRecord");
        // Snake style applies to names not given explicitly, so ErrorMessage becomes
        // "error_message".
        s.Keys(record::KeyStyle::Snake);
        s.Base<global::DoModel>();
        s.Field("Ip", &SysOperationRecord::Ip).Comment("请求ip");
        s.Field("Method", &SysOperationRecord::Method).Comment("请求方法");
        s.Field("Path", &SysOperationRecord::Path).Comment("请求路径");
        s.Field("Status", &SysOperationRecord::Status).Comment("请求状态");
        s.Field("Latency", &SysOperationRecord::Latency).Comment("延迟");
        s.Field("Agent", &SysOperationRecord::Agent).Comment("代理");
        s.Field("ErrorMessage", &SysOperationRecord::ErrorMessage).Comment("错误信息");
        // Body and Resp are given the type text because whole payloads can outgrow an ordinary
        // string column.
        s.Field("Body", &SysOperationRecord::Body).Type("text").Comment("请求Body");
        s.Field("Resp", &SysOperationRecord::Resp).Type("text").Comment("响应Body");
        s.Field("UserID", &SysOperationRecord::UserID).Comment("用户id");
        // Joins on the column derived from UserID, so renaming that member breaks the relation
        // unless this string follows.
        s.BelongsTo("User", &SysOperationRecord::User, "user_id").Json("user");
    }
};

}  // namespace model::system
