#pragma once

// Hyperdrive explorer: the PostgreSQL database behind a binding's local
// connection string, reached directly (no dev server in between).

#include "hyperdrive/explorer.hpp"
#include "utils/error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::hyperdrive {

Result<tollbrook::hyperdrive::HyperdriveConnectionInfo> hyperdrive_test_connection(
    std::string connection_string);
Result<tollbrook::hyperdrive::HyperdriveQueryResult> hyperdrive_query(std::string connection_string,
                                                                      std::string sql);
Result<std::vector<tollbrook::hyperdrive::HyperdriveTableInfo>> hyperdrive_get_tables(
    std::string connection_string);
Result<std::vector<tollbrook::hyperdrive::HyperdriveColumnInfo>> hyperdrive_get_schema(
    std::string connection_string, std::string table_name, std::optional<std::string> schema_name);

}  // namespace tollbrook::commands::hyperdrive
