/*
 * Stores projects and settings in one SQLite file. Opening prepares the directory and file,
 * connects and applies the schema; after that each call prepares its own statement, binds, steps
 * and lets it go, so no statement outlives a call. SQLite errors become TollError values on the
 * way out, and a row that does not exist is an empty optional, not an error. The connection is
 * opened without SQLite's mutex and nothing here locks, so callers must not use one instance from
 * two threads at once.
 */
#include "database/app_database.hpp"

#include "logging/log.hpp"
#include "utils/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tollbrook::database {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::database";
// CREATE lets a first run make the file, URI makes SQLite read names beginning with "file:" as
// URIs, and NOMUTEX leaves it to the caller to serialise use of the connection.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Runs on every open, which is why each statement says IF NOT EXISTS. For the same reason an
// edited column list has no effect on a table that already exists; such a change needs a migration
// of its own.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    path TEXT NOT NULL UNIQUE,
    last_opened TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS query_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id TEXT NOT NULL,
    database_name TEXT NOT NULL,
    query TEXT NOT NULL,
    executed_at TEXT NOT NULL,
    FOREIGN KEY (project_id) REFERENCES projects(id)
);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_projects_path ON projects(path);
CREATE INDEX IF NOT EXISTS idx_query_history_project ON query_history(project_id);
)sql";

// Only the text is carried over; the SQLite result code is dropped here.
TollError to_error(const SqliteError& error) {
  return TollError::database(error.message);
}

template <class T>
bool failed(const SqliteResult<T>& result) {
  return std::holds_alternative<SqliteError>(result);
}

// The database file holds the user's project paths: private to the user.
void make_file_private(const std::filesystem::path& file) {
  // The mode given to open is narrowed by the umask and ignored for a file that exists, so fchmod
  // sets it outright. O_NOFOLLOW refuses a symbolic link as the last path component. The file is
  // left empty, which SQLite accepts as a new database. A failure is not reported here.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

// Columns are read by position, so a SELECT that feeds this must list id, name, path, last_opened
// in that order. A NULL or non-text value in one of them fails the whole row.
Result<Project> read_project(const Statement& row) {
  Project project;
  std::string* members[] = {&project.id, &project.name, &project.path, &project.last_opened};
  for (int i = 0; i < 4; ++i) {
    auto text = row.column_text(i);
    if (failed(text))
      return to_error(std::get<SqliteError>(text));
    *members[i] = std::move(std::get<std::string>(text));
  }
  return project;
}

}  // namespace

std::filesystem::path AppDatabase::default_path() {
  if (auto dir = utils::paths::app_data_dir())
    return *dir / "tollbrook.db";
  return "tollbrook.db";
}

Result<AppDatabase> AppDatabase::open() {
  return open_at(default_path());
}

Result<AppDatabase> AppDatabase::open_at(const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    std::error_code ignored;  // the open below reports what matters
    std::filesystem::create_directories(file.parent_path(), ignored);
  }
  // SQLite's in-memory name is no file: creating it would leave ":memory:" in the cwd.
  if (file != ":memory:" && !std::filesystem::exists(file)) {
    // Has to come before the connection is opened, because SQLite would otherwise create the file
    // with its own, wider default mode. A file that already exists keeps the mode it has.
    make_file_private(file);
  }
  auto opened = Connection::open(file.string(), kOpenFlags);
  if (failed(opened))
    return to_error(std::get<SqliteError>(opened));
  AppDatabase db(std::move(std::get<Connection>(opened)));
  // The connection is already owned by db, so a failing schema closes it on return.
  if (auto error = db.connection_.execute_batch(kSchema))
    return to_error(*error);
  return db;
}

AppDatabase::~AppDatabase() {
  // A moved-from object has no handle. open_at itself leaves one behind when it moves db into the
  // result.
  if (connection_.raw() == nullptr)
    return;
  // A passive checkpoint copies what it can from the write-ahead log without waiting for readers
  // or writers, and does nothing outside WAL mode. The destructor body runs before connection_ is
  // destroyed, so the handle is still open. An error can only be logged from here.
  if (auto error = connection_.execute_batch("PRAGMA wal_checkpoint(PASSIVE);")) {
    TB_WARN(kLogTarget, "Failed to checkpoint database on close", {"error", error->message});
  }
}

// REPLACE removes any row that clashes on id or on the unique path. With id "a" stored for /p,
// adding id "b" for /p leaves only "b".
Status AppDatabase::add_project(const Project& p) {
  auto prepared = connection_.prepare(
      "INSERT OR REPLACE INTO projects (id, name, path, last_opened) VALUES (?1, ?2, ?3, ?4)");
  if (failed(prepared))
    return to_error(std::get<SqliteError>(prepared));
  auto& stmt = std::get<Statement>(prepared);
  for (auto [index, value] :
       {std::pair{1, &p.id}, {2, &p.name}, {3, &p.path}, {4, &p.last_opened}}) {
    if (auto error = stmt.bind_text(index, *value))
      return to_error(*error);
  }
  if (auto error = stmt.run())
    return to_error(*error);
  return ok_status();
}

