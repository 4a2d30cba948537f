/*
 * Answers four requests about a PostgreSQL database by sending statements over a connection and
 * copying the results into plain records that to_json() can serialise. Listing tables, describing
 * a table and running SQL share one path: connect() gives a PgConnection, run() executes on it
 * under a fresh deadline, and both log a failure and turn it into a HyperdriveError. The two
 * catalogue listings pass expect_types() before a cell is read, while query() first asks the same
 * connection for column origins and type names. The connection test uses PgConnection directly,
 * because its failures become text in the record. Calls share nothing but constants.
 */
#include "hyperdrive/explorer.hpp"

#include "hyperdrive/connection.hpp"
#include "hyperdrive/connection_string.hpp"
#include "hyperdrive/values.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <set>

namespace tollbrook::hyperdrive {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::hyperdrive";

constexpr std::string_view kTablesSql = R"(
        SELECT
            table_name,
            table_schema,
            table_type
        FROM information_schema.tables
        WHERE table_schema NOT IN ('pg_catalog', 'information_schema')
        ORDER BY table_schema, table_name
    )";

// $1 is the table and $2 the schema, compared exactly, so a name must have the case in which the
// catalogue stores it. The subquery yields no row for a column outside the primary key, and
// COALESCE turns that into false, so the flag is not null. In a key over two columns, both get
// true. The readers address cells by position, so the select order must match get_schema().
constexpr std::string_view kColumnsSql = R"(
        SELECT
            c.column_name,
            c.data_type,
            c.is_nullable = 'YES' as is_nullable,
            c.column_default,
            COALESCE(
                (SELECT true FROM information_schema.table_constraints tc
                 JOIN information_schema.key_column_usage kcu
                    ON tc.constraint_name = kcu.constraint_name
                    AND tc.table_schema = kcu.table_schema
                 WHERE tc.constraint_type = 'PRIMARY KEY'
                    AND tc.table_name = c.table_name
                    AND tc.table_schema = c.table_schema
                    AND kcu.column_name = c.column_name
                 LIMIT 1),
                false
            ) as is_primary_key
        FROM information_schema.columns c
        WHERE c.table_name = $1 AND c.table_schema = $2
        ORDER BY c.ordinal_position
    )";

std::uint64_t whole_seconds(std::chrono::seconds s) {
  return static_cast<std::uint64_t>(s.count());
}

// Opens a connection; failures are logged under `failed_level` and returned.
Result<PgConnection> connect(const std::string& connection_string, const Limits& limits,
                             logging::Level failed_level) {
  // The clock starts here and covers connecting alone; each later statement gets its own deadline.
  auto opened = PgConnection::open(connection_string, Deadline::after(limits.connect));
  if (opened.ok())
    return std::move(*opened.value);
  // Tested before the general case because a time-out carries no text; the message is built from
  // the limit instead, 10 seconds by default.
  if (opened.error.kind == PgError::Kind::TimedOut) {
    TB_ERROR(kLogTarget, "Hyperdrive connection timed out");
    return HyperdriveError::connection_timeout(whole_seconds(limits.connect));
  }
  TB_LOG(failed_level, kLogTarget, "Hyperdrive connection failed", {"error", opened.error.text});
  return HyperdriveError::connection_failed(opened.error.text);
}

// Runs one statement; `failed_message` names the failure in the log.
Result<PgResult> run(PgConnection& connection, std::string_view sql,
                     const std::vector<std::string>& params, const Limits& limits,
                     std::string_view failed_message, logging::Fields extra = {}) {
  // Extended protocol means binary cells, which the readers of these results depend on. It also
  // accepts just one statement per call, so SQL holding two is refused by the server.
  auto ran = connection.exec(sql, params, Protocol::Extended, Deadline::after(limits.statement));
  if (ran.ok())
    return std::move(*ran.value);
  if (ran.error.kind == PgError::Kind::TimedOut) {
    TB_ERROR(kLogTarget, "Hyperdrive query timed out");
    return HyperdriveError::query_timeout(whole_seconds(limits.statement));
  }
  // A broken connection gets this warning in addition to the error entry below; the caller still
  // receives query_failed.
  if (ran.error.connection_lost)
    TB_WARN(kLogTarget, "Hyperdrive connection handler error", {"error", ran.error.text});
  // Put in front, so the entry reads error first and then the caller's own fields, such as the
  // table name from get_schema().
  extra.insert(extra.begin(), {"error", ran.error.text});
  TB_LOG(logging::Level::Error, kLogTarget, failed_message, std::move(extra));
  return HyperdriveError::query_failed(ran.error.text);
}

