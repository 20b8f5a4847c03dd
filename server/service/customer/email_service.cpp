#include "service/customer/email_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"

namespace service::customer {

using model::customer::VarnokEmail;

utils::Result<VarnokEmail> EmailService::GetVarnokEmailByEmail(const std::string& email) {
    auto& db = ToolsDb();
    return Capture([&] {
        auto rows = db.Model<VarnokEmail>().Where("email=?", email).Order("id", sql::Dir::Desc).Limit(1).Find();
        return rows.empty() ? VarnokEmail{} : std::move(rows.front());
    });
}

utils::Result<void> EmailService::CreateEmail(VarnokEmail& email) {
    auto& db = ToolsDb();
    return Capture([&] { db.Model<VarnokEmail>().Create(email); });
}

}  // namespace service::customer
