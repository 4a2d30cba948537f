/*
 * Wraps SQLite handles so that they are closed or finalized exactly once. Connection::open yields
 * a connection, prepare yields a statement tied to it, and the statement is bound, stepped and
 * read column by column. Failures come back as values whose text is copied from SQLite at once,
 * because the next call on the same connection may replace it.
 */
#include "database/sqlite.hpp"

#include <utility>

namespace tollbrook::database {

namespace {
// There is no handle to ask when SQLite could not even allocate one, so the text then comes from
// the bare result code.
SqliteError error_of(sqlite3* db, int rc) {
  if (db == nullptr)
    return {rc, sqlite3_errstr(rc)};
  return {sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}
}  // namespace

SqliteResult<Connection> Connection::open(const std::string& path, int flags, int busy_timeout_ms) {
  // The C interface stops at the first nul, so without this check "a\0b" would silently open "a".
  if (path.find('\0') != std::string::npos) {
    return SqliteError{SQLITE_MISUSE, "path contains a nul byte"};
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection(db);  // closes even a failed handle
  // The error is built before connection goes out of scope and closes the handle the text is read
  // from.
  if (rc != SQLITE_OK)
    return error_of(db, rc);
  sqlite3_extended_result_codes(db, 1);
  // A locked database is retried for up to this long before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without the self-check, moving an object onto itself would close the handle it is about to
  // keep.
  if (this != &other) {
    if (db_ != nullptr)
      sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // The v2 close tolerates statements that are still open: SQLite frees the connection once the
  // last of them is finalized.
  if (db_ != nullptr)
    sqlite3_close_v2(db_);
}

SqliteError Connection::last_error() const {
  return error_of(db_, sqlite3_errcode(db_));
}

// Stops at the first failing statement; earlier ones keep their effect unless the batch opens its
// own transaction. Rows are dropped.
std::optional<SqliteError> Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK)
    return std::nullopt;
  // The message belongs to SQLite, so it is copied before being freed.
  SqliteError error{sqlite3_extended_errcode(db_),
                    message != nullptr ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return error;
}

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql need not end in a nul. Only the first statement in the text is
  // compiled; the rest is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return error_of(db_, rc);
  }
  return Statement(db_, stmt);
}

// The source is left with a null statement, which its destructor can finalize without effect. db_
// is borrowed and never closed here.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

std::optional<SqliteError> Statement::check(int rc) const {
  if (rc == SQLITE_OK)
    return std::nullopt;
  return error_of(db_, rc);
}

// TRANSIENT makes SQLite copy the bytes, so value may die after the call. A view whose data
// pointer is null binds NULL, while an empty std::string binds an empty text.
std::optional<SqliteError> Statement::bind_text(int index, std::string_view value) {
  return check(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::optional<SqliteError> Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}

std::optional<SqliteError> Statement::bind_null(int index) {
  return check(sqlite3_bind_null(stmt_, index));
}

std::optional<SqliteError> Statement::bind_blob(int index, const void* data, std::size_t size) {
  return check(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
}

SqliteResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  return error_of(db_, rc);
}

std::optional<SqliteError> Statement::run() {
  for (;;) {
    auto stepped = step();
    if (auto* error = std::get_if<SqliteError>(&stepped))
      return *error;
    if (!std::get<bool>(stepped))
      return std::nullopt;
  }
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}
int Statement::column_type(int index) const {
  return sqlite3_column_type(stmt_, index);
}

SqliteResult<std::string> Statement::column_text(int index) const {
  // The type is asked first because it is no longer defined once a read has converted the value.
  const int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_TEXT) {
    return SqliteError{SQLITE_MISMATCH, "Invalid column type " +
                                            std::string(type == SQLITE_NULL ? "Null" : "non-text") +
                                            " at index: " + std::to_string(index) +
                                            ", name: " + column_name(index)};
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The byte count is taken after the text call, so it fits the UTF-8 form, and nul bytes inside
  // the text survive.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

// Unlike column_text this converts without complaint: NULL reads as 0 and the text "12" as 12.
std::int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(stmt_, index);
}
double Statement::column_double(int index) const {
  return sqlite3_column_double(stmt_, index);
}

std::string Statement::column_blob(int index) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a zero-length blob too, so NULL and an empty blob both give
  // an empty string.
  return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(size));
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name == nullptr ? std::string() : std::string(name);
}

// For example a"b becomes "a""b", so a quote in the name cannot end the identifier early.
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  return quoted + '"';
}

}  // namespace tollbrook::database
