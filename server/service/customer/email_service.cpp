/*
 * Stores mailed codes and counts the checks made against each, turning database errors into
 * results through Capture. A check is claimed before the code is compared and can be returned
 * afterwards.
 */
#include "service/customer/email_service.h"

#include "platform/sql/query.h"
#include "service/customer/tenant_db.h"

namespace service::customer {

using model::customer::VarnokEmail;

utils::Result<VarnokEmail> EmailService::GetVarnokEmailByEmail(const std::string& email) {
    auto& db = ToolsDb(env_);
    return Capture([&] {
        auto rows = db.Model<VarnokEmail>().Where("email=?", email).Order("id", sql::Dir::Desc).Limit(1).Find();
        return rows.empty() ? VarnokEmail{} : std::move(rows.front());
    });
}

utils::Result<void> EmailService::CreateEmail(VarnokEmail& email) {
    auto& db = ToolsDb(env_);
    return Capture([&] { db.Model<VarnokEmail>().Create(email); });
}

utils::Result<bool> EmailService::ClaimAttempt(std::uint64_t id, std::int64_t limit) {
    auto& db = ToolsDb(env_);
    // The condition and the increment are one statement. With a limit of 5, a row at 4 goes to 5
    // and gives true; the next call matches no row and gives false, while a database failure is an
    // error.
    return Capture([&] {
        return db.Exec(
                     "UPDATE varnok_email SET attempts = attempts + 1 WHERE id = ? AND attempts < ? AND "
                     "deleted_at IS NULL",
                     id, limit)
                   .affected_rows == 1;
    });
}

utils::Result<void> EmailService::ReturnAttempt(std::uint64_t id) {
    auto& db = ToolsDb(env_);
    // A count already at 0 stays there, and matching no row still counts as success.
    return Capture(
        [&] { db.Exec("UPDATE varnok_email SET attempts = attempts - 1 WHERE id = ? AND attempts > 0", id); });
}

}  // namespace service::customer