// The catalogue rows are read by the types they should have; anything else
// is an error text, never a crash.
Status expect_types(const PGresult* r, std::initializer_list<Oid> types) {
  // Types come from the row description, so the check works on an empty result too. Only kBool is
  // compared exactly; any other entry just means some text type. That leeway is needed because
  // information_schema columns are domains, for which the server reports the base type, such as
  // name or varchar.
  int col = 0;
  for (Oid type : types) {
    const Oid got = PQftype(r, col);
    const bool texty = got == oid::kText || got == oid::kVarchar || got == oid::kName;
    const bool ok = type == oid::kBool ? got == oid::kBool : texty;
    if (!ok) {
      return HyperdriveError::query_failed(
          fmt::format("unexpected type {} of catalogue column {}", got, PQfname(r, col)));
    }
    ++col;
  }
  return ok_status();
}

// Names of the column types without a conversion of their own, from the
// catalogue when they are not common built-ins.
TypeNames column_type_names(PgConnection& connection, const PGresult* r, const Limits& limits) {
  TypeNames names;
  // A set, so that a type used by several columns is asked for once.
  std::set<Oid> missing;
  for (int col = 0; col < PQnfields(r); ++col) {
    const Oid type = PQftype(r, col);
    if (has_own_conversion(type) || names.contains(type))
      continue;
    if (auto name = builtin_type_name(type))
      names.emplace(type, std::string(*name));
    else
      missing.insert(type);
  }
  // Saves a round trip when the built-in names cover everything.
  if (missing.empty())
    return names;
  // Builds a PostgreSQL array literal to send as a single parameter: types 16400 and 16412 give
  // {16400,16412}. The size test adds a comma only once something follows the opening brace.
  std::string list = "{";
  for (Oid type : missing)
    list += (list.size() > 1 ? "," : "") + std::to_string(type);
  list += "}";
  auto found =
      connection.exec("SELECT oid::int8, typname::text FROM pg_type WHERE oid = ANY($1::oid[])",
                      {list}, Protocol::Extended, Deadline::after(limits.statement));
  // A failed lookup is not reported: it only costs the names, and the query's rows are still
  // returned.
  if (found.ok()) {
    const PGresult* t = found.value->get();
    for (int row = 0; row < PQntuples(t); ++row) {
      // The fixed length of 8 and kInt8 belong to the oid::int8 cast in the statement; change them
      // together. An oid is an unsigned 32-bit number, so int8 holds its whole range where int4
      // would not.
      auto type = pg_value_to_json(oid::kInt8, std::string_view(PQgetvalue(t, row, 0), 8), "");
      names.emplace(static_cast<Oid>(type.get<std::int64_t>()), text_cell(t, row, 1));
    }
  }
  // Fills only the gaps, since try_emplace leaves a found name alone. An unresolved type 16400 is
  // named "oid 16400".
  for (Oid type : missing)
    names.try_emplace(type, fmt::format("oid {}", type));
  return names;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const HyperdriveConnectionInfo& info) {
  // An absent value is written as null, so the keys are the same for every record.
  auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
  j = nlohmann::ordered_json{{"binding", info.binding},          {"id", info.id},
                             {"host", opt(info.host)},           {"port", opt(info.port)},
                             {"database", opt(info.database)},   {"user", opt(info.user)},
                             {"isConnected", info.is_connected}, {"error", opt(info.error)}};
}

void to_json(nlohmann::ordered_json& j, const HyperdriveQueryResult& result) {
  j = nlohmann::ordered_json::object();
  j["columns"] = result.columns;
  j["rows"] = nlohmann::ordered_json::array();
  // Works on the underlying vector, which can reserve its room at once; each row goes in as one
  // nested array.
  auto& rows = j["rows"].get_ref<nlohmann::ordered_json::array_t&>();
  rows.reserve(result.rows.size());
  for (const auto& row : result.rows)
    rows.push_back(row);
  j["rowCount"] = result.row_count;
  j["origins"] = nlohmann::ordered_json::array();
  // A column without a stored origin becomes null rather than being dropped, which keeps positions
  // in step with the result columns.
  for (const auto& origin : result.origins)
    j["origins"].push_back(origin ? nlohmann::ordered_json(*origin) : nullptr);
}

