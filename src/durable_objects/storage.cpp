/*
 * Lists instance databases and reads, deletes, exports and replaces the key-value rows inside
 * them; the alarm and the tables made through SQL are read as well. Each database operation opens
 * its own local connection through open, so no connection or cache is shared between calls. An
 * import takes two calls: read_import_document checks and decodes the whole text, then
 * replace_entries writes the rows in one transaction, so a malformed document is refused before
 * the file is touched. The shapes in the schema namespace describe the export format to the strict
 * JSON reader and must agree with the to_json functions.
 */
#include "durable_objects/storage.hpp"

#include "database/sqlite.hpp"
#include "durable_objects/state_location.hpp"
#include "durable_objects/value_preview.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "utils/strict_json.hpp"

#include <limits>
#include <system_error>

namespace tollbrook::durable_objects {

namespace fs = std::filesystem;
using database::Connection;
using database::SqliteError;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::durable_objects::storage";
constexpr const char* kHasKv =
    "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='_cf_KV'";
constexpr const char* kHasMetadata =
    "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='_cf_METADATA'";

enum class Access { Read, Write };

std::string path_text(const fs::path& path) {
  return utils::lossy_utf8(path.native());
}

// Reads never write and writes never create: a missing file stays missing.
Result<Connection> open(const fs::path& file, Access access) {
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's lock on the connection, so one connection must stay
  // with one thread at a time. Without SQLITE_OPEN_CREATE, opening a missing file is an error
  // instead of a new database.
  const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    (access == Access::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  auto opened = Connection::open(file.string(), flags);
  if (auto* error = std::get_if<SqliteError>(&opened)) {
    TB_ERROR(kLogTarget, "Failed to open DO SQLite", {"path", path_text(file)},
             {"error", error->message});
    return DatabaseError::sqlite_open_failed(path_text(file), error->message);
  }
  return std::move(std::get<Connection>(opened));
}

// The first column of the first row as an integer; none on any failure or NULL.
std::optional<std::int64_t> single_integer(Connection& db, const char* sql) {
  // Two outcomes besides an error also give none: no row at all, and a first column that is not
  // stored as an integer. The type is checked first because SQLite would convert a text or NULL
  // column to some number, often 0.
  auto prepared = db.prepare(sql);
  auto* statement = std::get_if<database::Statement>(&prepared);
  if (statement == nullptr)
    return std::nullopt;
  auto row = statement->step();
  if (!std::holds_alternative<bool>(row) || !std::get<bool>(row) ||
      statement->column_type(0) != SQLITE_INTEGER)
    return std::nullopt;
  return statement->column_int64(0);
}

// A query that fails counts as an absent table, so callers treat such a file as one without the
// table.
bool has_table(Connection& db, const char* presence_sql) {
  return single_integer(db, presence_sql).value_or(0) != 0;
}

// Best effort for the listing: a file that cannot be opened, lacks the table or has a count beyond
// 32 bits gives 0 instead of an error, so 0 does not prove that the instance is empty.
std::uint32_t key_count(const fs::path& file) {
  auto db = open(file, Access::Read);
  if (!db || !has_table(*db, kHasKv))
    return 0;
  const auto count = single_integer(*db, "SELECT COUNT(*) FROM _cf_KV");
  if (!count || *count < 0 || *count > std::numeric_limits<std::uint32_t>::max())
    return 0;
  return static_cast<std::uint32_t>(*count);
}

TollError io_error(const std::error_code& ec) {
  return TollError::io(utils::files::io_error_text(ec.value()));
}

// Runs one statement with optional text parameter to completion.
std::optional<SqliteError> run(Connection& db, const char* sql,
                               const std::optional<std::string>& text = std::nullopt) {
  // Errors from preparing, binding and running all come back the same way, and none means that the
  // statement ran to its end. The statement is local, so it is gone before the caller goes on to
  // commit.
  auto prepared = db.prepare(sql);
  if (auto* error = std::get_if<SqliteError>(&prepared))
    return *error;
  auto& statement = std::get<database::Statement>(prepared);
  if (text) {
    if (auto error = statement.bind_text(1, *text))
      return error;
  }
  return statement.run();
}

// Rolls back unless committed, so a failed import leaves every row as it was.
class Transaction {
 public:
  // Keeps a reference to the connection, which must therefore outlive this object; replace_entries
  // declares the connection first, so it is destroyed last.
  explicit Transaction(Connection& db) : db_(db) {}
  ~Transaction() {
    if (open_)
      (void)db_.execute_batch("ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  std::optional<SqliteError> begin() {
    // IMMEDIATE takes the write lock at once, so a competing writer is reported here and not
    // half-way through the deletes and inserts.
    auto error = db_.execute_batch("BEGIN IMMEDIATE");
    open_ = !error;
    return error;
  }
  std::optional<SqliteError> commit() {
    auto error = db_.execute_batch("COMMIT");
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open; the flag then stays set and the destructor rolls back. After a successful one it is
    // cleared, so no stray ROLLBACK follows.
    open_ = open_ && error.has_value();
    return error;
  }

 private:
  Connection& db_;
  bool open_ = false;
};

}  // namespace

void to_json(nlohmann::ordered_json& j, const DOInstance& v) {
  j = nlohmann::ordered_json{{"id", v.id},
                             {"class_name", v.class_name},
                             {"file_path", v.file_path},
                             {"size_bytes", v.size_bytes},
                             {"key_count", v.key_count}};
}

void to_json(nlohmann::ordered_json& j, const DOStorageEntry& v) {
  j = nlohmann::ordered_json{{"key", v.key},
                             {"value_preview", v.value_preview},
                             {"value_hex", v.value_hex},
                             {"value_size", v.value_size}};
}

void to_json(nlohmann::ordered_json& j, const DOAlarm& v) {
  j = nlohmann::ordered_json::object();
  j["scheduled_time"] = v.scheduled_time ? nlohmann::ordered_json(*v.scheduled_time) : nullptr;
}

// The field names here are the ones shape_of<DOStateSnapshot> reads back; a rename on one side
// alone breaks the import of exported documents.
void to_json(nlohmann::ordered_json& j, const DOStateSnapshot& v) {
  j = nlohmann::ordered_json{
      {"instance_id", v.instance_id}, {"class_name", v.class_name}, {"entries", v.entries}};
  j["alarm"] = v.alarm ? nlohmann::ordered_json(*v.alarm) : nullptr;
  if (v.entries.empty())
    j["entries"] = nlohmann::ordered_json::array();
}

void to_json(nlohmann::ordered_json& j, const DOSqlTable& v) {
  j = nlohmann::ordered_json{{"name", v.name}};
  j["row_count"] = v.row_count ? nlohmann::ordered_json(*v.row_count) : nullptr;
}

Result<std::vector<DOInstance>> list_instances(const fs::path& do_state_dir) {
  std::vector<DOInstance> instances;
  std::error_code ec;
  (void)fs::status(do_state_dir, ec);
  if (ec) {
    TB_DEBUG(kLogTarget, "DO state directory does not exist", {"path", path_text(do_state_dir)});
    return instances;
  }
  fs::directory_iterator folders(do_state_dir, ec);
  if (ec)
    return io_error(ec);
  for (fs::directory_iterator end; folders != end; folders.increment(ec)) {
    if (ec)
      return io_error(ec);
    // An entry whose type cannot be read is skipped, unlike a folder that cannot be listed, which
    // ends the call with an error.
    std::error_code kind_ec;
    if (!folders->is_directory(kind_ec))
      continue;
    const auto class_name = class_of_folder(folders->path().filename().string());
    if (!class_name)
      continue;
    fs::directory_iterator files(folders->path(), ec);
    if (ec)
      return io_error(ec);
    for (; files != end; files.increment(ec)) {
      if (ec)
        return io_error(ec);
      if (!files->is_regular_file(kind_ec))
        continue;
      auto id = instance_of_file(files->path().filename().string());
      if (!id)
        continue;
      std::error_code size_ec;
      const auto size = files->file_size(size_ec);
      instances.push_back(DOInstance{std::move(*id), *class_name, path_text(files->path()),
                                     size_ec ? 0 : static_cast<std::uint64_t>(size),
                                     key_count(files->path())});
    }
    // An increment that fails makes files equal to end, which leaves the inner loop without
    // passing the check inside it. The error must be tested here, before folders.increment
    // overwrites ec and the listing silently comes up short.
    if (ec)
      return io_error(ec);
  }
  if (ec)
    return io_error(ec);
  TB_DEBUG(kLogTarget, "Found DO instances", {"count", instances.size()});
  return instances;
}

Result<std::vector<DOStorageEntry>> read_entries(const fs::path& file) {
  auto db = TB_TRY(open(file, Access::Read));
  std::vector<DOStorageEntry> entries;
  if (!has_table(db, kHasKv)) {
    TB_DEBUG(kLogTarget, "DO instance has no _cf_KV table (empty/old)", {"path", path_text(file)});
    return entries;
  }
  auto prepared = db.prepare("SELECT key, value FROM _cf_KV ORDER BY key");
  if (auto* error = std::get_if<SqliteError>(&prepared)) {
    TB_ERROR(kLogTarget, "Failed to prepare DO storage query", {"error", error->message});
    return DatabaseError::sqlite_query_failed(error->message);
  }
  auto& statement = std::get<database::Statement>(prepared);
  while (true) {
    auto row = statement.step();
    // A read that stops part-way is a failure, never a shorter list.
    if (auto* error = std::get_if<SqliteError>(&row)) {
      TB_ERROR(kLogTarget, "Failed to query DO storage", {"error", error->message});
      return DatabaseError::sqlite_query_failed(error->message);
    }
    if (!std::get<bool>(row))
      break;
    // Only text keys in valid UTF-8 with blob values become entries. Other rows are passed over
    // without an error, so they do not appear in an export either.
    if (statement.column_type(0) != SQLITE_TEXT || statement.column_type(1) != SQLITE_BLOB)
      continue;
    auto key = statement.column_text(0);
    if (!std::holds_alternative<std::string>(key) || !utils::is_utf8(std::get<std::string>(key)))
      continue;
    const std::string value = statement.column_blob(1);
    entries.push_back(DOStorageEntry{std::move(std::get<std::string>(key)),
                                     format_value_preview(value), to_hex(value), value.size()});
  }
  return entries;
}

Result<DOAlarm> read_alarm(const fs::path& file) {
  std::error_code ec;
  // open reports a missing file as an error, while here no file simply means no alarm, so
  // existence is tested first.
  if (!fs::exists(file, ec))
    return DOAlarm{};
  auto db = TB_TRY(open(file, Access::Read));
  if (!has_table(db, kHasMetadata))
    return DOAlarm{};
  const auto ns = single_integer(db, "SELECT value FROM _cf_METADATA WHERE key = 1");
  if (!ns)
    return DOAlarm{};
  // Nanoseconds to milliseconds, dropping the remainder: 1700000000123456789 gives 1700000000123.
  return DOAlarm{*ns / 1'000'000};
}

Result<std::vector<DOSqlTable>> read_sql_tables(const fs::path& file) {
  // An unescaped underscore in LIKE stands for any one character, so '_cf_%' would also hide a
  // user table called xcfy1; hence the ESCAPE clauses below.
  auto db = TB_TRY(open(file, Access::Read));
  // The runtime's own tables: the entries and metadata ("_cf_", which user
  // code may not use), SQLite's, and the local simulator's object names.
  auto listed = db.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '\\_cf\\_%' "
      "ESCAPE '\\' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE "
      "'\\_\\_miniflare\\_%' ESCAPE '\\' ORDER BY name");
  if (auto* error = std::get_if<SqliteError>(&listed))
    return DatabaseError::sqlite_query_failed(error->message);
  auto& statement = std::get<database::Statement>(listed);
  std::vector<DOSqlTable> tables;
  while (true) {
    auto row = statement.step();
    if (auto* error = std::get_if<SqliteError>(&row))
      return DatabaseError::sqlite_query_failed(error->message);
    if (!std::get<bool>(row))
      break;
    auto name = statement.column_text(0);
    if (std::holds_alternative<std::string>(name))
      tables.push_back(DOSqlTable{std::move(std::get<std::string>(name)), std::nullopt});
  }
  for (auto& table : tables) {
    // The name comes from the file: quoted as an identifier, never spliced raw.
    const std::string count = "SELECT COUNT(*) FROM " + database::quote_identifier(table.name);
    // A table that cannot be counted keeps row_count empty and stays in the list.
    if (const auto rows = single_integer(db, count.c_str()); rows && *rows >= 0)
      table.row_count = static_cast<std::uint64_t>(*rows);
    // Done after counting, because the query needs the name byte for byte as the file stores it; a
    // replaced character would name another table or none.
    table.name = utils::lossy_utf8(table.name);
  }
  return tables;
}

Status delete_key(const fs::path& file, const std::string& key) {
  auto db = TB_TRY(open(file, Access::Write));
  // The key is bound as a parameter, not put into the SQL. A key that is not there deletes no row
  // and still succeeds, whereas a file without _cf_KV fails when the statement is prepared.
  if (auto error = run(db, "DELETE FROM _cf_KV WHERE key = ?", key)) {
    TB_ERROR(kLogTarget, "Failed to delete DO key", {"error", error->message}, {"key", key});
    return DatabaseError::delete_failed(error->message);
  }
  return ok_status();
}

Status clear_entries(const fs::path& file) {
  auto db = TB_TRY(open(file, Access::Write));
  // Removes the key-value rows alone; the alarm in _cf_METADATA and the object's own tables stay
  // as they are.
  if (auto error = run(db, "DELETE FROM _cf_KV")) {
    TB_ERROR(kLogTarget, "Failed to clear DO storage", {"error", error->message});
    return DatabaseError::delete_failed(error->message);
  }
  return ok_status();
}

std::string export_document(const DOStateSnapshot& snapshot) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where dump would otherwise throw.
  return nlohmann::ordered_json(snapshot).dump(2, ' ', false,
                                               nlohmann::json::error_handler_t::replace);
}

}  // namespace tollbrook::durable_objects

