#pragma once

// The one thin RAII wrapper over SQLite: a connection and its prepared statements.
// Errors are returned as SqliteError values carrying SQLite's own text.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tollbrook::database {

struct SqliteError {
  int code = SQLITE_ERROR;  // extended result code
  std::string message;
};

template <class T>
using SqliteResult = std::variant<T, SqliteError>;

class Statement;

class Connection {
 public:
  // Opens with the given flags, then extended result codes and a busy time-out.
  static SqliteResult<Connection> open(const std::string& path, int flags,
                                       int busy_timeout_ms = 5000);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::optional<SqliteError> execute_batch(const std::string& sql);
  SqliteResult<Statement> prepare(std::string_view sql);
  sqlite3* raw() const { return db_; }
  SqliteError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  std::optional<SqliteError> bind_text(int index, std::string_view value);
  std::optional<SqliteError> bind_int64(int index, std::int64_t value);
  std::optional<SqliteError> bind_null(int index);
  std::optional<SqliteError> bind_blob(int index, const void* data, std::size_t size);

  // True while a row is available; an error ends stepping.
  SqliteResult<bool> step();
  // Runs to completion and drops any rows.
  std::optional<SqliteError> run();

  int column_count() const;
  int column_type(int index) const;
  // Text columns only: NULL or another type is a conversion error.
  SqliteResult<std::string> column_text(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_blob(int index) const;
  std::string column_name(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  std::optional<SqliteError> check(int rc) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// A name as an SQL identifier: in double quotes, each inner quote doubled.
std::string quote_identifier(std::string_view name);

}  // namespace tollbrook::database