void to_json(nlohmann::ordered_json& j, const HyperdriveTableInfo& table) {
  j = nlohmann::ordered_json{
      {"name", table.name}, {"schema", table.schema}, {"tableType", table.table_type}};
}

void to_json(nlohmann::ordered_json& j, const HyperdriveColumnInfo& column) {
  j = nlohmann::ordered_json{
      {"name", column.name},
      {"dataType", column.data_type},
      {"isNullable", column.is_nullable},
      {"columnDefault",
       column.column_default ? nlohmann::ordered_json(*column.column_default) : nullptr},
      {"isPrimaryKey", column.is_primary_key}};
}

HyperdriveConnectionInfo test_connection(const std::string& connection_string,
                                         const Limits& limits) {
  TB_DEBUG(kLogTarget, "Testing Hyperdrive connection",
           {"connection", mask_connection_string(connection_string)});
  // The binding and id stay empty here, as the connection string is all this function knows.
  HyperdriveConnectionInfo info;
  const auto parts = parse_connection_string(connection_string);
  // A keyword=value string yields no parts, yet the connection is still tried: host, port,
  // database and user are then null even when the test succeeds.
  if (parts) {
    info.host = parts->host;
    info.port = parts->port;
    info.database = parts->database;
    info.user = parts->user;
  }
  auto opened = PgConnection::open(connection_string, Deadline::after(limits.connect));
  if (!opened.ok()) {
    info.error = opened.error.kind == PgError::Kind::TimedOut
                     ? HyperdriveError::connection_timeout(whole_seconds(limits.connect)).display()
                     : opened.error.text;
    TB_WARN(kLogTarget, "Hyperdrive connection failed", {"error", *info.error});
    return info;
  }
  // An opened connection alone does not count as success; is_connected is set only after the
  // server has answered a statement.
  auto ran =
      opened.value->exec("SELECT 1", {}, Protocol::Simple, Deadline::after(limits.statement));
  if (!ran.ok()) {
    info.error = ran.error.kind == PgError::Kind::TimedOut
                     ? HyperdriveError::query_timeout(whole_seconds(limits.statement)).display()
                     : ran.error.text;
    TB_WARN(kLogTarget, "Hyperdrive test query failed", {"error", *info.error});
    return info;
  }
  logging::Fields fields;
  if (parts) {
    fields.emplace_back("host", parts->host);
    fields.emplace_back("database", parts->database);
  }
  TB_LOG(logging::Level::Info, kLogTarget, "Hyperdrive connection successful", std::move(fields));
  info.is_connected = true;
  return info;
}