// Shared by the lookups by id and by path. The sql must have one text parameter and the columns
// read_project expects. A single step is enough because both columns are unique.
Result<std::optional<Project>> AppDatabase::query_project(const char* sql,
                                                          const std::string& param) {
  auto prepared = connection_.prepare(sql);
  if (failed(prepared))
    return to_error(std::get<SqliteError>(prepared));
  auto& stmt = std::get<Statement>(prepared);
  if (auto error = stmt.bind_text(1, param))
    return to_error(*error);
  auto row = stmt.step();
  if (failed(row))
    return to_error(std::get<SqliteError>(row));
  if (!std::get<bool>(row))
    return std::optional<Project>();
  auto project = read_project(stmt);
  if (!project)
    return std::move(project).take_error();
  return std::optional<Project>(std::move(project).value());
}

Result<std::optional<Project>> AppDatabase::get_project(const std::string& id) {
  return query_project("SELECT id, name, path, last_opened FROM projects WHERE id = ?1", id);
}

Result<std::optional<Project>> AppDatabase::get_project_by_path(const std::string& path) {
  return query_project("SELECT id, name, path, last_opened FROM projects WHERE path = ?1", path);
}

// The limit goes to SQLite as it is: 0 gives an empty list, and a negative number means no limit.
Result<std::vector<Project>> AppDatabase::get_recent_projects(std::int32_t limit) {
  auto prepared = connection_.prepare(
      "SELECT id, name, path, last_opened FROM projects ORDER BY last_opened DESC LIMIT ?1");
  if (failed(prepared))
    return to_error(std::get<SqliteError>(prepared));
  auto& stmt = std::get<Statement>(prepared);
  if (auto error = stmt.bind_int64(1, limit))
    return to_error(*error);
  std::vector<Project> projects;
  // An error at any row discards the rows gathered so far, so a caller gets the full list or an
  // error, never a part.
  for (;;) {
    auto row = stmt.step();
    if (failed(row))
      return to_error(std::get<SqliteError>(row));
    if (!std::get<bool>(row))
      break;
    auto project = read_project(stmt);
    if (!project)
      return std::move(project).take_error();
    projects.push_back(std::move(project).value());
  }
  return projects;
}

namespace {
// Binds the values in list order to ?1, ?2 and so on. The list holds pointers, so the strings must
// live until the call returns.
Status run_with_text_params(Connection& connection, const char* sql,
                            std::initializer_list<const std::string*> params) {
  auto prepared = connection.prepare(sql);
  if (failed(prepared))
    return to_error(std::get<SqliteError>(prepared));
  auto& stmt = std::get<Statement>(prepared);
  int index = 1;
  for (const std::string* param : params) {
    if (auto error = stmt.bind_text(index++, *param))
      return to_error(*error);
  }
  if (auto error = stmt.run())
    return to_error(*error);
  return ok_status();
}
}  // namespace

// Deleting an id that is not there also succeeds, since only SQLite errors are reported and not
// the number of rows changed.
Status AppDatabase::delete_project(const std::string& id) {
  return run_with_text_params(connection_, "DELETE FROM projects WHERE id = ?1", {&id});
}

// An empty optional means the key is not stored; a stored empty text comes back as an empty
// string, so the two stay distinct.
Result<std::optional<std::string>> AppDatabase::get_setting(const std::string& key) {
  auto prepared = connection_.prepare("SELECT value FROM settings WHERE key = ?1");
  if (failed(prepared))
    return to_error(std::get<SqliteError>(prepared));
  auto& stmt = std::get<Statement>(prepared);
  if (auto error = stmt.bind_text(1, key))
    return to_error(*error);
  auto row = stmt.step();
  if (failed(row))
    return to_error(std::get<SqliteError>(row));
  if (!std::get<bool>(row))
    return std::optional<std::string>();
  auto value = stmt.column_text(0);
  if (failed(value))
    return to_error(std::get<SqliteError>(value));
  return std::optional<std::string>(std::move(std::get<std::string>(value)));
}

Status AppDatabase::set_setting(const std::string& key, const std::string& value) {
  return run_with_text_params(
      connection_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", {&key, &value});
}

Status AppDatabase::delete_setting(const std::string& key) {
  return run_with_text_params(connection_, "DELETE FROM settings WHERE key = ?1", {&key});
}

}  // namespace tollbrook::database
