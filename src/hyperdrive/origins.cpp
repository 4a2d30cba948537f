/*
 * Finds the stored table columns behind the columns of a query result. The table oids and column
 * numbers that libpq keeps for the result are gathered into one set and looked up with a single
 * catalogue query, whose rows are matched back to the result's columns by the same pair. A failed
 * query, or a pair that gets no row, leaves the entries empty.
 */
#include "hyperdrive/origins.hpp"

#include "hyperdrive/values.hpp"

#include <map>
#include <set>
#include <utility>

namespace tollbrook::hyperdrive {

namespace {

// unnest pairs the two arrays by position. Partitions also have pg_inherits rows, so relkind 'p'
// is excluded to keep partitioned tables from being flagged.
constexpr std::string_view kOriginsSql = R"(
        SELECT k.rel::int8, k.col::int8, n.nspname::text, c.relname::text, a.attname::text,
               c.relkind <> 'p' AND EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhparent = c.oid)
        FROM unnest($1::oid[], $2::int2[]) AS k(rel, col)
        JOIN pg_class c ON c.oid = k.rel
        JOIN pg_namespace n ON n.oid = c.relnamespace
        JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.col AND NOT a.attisdropped
    )";

using Key = std::pair<Oid, int>;

// Both arrays come from the same ordered set, so a position means the same key in each: (16384, 1)
// and (16384, 3) give "{16384,16384}" and "{1,3}".
std::string array_text(const std::set<Key>& keys, bool second) {
  std::string list = "{";
  for (const auto& [rel, col] : keys)
    list +=
        (list.size() > 1 ? "," : "") + std::to_string(second ? col : static_cast<long long>(rel));
  return list + "}";
}

std::optional<long long> int8_cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col) != 0 || PQftype(r, col) != oid::kInt8)
    return std::nullopt;
  auto value = pg_value_to_json(
      oid::kInt8,
      std::string_view(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))),
      "");
  if (!value.is_number_integer())
    return std::nullopt;
  return value.get<long long>();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ColumnOrigin& origin) {
  j = nlohmann::ordered_json{
      {"schema", origin.schema}, {"table", origin.table}, {"column", origin.column}};
}

std::vector<std::optional<ColumnOrigin>> column_origins(PgConnection& connection, const PGresult* r,
                                                        Deadline deadline) {
  const int cols = PQnfields(r);
  std::vector<std::optional<ColumnOrigin>> origins(static_cast<std::size_t>(cols));
  std::set<Key> wanted;
  for (int col = 0; col < cols; ++col) {
    // System columns have negative numbers and computed values have 0, so only ordinary table
    // columns are looked up.
    if (PQftable(r, col) != InvalidOid && PQftablecol(r, col) > 0)
      wanted.emplace(PQftable(r, col), PQftablecol(r, col));
  }
  if (wanted.empty())
    return origins;
  auto found = connection.exec(kOriginsSql, {array_text(wanted, false), array_text(wanted, true)},
                               Protocol::Extended, deadline);
  if (!found.ok())
    return origins;
  const PGresult* t = found.value->get();
  std::map<Key, ColumnOrigin> named;
  for (int row = 0; row < PQntuples(t); ++row) {
    const auto rel = int8_cell(t, row, 0);
    const auto col = int8_cell(t, row, 1);
    // A pair is named only when the flag is known to be a bool and is false; bool_cell checks the
    // length but not the type.
    if (!rel || !col || PQftype(t, 5) != oid::kBool || bool_cell(t, row, 5))
      continue;
    named.emplace(Key{static_cast<Oid>(*rel), static_cast<int>(*col)},
                  ColumnOrigin{text_cell(t, row, 2), text_cell(t, row, 3), text_cell(t, row, 4)});
  }
  for (int col = 0; col < cols; ++col) {
    if (auto it = named.find({PQftable(r, col), PQftablecol(r, col)}); it != named.end())
      origins[col] = it->second;
  }
  return origins;
}

}  // namespace tollbrook::hyperdrive
