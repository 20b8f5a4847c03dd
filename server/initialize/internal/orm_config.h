#pragma once
// Settings shared by every database connection the process opens.
#include <string>

#include "platform/sql/database.h"

namespace initialize::internal {

// Naming from the section's table prefix and singular flag; the SQL log goes through the SQL log writer at the
// level of `log-mode` of the section that system.db-type selects (whichever connection is being opened), with a
// 200 ms slow-statement threshold.
sql::Options OrmConfig(const std::string& prefix, bool singular);

}  // namespace initialize::internal
