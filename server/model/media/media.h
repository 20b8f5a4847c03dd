/*
 * Ties each member of a media record to its JSON key, form key and column. Describe registers the
 * shared base first and then the members in declaration order; all but the two time fields also
 * get a size. A member added to the struct needs its own entry there, because the schema learns of
 * members only through these calls.
 */
#pragma once
// A media record: an image or other asset with its storage paths, owner and review state (table "media", which
// the server never creates). Integer and time fields are optional: absent in a request, they stay null.
#include <cstdint>
#include <optional>
#include <string>

#include "global/do_model.h"

namespace model::media {

struct Media : global::DoModel {
    std::optional<std::int64_t> MediaId;
    std::optional<std::int64_t> CompanyId;
    std::optional<std::int64_t> GroupId;
    std::optional<std::int64_t> MediaType;
    // Text members have no null state: in the struct, a text that was never given and one given as
    // empty look the same.
    std::string Name;
    std::optional<std::int64_t> Size;
    std::string Md5;
    std::string Path;
    std::string Small;
    // An integer, not a bool. Testing the optional itself asks only whether a value is present:
    // IsShare holding 0 still counts as true in a condition, so compare the contained value.
    std::optional<std::int64_t> IsShare;
    std::optional<std::int64_t> Check;
    std::optional<std::int64_t> CheckId;
    std::optional<std::int64_t> CheckStatus;
    std::string Resolution;
    std::string CreateUser;
    // Spelled as one word, so key and column are both "createdate", while ChangeDate below becomes
    // "changeDate" and "change_date".
    std::optional<record::Time> Createdate;
    std::string ChangeUser;
    std::optional<record::Time> ChangeDate;
    // An ordinary integer as far as this schema goes: it is not registered with SoftDelete(), as
    // DeletedAt of RoleAssign is.
    std::optional<std::int64_t> Delete;
    std::optional<std::int64_t> Len;
    std::optional<std::int64_t> Status;
    std::string Server;
    std::string SmallData;
    std::string Oss;
    std::optional<std::int64_t> Version;
    std::optional<std::int64_t> Success;
    std::optional<std::int64_t> SmallSize;
    // Held as a plain integer, unlike Createdate and ChangeDate, which are record::Time; the two
    // kinds cannot be assigned to each other directly.
    std::optional<std::int64_t> AddTime;
    std::string Channel;
    std::optional<std::int64_t> Model;

    static void Describe(record::Schema<Media>& s) {
        s.Name("Media");
        // As the server does not create this table, the column names below must match the existing
        // one, and the compiler cannot check them.
        s.Table("media");
        s.Base<global::DoModel>();
        // Each field's JSON and form key is the same lower-camel name; the column is its snake case.
        s.Field("MediaId", &Media::MediaId).Json("mediaId").Form("mediaId").Column("media_id").Size(10);
        s.Field("CompanyId", &Media::CompanyId).Json("companyId").Form("companyId").Column("company_id").Size(20);
        s.Field("GroupId", &Media::GroupId).Json("groupId").Form("groupId").Column("group_id").Size(10);
        s.Field("MediaType", &Media::MediaType).Json("mediaType").Form("mediaType").Column("media_type").Size(10);
        s.Field("Name", &Media::Name).Json("name").Form("name").Column("name").Size(255);
        // Two different things share a name here: &Media::Size is the member being registered, the
        // trailing Size(60) the schema's size setting.
        s.Field("Size", &Media::Size).Json("size").Form("size").Column("size").Size(60);
        s.Field("Md5", &Media::Md5).Json("md5").Form("md5").Column("md5").Size(255);
        s.Field("Path", &Media::Path).Json("path").Form("path").Column("path").Size(512);
        s.Field("Small", &Media::Small).Json("small").Form("small").Column("small").Size(255);
        s.Field("IsShare", &Media::IsShare).Json("isShare").Form("isShare").Column("is_share").Size(10);
        // CHECK is a reserved word in SQL, so a hand-written statement has to quote this column.
        s.Field("Check", &Media::Check).Json("check").Form("check").Column("check").Size(10);
        s.Field("CheckId", &Media::CheckId).Json("checkId").Form("checkId").Column("check_id").Size(10);
        s.Field("CheckStatus", &Media::CheckStatus)
            .Json("checkStatus")
            .Form("checkStatus")
            .Column("check_status")
            .Size(10);
        s.Field("Resolution", &Media::Resolution).Json("resolution").Form("resolution").Column("resolution").Size(255);
        s.Field("CreateUser", &Media::CreateUser).Json("createUser").Form("createUser").Column("create_user").Size(255);
        s.Field("Createdate", &Media::Createdate).Json("createdate").Form("createdate").Column("createdate");
        s.Field("ChangeUser", &Media::ChangeUser).Json("changeUser").Form("changeUser").Column("change_user").Size(255);
        s.Field("ChangeDate", &Media::ChangeDate).Json("changeDate").Form("changeDate").Column("change_date");
        // DELETE is an SQL keyword too and needs the same quoting in MySQL, where it is reserved.
        s.Field("Delete", &Media::Delete).Json("delete").Form("delete").Column("delete").Size(10);
        s.Field("Len", &Media::Len).Json("len").Form("len").Column("len").Size(10);
        s.Field("Status", &Media::Status).Json("status").Form("status").Column("status").Size(10);
        s.Field("Server", &Media::Server).Json("server").Form("server").Column("server").Size(255);
        s.Field("SmallData", &Media::SmallData).Json("smallData").Form("smallData").Column("small_data").Size(255);
        s.Field("Oss", &Media::Oss).Json("oss").Form("oss").Column("oss").Size(512);
        s.Field("Version", &Media::Version).Json("version").Form("version").Column("version").Size(10);
        s.Field("Success", &Media::Success).Json("success").Form("success").Column("success").Size(10);
        // Belongs with Small and SmallData by name only; the schema declares no link between them,
        // so setting one leaves the others as they are.
        s.Field("SmallSize", &Media::SmallSize).Json("smallSize").Form("smallSize").Column("small_size").Size(50);
        s.Field("AddTime", &Media::AddTime).Json("addTime").Form("addTime").Column("add_time").Size(50);
        s.Field("Channel", &Media::Channel).Json("channel").Form("channel").Column("channel").Size(255);
        s.Field("Model", &Media::Model).Json("model").Form("model").Column("model").Size(10);
    }
};

}  // namespace model::media
