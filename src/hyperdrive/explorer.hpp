#pragma once

// The four ways of looking at the PostgreSQL database behind a Hyperdrive
// binding: test the connection, list tables, describe a table, run SQL. Each
// call opens its own connection and closes it before it returns.

#include "hyperdrive/origins.hpp"
#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::hyperdrive {

// Every step ends by its limit, so a dead host never holds a pool thread.
struct Limits {
  std::chrono::seconds connect{10};
  std::chrono::seconds statement{30};
};

struct HyperdriveConnectionInfo {
  std::string binding;
  std::string id;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> database;
  std::optional<std::string> user;
  bool is_connected = false;
  std::optional<std::string> error;
};
void to_json(nlohmann::ordered_json& j, const HyperdriveConnectionInfo& info);

struct HyperdriveQueryResult {
  std::vector<std::string> columns;
  std::vector<nlohmann::ordered_json> rows;  // one array per row
  std::uint64_t row_count = 0;
  // Per result column, the stored table column it shows, by the server; one
  // for each column of the statement's result even when `columns` is empty.
  std::vector<std::optional<ColumnOrigin>> origins;
};
void to_json(nlohmann::ordered_json& j, const HyperdriveQueryResult& result);

struct HyperdriveTableInfo {
  std::string name;
  std::string schema;
  std::string table_type;
};
void to_json(nlohmann::ordered_json& j, const HyperdriveTableInfo& table);

struct HyperdriveColumnInfo {
  std::string name;
  std::string data_type;
  bool is_nullable = false;
  std::optional<std::string> column_default;
  bool is_primary_key = false;
};
void to_json(nlohmann::ordered_json& j, const HyperdriveColumnInfo& column);

// Never fails: every failure is reported inside the record.
HyperdriveConnectionInfo test_connection(const std::string& connection_string,
                                         const Limits& limits = {});
Result<HyperdriveQueryResult> query(const std::string& connection_string, const std::string& sql,
                                    const Limits& limits = {});
Result<std::vector<HyperdriveTableInfo>> get_tables(const std::string& connection_string,
                                                    const Limits& limits = {});
// Schema "public" when none is given.
Result<std::vector<HyperdriveColumnInfo>> get_schema(const std::string& connection_string,
                                                     const std::string& table_name,
                                                     const std::optional<std::string>& schema_name,
                                                     const Limits& limits = {});

}  // namespace tollbrook::hyperdrive
