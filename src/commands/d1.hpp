#pragma once

// D1 browser: run SQL, list tables, read a table's columns, all through the
// project's running dev server.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/types.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::d1 {

// One column of a table, as SQLite's table_info reports it.
struct TableSchema {
  std::string name;
  std::string type;
  bool notnull = false;
  bool pk = false;
  bool operator==(const TableSchema&) const = default;
};
void to_json(nlohmann::ordered_json& j, const TableSchema& v);

// Rows of table_info (cid, name, type, notnull, dflt_value, pk) as columns;
// cells of another shape count as empty or false.
std::vector<TableSchema> table_schema_from_rows(
    const std::vector<std::vector<wrangler::api::JsonValue>>& rows);

Result<wrangler::api::D1QueryResult> d1_query(std::string project_path, std::string database,
                                              std::string sql,
                                              std::optional<std::vector<nlohmann::json>> params,
                                              SharedPtr<wrangler::ProcessManager> process_manager);
Result<std::vector<std::string>> d1_get_tables(std::string project_path, std::string database,
                                               SharedPtr<wrangler::ProcessManager> process_manager);
Result<std::vector<TableSchema>> d1_get_schema(std::string project_path, std::string database,
                                               std::string table,
                                               SharedPtr<wrangler::ProcessManager> process_manager);

}  // namespace tollbrook::commands::d1
