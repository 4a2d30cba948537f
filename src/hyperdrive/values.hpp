#pragma once

// PostgreSQL cells to JSON, by the column's type. Cells arrive in the binary
// format of the extended protocol; a cell that cannot be decoded as its type
// becomes null, and a type not listed here becomes its text (for the types
// read as text) or "<type name>". Nothing here fails.

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tollbrook::hyperdrive {

namespace oid {
inline constexpr Oid kBool = 16, kInt2 = 21, kInt4 = 23, kInt8 = 20, kFloat4 = 700, kFloat8 = 701,
                     kJson = 114, kJsonb = 3802, kName = 19, kText = 25, kBpchar = 1042,
                     kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
                     kTimestamptz = 1184, kUuid = 2950, kUnknown = 705;
}

// Whether a type has a conversion of its own (every other needs its name).
bool has_own_conversion(Oid type);
// The catalogue name of common built-in types; none for the rest.
std::optional<std::string_view> builtin_type_name(Oid type);

// One cell. `bytes` is none for SQL NULL; `type_name` is used for the types
// without a conversion of their own.
nlohmann::json pg_value_to_json(Oid type, std::optional<std::string_view> bytes,
                                std::string_view type_name);

// A cell of a text column (as the catalogue returns them), as valid UTF-8.
std::string text_cell(const PGresult* r, int row, int col);
// A cell of a bool column in the binary format; NULL reads as false.
bool bool_cell(const PGresult* r, int row, int col);

// Names of the result's column types that are neither converted nor built in,
// looked up by the caller in the catalogue.
using TypeNames = std::unordered_map<Oid, std::string>;

}  // namespace tollbrook::hyperdrive
