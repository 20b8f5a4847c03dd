#pragma once
// The clock of stored times.
#include "platform/sql/driver.h"

namespace sql {

// The current instant truncated to milliseconds: what both servers keep of a time column, so a record
// written and read back compares equal.
Time Now();

}  // namespace sql
