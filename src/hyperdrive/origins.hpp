#pragma once

// Where the server says each result column comes from: the table and column
// whose stored value it shows, as libpq reports them (PQftable, PQftablecol),
// named through the catalogue. Nothing here fails: a column whose origin
// cannot be named has none.

#include "hyperdrive/connection.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::hyperdrive {

struct ColumnOrigin {
  std::string schema;
  std::string table;
  std::string column;
};
void to_json(nlohmann::ordered_json& j, const ColumnOrigin& origin);

// One entry per column of `r`. None for a computed value, a column of a view
// of several tables and the like, and for a table with inheritance children,
// since its rows may be stored in any of them. A partitioned table keeps its
// origin: its key spans its partitions.
std::vector<std::optional<ColumnOrigin>> column_origins(PgConnection& connection, const PGresult* r,
                                                        Deadline deadline);

}  // namespace tollbrook::hyperdrive
