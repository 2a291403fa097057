#pragma once

#include <filesystem>
#include <memory>

#include "serve/store/sql_database.h"

namespace serve {

// A SQLite file in WAL mode, its writes committed in groups by one
// connection with every commit synced to the disk; other processes on the
// same file wait for each other's writes up to a timeout. The file is checked
// (quick_check) when opened; it is made only when create is set and it does
// not exist. Once the file is deleted or replaced, every operation throws
// StoreUnavailable.
std::unique_ptr<SqlDatabase> openSqliteDatabase(const std::filesystem::path& file, bool create);

}  // namespace serve
