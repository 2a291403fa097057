#pragma once

#include <memory>
#include <string>

#include "serve/store/sql_database.h"

namespace serve {

// A pool of connections to a PostgreSQL database, opened as the server's
// threads need them; a connection that breaks is dropped, and the next
// operation opens a fresh one.
std::unique_ptr<SqlDatabase> openPostgresqlDatabase(const std::string& url);

}  // namespace serve