Result<HyperdriveQueryResult> query(const std::string& connection_string, const std::string& sql,
                                    const Limits& limits) {
  TB_DEBUG(kLogTarget, "Executing Hyperdrive query",
           {"connection", mask_connection_string(connection_string)}, {"sql", sql});
  auto connection = TB_TRY(connect(connection_string, limits, logging::Level::Error));
  TB_DEBUG(kLogTarget, "Connected to Hyperdrive database");
  const PgResult result = TB_TRY(run(connection, sql, {}, limits, "Hyperdrive query failed"));
  const PGresult* r = result.get();
  const int rows = PQntuples(r);
  const int cols = PQnfields(r);
  TB_INFO(kLogTarget, "Hyperdrive query completed", {"row_count", rows});
  HyperdriveQueryResult out;
  // Counts rows returned, not rows affected: an INSERT without RETURNING gives 0.
  out.row_count = static_cast<std::uint64_t>(rows);
  // Known from the row description, so told also when no row came.
  out.origins = column_origins(connection, r, Deadline::after(limits.statement));
  if (rows == 0)
    return out;
  // May run one more statement on this connection. The result r stays valid meanwhile, because a
  // PGresult is independent of its connection until PQclear.
  const TypeNames names = column_type_names(connection, r, limits);
  std::vector<Oid> types(static_cast<std::size_t>(cols));
  // These views point into the strings held by names, so names must stay alive and unchanged until
  // the last cell is converted. A column with its own conversion keeps an empty view.
  std::vector<std::string_view> type_names(static_cast<std::size_t>(cols));
  for (int col = 0; col < cols; ++col) {
    // Column names can hold bytes that are not valid UTF-8, which the JSON library refuses by
    // default when it writes text.
    out.columns.push_back(utils::lossy_utf8(PQfname(r, col)));
    types[col] = PQftype(r, col);
    if (auto it = names.find(types[col]); it != names.end())
      type_names[col] = it->second;
  }
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    auto& array = cells.get_ref<nlohmann::ordered_json::array_t&>();
    array.reserve(static_cast<std::size_t>(cols));
    for (int col = 0; col < cols; ++col) {
      // Stays empty for SQL NULL. The test is needed because PQgetvalue returns an empty string
      // for NULL, just as for an empty text. The length is passed explicitly since binary values
      // may contain zero bytes.
      std::optional<std::string_view> bytes;
      if (PQgetisnull(r, row, col) == 0) {
        bytes = std::string_view(PQgetvalue(r, row, col),
                                 static_cast<std::size_t>(PQgetlength(r, row, col)));
      }
      array.emplace_back(pg_value_to_json(types[col], bytes, type_names[col]));
    }
    out.rows.push_back(std::move(cells));
  }
  return out;
}

Result<std::vector<HyperdriveTableInfo>> get_tables(const std::string& connection_string,
                                                    const Limits& limits) {
  TB_DEBUG(kLogTarget, "Fetching Hyperdrive tables");
  auto connection = TB_TRY(connect(connection_string, limits, logging::Level::Error));
  const PgResult result = TB_TRY(run(connection, kTablesSql, {}, limits, "Failed to fetch tables"));
  TB_TRY_STATUS(expect_types(result.get(), {oid::kText, oid::kText, oid::kText}));
  std::vector<HyperdriveTableInfo> tables;
  // Cells 0, 1 and 2 follow the select order of kTablesSql: name, schema, type.
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    tables.push_back({text_cell(result.get(), row, 0), text_cell(result.get(), row, 1),
                      text_cell(result.get(), row, 2)});
  }
  TB_INFO(kLogTarget, "Fetched Hyperdrive tables", {"count", tables.size()});
  return tables;
}

Result<std::vector<HyperdriveColumnInfo>> get_schema(const std::string& connection_string,
                                                     const std::string& table_name,
                                                     const std::optional<std::string>& schema_name,
                                                     const Limits& limits) {
  // Only a missing schema becomes "public"; an empty string is used as given.
  const std::string schema = schema_name.value_or("public");
  TB_DEBUG(kLogTarget, "Fetching table schema", {"table", table_name}, {"schema", schema});
  auto connection = TB_TRY(connect(connection_string, limits, logging::Level::Error));
  // The order of the parameters fixes which is $1 and which $2; swapped, the statement would still
  // run but look for the wrong table.
  const PgResult result = TB_TRY(run(connection, kColumnsSql, {table_name, schema}, limits,
                                     "Failed to fetch schema", {{"table", table_name}}));
  const PGresult* r = result.get();
  TB_TRY_STATUS(expect_types(r, {oid::kText, oid::kText, oid::kBool, oid::kText, oid::kBool}));
  std::vector<HyperdriveColumnInfo> columns;
  for (int row = 0; row < PQntuples(r); ++row) {
    HyperdriveColumnInfo column;
    column.name = text_cell(r, row, 0);
    column.data_type = text_cell(r, row, 1);
    column.is_nullable = bool_cell(r, row, 2);
    // Keeps a column without a default apart from one whose default is an empty text.
    if (PQgetisnull(r, row, 3) == 0)
      column.column_default = text_cell(r, row, 3);
    column.is_primary_key = bool_cell(r, row, 4);
    columns.push_back(std::move(column));
  }
  TB_INFO(kLogTarget, "Fetched table schema", {"table", table_name},
          {"column_count", columns.size()});
  // A table the catalogue does not show gives an empty list, not an error.
  return columns;
}

}  // namespace tollbrook::hyperdrive
