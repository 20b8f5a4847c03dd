#pragma once
// Everything of the record layer: descriptions, database handle, queries, migration, JSON, forms, the walk.
#include "platform/sql/database.h"
#include "platform/sql/form.h"
#include "platform/sql/json.h"
#include "platform/sql/migrator.h"
#include "platform/sql/naming.h"
#include "platform/sql/query.h"
#include "platform/sql/record.h"
#include "platform/sql/timefmt.h"
#include "platform/sql/walk.h"
