#include "commands/d1.hpp"

#include "services/context.hpp"
#include "utils/validation.hpp"

namespace tollbrook::commands::d1 {

using services::context::ProjectContext;
using wrangler::api::JsonValue;

namespace {
// SQLite numbers the columns of a composite primary key 1, 2 and so on in pk, so the test is for
// nonzero rather than for 1.
bool nonzero_integer(const JsonValue& cell) {
  const auto value = cell.as_i64();
  return cell.is_integer() && value && *value != 0;
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const TableSchema& v) {
  j = nlohmann::ordered_json{
      {"name", v.name}, {"type", v.type}, {"notnull", v.notnull}, {"pk", v.pk}};
}

std::vector<TableSchema> table_schema_from_rows(const std::vector<std::vector<JsonValue>>& rows) {
  std::vector<TableSchema> columns;
  columns.reserve(rows.size());
  for (const auto& row : rows) {
    TableSchema column;
    // Cells are read by position, so each index needs its own length check: a row of four cells
    // can set name, type and notnull but leaves pk false. A shorter row still adds a column with
    // its defaults, which keeps one column per row.
    if (row.size() >= 2) {
      if (row[1].is_string())
        column.name = row[1].as_string();
      if (row.size() >= 3 && row[2].is_string())
        column.type = row[2].as_string();
      column.notnull = row.size() >= 4 && nonzero_integer(row[3]);
      column.pk = row.size() >= 6 && nonzero_integer(row[5]);
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

Result<wrangler::api::D1QueryResult> d1_query(std::string project_path, std::string database,
                                              std::string sql,
                                              std::optional<std::vector<nlohmann::json>> params,
                                              SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.d1_query(database, sql, params);
}

Result<std::vector<std::string>> d1_get_tables(
    std::string project_path, std::string database,
    SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.d1_get_tables(database);
}

Result<std::vector<TableSchema>> d1_get_schema(
    std::string project_path, std::string database, std::string table,
    SharedPtr<wrangler::ProcessManager> process_manager) {
  // Runs before the context is obtained, so a rejected name costs no query.
  TB_TRY_STATUS(utils::validation::validate_table_name(table, "table"));
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // Names travel as bound parameters, never as SQL text. "main.users" names
  // the table users of the schema main; a table whose own name holds a dot
  // is found by its whole name when the split finds nothing.
  if (const auto dot = table.find('.'); dot != std::string::npos) {
    const auto split = TB_TRY(context.client.d1_query(
        database, "SELECT * FROM pragma_table_info(?, ?)",
        std::vector<nlohmann::json>{table.substr(dot + 1), table.substr(0, dot)}));
    if (!split.rows.empty())
      return table_schema_from_rows(split.rows);
  }
  // Reached by names without a dot and by dotted ones whose split gave no rows. No rows here gives
  // an empty list, not an error.
  const auto result = TB_TRY(context.client.d1_query(database, "SELECT * FROM pragma_table_info(?)",
                                                     std::vector<nlohmann::json>{table}));
  return table_schema_from_rows(result.rows);
}

}  // namespace tollbrook::commands::d1
