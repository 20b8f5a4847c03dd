#pragma once
// Request body of POST /base/update-config: the addresses of a new cluster.
#include <string>

#include "platform/record/schema.h"

namespace model::system::request {

struct UserConfig {
    std::string MasterIp;    // host of the cluster's databases: every db-list entry
                             // and the mysql section
    std::string MasterPort;  // their port
    std::string ComIp;       // the cluster's management service (mgr-server)
    std::string ComPort;
    std::string Saas;  // saas.saas

    static void Describe(record::Schema<UserConfig>& s) {
        s.Name("UserConfig");
        s.JsonKeys(record::KeyStyle::Snake).Columns(record::KeyStyle::None);
        s.Field("MasterIp", &UserConfig::MasterIp).Column("-");
        s.Field("MasterPort", &UserConfig::MasterPort).Column("-");
        s.Field("ComIp", &UserConfig::ComIp).Column("-");
        s.Field("ComPort", &UserConfig::ComPort).Column("-");
        s.Field("Saas", &UserConfig::Saas).Column("-");
    }
};

}  // namespace model::system::request
