#pragma once

#include <memory>

#include "serve/store/result_store.h"
#include "serve/store/sql_database.h"

namespace serve {

// The result store over either database; brings the schema up to date first.
std::unique_ptr<ResultStore> makeSqlResultStore(std::unique_ptr<SqlDatabase> database);

// The schema version this program writes.
int currentSchemaVersion();

}  // namespace serve
