#pragma once

#include <filesystem>
#include <memory>

#include "serve/store/sql_database.h"

namespace serve {

// One connection to a SQLite file in WAL mode, with every commit synced to
// the disk, shared by the server's threads one transaction at a time; other
// processes on the same file wait for each other's writes up to a timeout.
std::unique_ptr<SqlDatabase> openSqliteDatabase(const std::filesystem::path& file);

}  // namespace serve
