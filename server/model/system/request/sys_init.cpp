/*
 * Turns the set-up request into server addresses and configuration sections. The two EmptyDsn
 * methods first write default host and port into the request, so whatever is built from it
 * afterwards sees them; PgsqlDbDsn is const and relies on that having happened.
 */
#include "model/system/request/sys_init.h"

namespace model::system::request {

namespace {

// A libpq connection-string value in single quotes, with quote and backslash escaped.
std::string ConninfoValue(const std::string& value) {
    // For example, it's becomes 'it\'s'. An empty value becomes '', which still counts as a value,
    // so the next keyword isn't swallowed.
    std::string out = "'";
    for (char ch : value) {
        if (ch == '\'' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '\'';
    return out;
}

// Works for both section types because their members have the same names; only the options text
// differs.
template <class Section>
Section SectionOf(const InitDB& rq, const char* options) {
    Section section;
    section.path = rq.Host;
    section.port = rq.Port;
    section.db_name = rq.DBName;
    section.username = rq.UserName;
    section.password = rq.Password;
    section.max_idle_conns = 10;
    section.max_open_conns = 100;
    section.log_mode = "error";
    section.config = options;
    return section;
}

}  // namespace

void InitDB::Describe(record::Schema<InitDB>& s) {
    s.Name("InitDB");
    s.Columns(record::KeyStyle::None);
    s.Field("DBType", &InitDB::DBType).Json("dbType");
    s.Field("Host", &InitDB::Host).Json("host");
    s.Field("Port", &InitDB::Port).Json("port");
    s.Field("UserName", &InitDB::UserName).Json("userName");
    s.Field("Password", &InitDB::Password).Json("password");
    s.Field("DBName", &InitDB::DBName).Json("dbName");
    s.Field("Language", &InitDB::Language).Json("language");
}

std::string InitDB::MysqlEmptyDsn() {
    if (Host.empty()) Host = "127.0.0.1";
    if (Port.empty()) Port = "3306";
    return UserName + ":" + Password + "@tcp(" + Host + ":" + Port + ")/";
}

std::string InitDB::PgsqlEmptyDsn() {
    if (Host.empty()) Host = "127.0.0.1";
    if (Port.empty()) Port = "5432";
    return "host=" + ConninfoValue(Host) + " user=" + ConninfoValue(UserName) + " password=" + ConninfoValue(Password) +
           " port=" + ConninfoValue(Port) + " dbname=postgres sslmode=disable TimeZone=Asia/Shanghai";
}

// Takes its options from ToPgsqlConfig, so this connection and the written section cannot drift
// apart.
std::string InitDB::PgsqlDbDsn() const {
    return "host=" + ConninfoValue(Host) + " user=" + ConninfoValue(UserName) + " password=" + ConninfoValue(Password) +
           " dbname=" + ConninfoValue(DBName) + " port=" + ConninfoValue(Port) + " " + ToPgsqlConfig().config;
}

config::Mysql InitDB::ToMysqlConfig() const {
    return SectionOf<config::Mysql>(*this, "charset=utf8mb4&parseTime=True&loc=Local");
}

config::Pgsql InitDB::ToPgsqlConfig() const {
    return SectionOf<config::Pgsql>(*this, "sslmode=disable TimeZone=Asia/Shanghai");
}

}  // namespace model::system::request
