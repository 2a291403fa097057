#include <string_view>

#include "serve/store/postgresql_database.h"
#include "serve/store/result_store.h"
#include "serve/store/sql_result_store.h"
#include "serve/store/sqlite_database.h"

namespace serve {
namespace {

// The URL as a message may show it: a password in it replaced by "***".
std::string withoutPassword(const std::string& url) {
    std::size_t authority = url.find("://");
    if (authority == std::string::npos) return url;
    authority += 3;
    std::size_t end = url.find_first_of("/?#", authority);
    std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < authority) return url;
    std::size_t colon = url.find(':', authority);
    // A colon after the @ belongs to the port, so there is no password to hide.
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace

std::unique_ptr<ResultStore> openResultStore(const std::string& url, DatabaseCreation creation) {
    constexpr std::string_view sqlitePrefix = "sqlite:";
    if (url.starts_with(sqlitePrefix)) {
        std::string_view path = std::string_view(url).substr(sqlitePrefix.size());
        if (path.empty()) throw StoreError("the database URL " + url + " names no file");
        return makeSqlResultStore(
            openSqliteDatabase(std::filesystem::path(path), creation == DatabaseCreation::createIfMissing));
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return makeSqlResultStore(openPostgresqlDatabase(url));
    }
    throw StoreError("the database URL " + withoutPassword(url) + " is neither sqlite:PATH nor postgresql://...");
}

}  // namespace serve
