#include "service/example/exa_customer.h"

#include <memory>

#include "global/global.h"
#include "model/system/sys_authority.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/sys_authority.h"

namespace service::example {

namespace {

using model::example::ExaCustomer;

std::shared_ptr<sql::Database> Db() {
    auto db = global::PrimaryDB();
    if (!db) throw global::DbNoInit();
    return db;
}

}  // namespace

utils::Result<void> CustomerService::CreateExaCustomer(ExaCustomer customer) {
    auto db = Db();
    return Capture([&] { db->Model<ExaCustomer>().OmitAssociations().Create(customer); });
}

utils::Result<void> CustomerService::DeleteExaCustomer(const ExaCustomer& customer) {
    auto db = Db();
    return Capture([&] { db->Model<ExaCustomer>().Delete(customer); });
}

utils::Result<void> CustomerService::UpdateExaCustomer(ExaCustomer customer) {
    auto db = Db();
    return Capture([&] { db->Model<ExaCustomer>().Save(customer); });
}

utils::Result<ExaCustomer> CustomerService::GetExaCustomer(std::uint64_t id) {
    auto db = Db();
    return Capture([&] { return db->Model<ExaCustomer>().Where("id = ?", id).First(); });
}

utils::Result<CustomerPage> CustomerService::GetCustomerInfoList(std::uint64_t authority_id,
                                                                 const common::request::PageInfo& page) {
    model::system::SysAuthority role;
    role.AuthorityId = authority_id;
    auto loaded = service::system::AuthorityService{}.GetAuthorityInfo(role);
    if (!loaded) return loaded.error();
    std::vector<std::uint64_t> ids;
    ids.reserve(loaded->DataAuthorityId.size());
    for (const auto& seen : loaded->DataAuthorityId) ids.push_back(seen.AuthorityId);

    auto db = Db();
    return Capture([&]() -> CustomerPage {
        CustomerPage out;
        // An empty set matches nothing; the statement is not run with an empty list.
        if (ids.empty()) return out;
        auto q = db->Model<ExaCustomer>().Where("sys_user_authority_id IN ?", ids);
        out.total = q.Count();
        q.Page(page.page, page.page_size).Preload("SysUser");
        out.list = q.Find();
        return out;
    });
}

}  // namespace service::example
