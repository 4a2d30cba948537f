/*
 * Passes each explorer request on to the hyperdrive library and returns its result or error
 * unchanged; nothing is kept between calls, so each carries its own connection string.
 */
#include "commands/hyperdrive.hpp"

namespace tollbrook::commands::hyperdrive {

namespace hd = tollbrook::hyperdrive;

Result<hd::HyperdriveConnectionInfo> hyperdrive_test_connection(std::string connection_string) {
  return hd::test_connection(connection_string);
}

Result<hd::HyperdriveQueryResult> hyperdrive_query(std::string connection_string, std::string sql) {
  return hd::query(connection_string, sql);
}

Result<std::vector<hd::HyperdriveTableInfo>> hyperdrive_get_tables(std::string connection_string) {
  return hd::get_tables(connection_string);
}

// An absent schema_name is passed on as absent, not replaced here.
Result<std::vector<hd::HyperdriveColumnInfo>> hyperdrive_get_schema(
    std::string connection_string, std::string table_name, std::optional<std::string> schema_name) {
  return hd::get_schema(connection_string, table_name, schema_name);
}

}  // namespace tollbrook::commands::hyperdrive
