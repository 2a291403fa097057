#include <string_view>

#include "store/postgresql_database.h"
#include "store/result_store.h"
#include "store/sql_result_store.h"
#include "store/sqlite_database.h"

namespace serve {

std::unique_ptr<ResultStore> openResultStore(const std::string& url) {
    constexpr std::string_view sqlitePrefix = "sqlite:";
    if (url.starts_with(sqlitePrefix)) {
        std::string_view path = std::string_view(url).substr(sqlitePrefix.size());
        if (path.empty()) throw StoreError("the database URL " + url + " names no file");
        return makeSqlResultStore(openSqliteDatabase(std::filesystem::path(path)));
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return makeSqlResultStore(openPostgresqlDatabase(url));
    }
    throw StoreError("the database URL " + url + " is neither sqlite:PATH nor postgresql://...");
}

}  // namespace serve