// ---- reading the export document -------------------------------------------

namespace tollbrook::utils::schema {

namespace dob = tollbrook::durable_objects;

// Explicit specialisations must be declared before the first use that would instantiate the
// template, so these three stand ahead of read_import_document.
template <>
const RecordShape& shape_of<dob::DOAlarm>() {
  static const RecordShape s = describe<dob::DOAlarm>(
      "DOAlarm", {FieldShape{"scheduled_time", false, [](ValueSource& src, void* record) {
                               auto& slot = static_cast<dob::DOAlarm*>(record)->scheduled_time;
                               return src.read_optional([&] {
                                 std::int64_t value = 0;
                                 // The cast is valid for a JSON source alone, so this shape must
                                 // not be used to read from another kind of ValueSource. slot is
                                 // assigned after a successful read, so a failure leaves it empty.
                                 if (!static_cast<strict_json::JsonSource&>(src).read_i64(value))
                                   return false;
                                 slot = value;
                                 return true;
                               });
                             }}});
  return s;
}

template <>
const RecordShape& shape_of<dob::DOStorageEntry>() {
  static const RecordShape s = describe<dob::DOStorageEntry>(
      "DOStorageEntry", {field<&dob::DOStorageEntry::key>("key"),
                         field<&dob::DOStorageEntry::value_preview>("value_preview"),
                         field<&dob::DOStorageEntry::value_hex>("value_hex"),
                         FieldShape{"value_size", true, [](ValueSource& src, void* record) {
                                      return src.read_unsigned(
                                          static_cast<dob::DOStorageEntry*>(record)->value_size,
                                          std::numeric_limits<std::uint64_t>::max(), "u64");
                                    }}});
  return s;
}

template <>
const RecordShape& shape_of<dob::DOStateSnapshot>() {
  FieldShape entries = field<&dob::DOStateSnapshot::entries>("entries");
  // An import replaces all rows, so a document without entries has to be refused: taken as an
  // empty list, it would clear the storage.
  entries.required = true;
  static const RecordShape s = describe<dob::DOStateSnapshot>(
      "DOStateSnapshot", {field<&dob::DOStateSnapshot::instance_id>("instance_id"),
                          field<&dob::DOStateSnapshot::class_name>("class_name"), entries,
                          field<&dob::DOStateSnapshot::alarm>("alarm")});
  return s;
}

}  // namespace tollbrook::utils::schema

