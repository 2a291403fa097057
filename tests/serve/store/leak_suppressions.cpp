// LeakSanitizer's suppressions for the store tests, read from this hook when
// the tests run under it. When a PostgreSQL connection breaks in the middle of
// a statement, libpqxx 6.4 keeps the empty result libpq made for the failure
// and never frees it: a leak in the library, on a path the outage tests take
// on purpose, not one in the store.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is the sanitizer's own.
extern "C" const char* __lsan_default_suppressions() { return "leak:PQmakeEmptyPGresult\n"; }
