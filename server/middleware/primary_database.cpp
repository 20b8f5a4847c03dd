#include "middleware/primary_database.h"

#include "global/global.h"
#include "model/common/response/response.h"
#include "platform/http/engine.h"

namespace middleware {

http::Handler PrimaryDatabaseCheck() {
    return http::NonBlocking([](http::Context& c) {
        if (global::PrimaryDB()) return;
        common::response::FailWithMessage(kDatabaseUnavailable, c);
        c.Abort();
    });
}

}  // namespace middleware