namespace tollbrook::durable_objects {

Result<std::vector<ImportRow>> read_import_document(std::string_view json_text) {
  auto parsed = utils::strict_json::read<DOStateSnapshot>(json_text);
  if (!parsed) {
    const std::string message = parsed.error().display();
    TB_ERROR(kLogTarget, "Invalid JSON for DO state import", {"error", message});
    return ValidationError::invalid_json(message);
  }
  std::vector<ImportRow> rows;
  rows.reserve(parsed.value().entries.size());
  // The key and the decoded value_hex are all that goes into a row; the other fields are parsed
  // but not used here. One bad hex value refuses the whole document.
  for (auto& entry : parsed.value().entries) {
    auto bytes = from_hex(entry.value_hex);
    if (bytes.index() == kHexError) {
      const std::string message = std::get<kHexError>(bytes);
      TB_ERROR(kLogTarget, "Invalid hex value in import data", {"error", message});
      return ValidationError::invalid_hex(std::get<kHexError>(bytes));
    }
    rows.push_back(ImportRow{std::move(entry.key), std::move(std::get<kHexBytes>(bytes))});
  }
  return rows;
}

Status replace_entries(const fs::path& file, const std::vector<ImportRow>& rows) {
  auto db = TB_TRY(open(file, Access::Write));
  // Once begin has succeeded, an early return destroys this object and so rolls back, which
  // restores the rows deleted below.
  Transaction transaction(db);
  if (auto error = transaction.begin())
    return DatabaseError::delete_failed(error->message);
  if (auto error = run(db, "DELETE FROM _cf_KV")) {
    TB_ERROR(kLogTarget, "Failed to clear DO storage", {"error", error->message});
    return DatabaseError::delete_failed(error->message);
  }
  static const char kEmpty = 0;
  for (const auto& row : rows) {
    // Where the table keeps its keys unique, a key repeated in the document ends with the value of
    // its last row; a plain INSERT would fail on the second one.
    auto prepared = db.prepare("INSERT OR REPLACE INTO _cf_KV (key, value) VALUES (?, ?)");
    std::optional<SqliteError> error;
    if (auto* failed = std::get_if<SqliteError>(&prepared)) {
      error = *failed;
    } else {
      auto& insert = std::get<database::Statement>(prepared);
      // A zero-length blob, never NULL: SQLite binds a null pointer as NULL.
      error = insert.bind_text(1, row.key);
      if (!error)
        error =
            insert.bind_blob(2, row.value.empty() ? &kEmpty : row.value.data(), row.value.size());
      if (!error)
        error = insert.run();
    }
    if (error) {
      TB_ERROR(kLogTarget, "Failed to insert DO entry", {"error", error->message},
               {"key", row.key});
      return DatabaseError::save_failed(error->message);
    }
  }
  if (auto error = transaction.commit())
    return DatabaseError::save_failed(error->message);
  return ok_status();
}

}  // namespace tollbrook::durable_objects
