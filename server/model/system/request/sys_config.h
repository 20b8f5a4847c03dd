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
        s.Field("MasterIp", &UserConfig::MasterIp).Json("master_ip").Column("-");
        s.Field("MasterPort", &UserConfig::MasterPort).Json("master_port").Column("-");
        s.Field("ComIp", &UserConfig::ComIp).Json("com_ip").Column("-");
        s.Field("ComPort", &UserConfig::ComPort).Json("com_port").Column("-");
        s.Field("Saas", &UserConfig::Saas).Json("saas").Column("-");
    }
};

}  // namespace model::system::request
