/*
 * Turns a page of rows into a JSON object whose keys keep the order list, total, page, pageSize.
 */
#include "model/common/response/page_result.h"

namespace common::response {

void to_json(nlohmann::ordered_json& j, const PageResult& r) {
    j = nlohmann::ordered_json::object();
    j["list"] = r.list;
    j["total"] = r.total;
    j["page"] = r.page;
    j["pageSize"] = r.page_size;
}

}  // namespace common::response
