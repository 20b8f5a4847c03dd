#pragma once
// Everything of the SQL layer: database handle, queries, migration, quoting, the clock of stored times.
#include "platform/sql/clock.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "platform/sql/naming.h"
#include "platform/sql/query.h"
