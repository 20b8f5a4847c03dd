/*
 * Looks up the primary database anew on each request, so one opened later is noticed without
 * rebuilding the handler; env must outlive it.
 */
#include "middleware/primary_database.h"

#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "platform/http/engine.h"

namespace middleware {

http::Handler PrimaryDatabaseCheck(const runtime::Facilities& env) {
    return http::NonBlocking([&env](http::Context& c) {
        if (env.PrimaryDB()) return;
        common::response::FailWithMessage(kDatabaseUnavailable, c);
        c.Abort();
    });
}

}  // namespace middleware
