/*
 * Decodes single PostgreSQL cells from their binary form into JSON values. pg_value_to_json first
 * asks has_own_conversion about the type; if it has one, a switch reads the bytes as text or
 * through big_endian, and dates and times go on through format_date, format_clock and
 * split_timestamp. Bytes of the wrong length or values out of range end as null. text_cell and
 * bool_cell read cells straight from a result, without going through JSON.
 */
#include "hyperdrive/values.hpp"

#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tollbrook::hyperdrive {

namespace {

// Builds the number by shifting bytes in, so the host's byte order plays no part. U is the
// unsigned type of T's size, which lets bit_cast restore the sign or the floating-point bits: FF
// FE as int16 is 65534, then -2. Any other length gives none.
template <class T>
std::optional<T> big_endian(std::string_view bytes) {
  if (bytes.size() != sizeof(T))
    return std::nullopt;
  std::array<unsigned char, sizeof(T)> raw{};
  std::memcpy(raw.data(), bytes.data(), sizeof(T));
  std::uint64_t value = 0;
  for (unsigned char b : raw)
    value = (value << 8) | b;
  using U = std::make_unsigned_t<
      std::conditional_t<std::is_floating_point_v<T>,
                         std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>, T>>;
  return std::bit_cast<T>(static_cast<U>(value));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
struct Civil {
  long long year;
  unsigned month;
  unsigned day;
};
// Moves the start to 0000-03-01, so that a leap day is the last day of its year, and splits the
// count into eras of 400 years, or 146097 days. Day 0 becomes 719468: era 4, day 135080 of the
// era, year 369 of the era, day 306 of the year, month index 10, so January 1. January and
// February belong to the next civil year, hence 1969 + 1 = 1970.
Civil civil_from_days(long long z) {
  z += 719468;
  // Division truncates toward zero, so 146096 is taken off negative counts to round them down; doe
  // then stays within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// PostgreSQL counts from 2000-01-01, which is day 10957 of the Unix epoch.
constexpr long long kPgEpochDays = 10957;
constexpr long long kMicrosPerDay = 86'400'000'000LL;
// The range of years a date library of the usual kind holds.
constexpr long long kMinYear = -262144, kMaxYear = 262143;

std::optional<std::string> format_date(long long unix_days) {
  const Civil c = civil_from_days(unix_days);
  if (c.year < kMinYear || c.year > kMaxYear)
    return std::nullopt;
  // Years outside 0..9999 carry their sign.
  if (c.year < 0)
    return fmt::format("-{:04}-{:02}-{:02}", -c.year, c.month, c.day);
  if (c.year > 9999)
    return fmt::format("+{}-{:02}-{:02}", c.year, c.month, c.day);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

// Expects a value within one day. The part below a second is dropped: 3661000000 gives 01:01:01.
std::string format_clock(long long micros_of_day) {
  const long long seconds = micros_of_day / 1'000'000;
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Rounds toward minus infinity where plain division rounds toward zero: -1 / 86400000000 is 0, but
// here it gives -1. The divisor must not be zero.
long long floor_div(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Microseconds since the PostgreSQL epoch to "date clock"; none for the
// infinities and years out of range.
struct Instant {
  std::string date;
  std::string clock;
  long long micros;  // of the second
};
std::optional<Instant> split_timestamp(std::int64_t pg_micros) {
  if (pg_micros == std::numeric_limits<std::int64_t>::max() ||
      pg_micros == std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  // Moments before 2000 need the floor: -1 gives day -1 and 86399999999 microseconds of that day,
  // so 1999-12-31 23:59:59 with 999999 left over. of_day is therefore never negative.
  const long long days = floor_div(pg_micros, kMicrosPerDay);
  const long long of_day = pg_micros - days * kMicrosPerDay;
  auto date = format_date(days + kPgEpochDays);
  if (!date)
    return std::nullopt;
  return Instant{std::move(*date), format_clock(of_day), of_day % 1'000'000};
}

nlohmann::json float_json(double value) {
  if (!std::isfinite(value))
    return nullptr;
  return value;
}

nlohmann::json uuid_json(std::string_view bytes) {
  if (bytes.size() != 16)
    return nullptr;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out += '-';
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

nlohmann::json json_document(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded())
    return nullptr;
  return doc;
}

bool read_as_text_by_name(std::string_view name) {
  return name == "citext" || name == "ltree" || name == "lquery" || name == "ltxtquery";
}

}  // namespace

// Guards the switch in pg_value_to_json, so the two lists must agree: a type missing here never
// reaches its case there, and one listed only here falls to the default and becomes null.
bool has_own_conversion(Oid type) {
  switch (type) {
    case oid::kBool:
    case oid::kInt2:
    case oid::kInt4:
    case oid::kInt8:
    case oid::kFloat4:
    case oid::kFloat8:
    case oid::kJson:
    case oid::kJsonb:
    case oid::kName:
    case oid::kText:
    case oid::kBpchar:
    case oid::kVarchar:
    case oid::kDate:
    case oid::kTime:
    case oid::kTimestamp:
    case oid::kTimestamptz:
    case oid::kUuid:
    case oid::kUnknown:
      return true;
    default:
      return false;
  }
}

// The table is built on the first call and then only read. The views point at string literals, so
// they stay valid after the return.
std::optional<std::string_view> builtin_type_name(Oid type) {
  static const std::unordered_map<Oid, std::string_view> names = {
      {17, "bytea"},        {18, "char"},
      {26, "oid"},          {114, "json"},
      {142, "xml"},         {199, "_json"},
      {600, "point"},       {650, "cidr"},
      {790, "money"},       {829, "macaddr"},
      {869, "inet"},        {1000, "_bool"},
      {1005, "_int2"},      {1007, "_int4"},
      {1009, "_text"},      {1015, "_varchar"},
      {1016, "_int8"},      {1021, "_float4"},
      {1022, "_float8"},    {1182, "_date"},
      {1115, "_timestamp"}, {1185, "_timestamptz"},
      {1186, "interval"},   {1231, "_numeric"},
      {1266, "timetz"},     {1560, "bit"},
      {1562, "varbit"},     {1700, "numeric"},
      {2205, "regclass"},   {2951, "_uuid"},
      {3614, "tsvector"},   {3807, "_jsonb"},
      {3904, "int4range"},  {3926, "int8range"},
      {3912, "daterange"},  {3910, "tstzrange"},
      {28, "xid"},          {27, "tid"},
      {774, "macaddr8"},    {3220, "pg_lsn"},
  };
  auto it = names.find(type);
  if (it == names.end())
    return std::nullopt;
  return it->second;
}

nlohmann::json pg_value_to_json(Oid type, std::optional<std::string_view> bytes,
                                std::string_view type_name) {
  // The type is looked at before the bytes, so a NULL in a type without its own conversion also
  // becomes the bracketed name.
  if (!has_own_conversion(type)) {
    if (bytes && read_as_text_by_name(type_name)) {
      std::string_view text = *bytes;
      // ltree and its query types send a format version byte first.
      if (type_name != "citext" && !text.empty() && text.front() == 1)
        text.remove_prefix(1);
      return utils::lossy_utf8(text);
    }
    return fmt::format("<{}>", type_name);
  }
  if (!bytes)
    return nullptr;
  const std::string_view b = *bytes;
  switch (type) {
    case oid::kBool:
      if (b.size() != 1)
        return nullptr;
      return b[0] != 0;
    case oid::kInt2:
      if (auto v = big_endian<std::int16_t>(b))
        return *v;
      return nullptr;
    case oid::kInt4:
      if (auto v = big_endian<std::int32_t>(b))
        return *v;
      return nullptr;
    case oid::kInt8:
      if (auto v = big_endian<std::int64_t>(b))
        return *v;
      return nullptr;
    case oid::kFloat4:
      // Widening float to double is exact, so a stored 0.1 shows as 0.10000000149011612.
      if (auto v = big_endian<float>(b))
        return float_json(static_cast<double>(*v));
      return nullptr;
    case oid::kFloat8:
      if (auto v = big_endian<double>(b))
        return float_json(*v);
      return nullptr;
    case oid::kJson:
      return json_document(b);
    case oid::kJsonb:
      // The binary form of jsonb puts a version byte of 1 before the text.
      if (b.empty() || b[0] != 1)
        return nullptr;
      return json_document(b.substr(1));
    case oid::kName:
    case oid::kText:
    case oid::kBpchar:
    case oid::kVarchar:
    case oid::kUnknown:
      return utils::lossy_utf8(b);
    case oid::kDate: {
      auto days = big_endian<std::int32_t>(b);
      // The largest and smallest values mean infinity and -infinity, which have no date.
      if (!days || *days == std::numeric_limits<std::int32_t>::max() ||
          *days == std::numeric_limits<std::int32_t>::min())
        return nullptr;
      if (auto text = format_date(*days + kPgEpochDays))
        return *text;
      return nullptr;
    }
    case oid::kTime: {
      auto micros = big_endian<std::int64_t>(b);
      if (!micros || *micros < 0 || *micros >= kMicrosPerDay)
        return nullptr;  // 24:00:00 has no clock form
      return format_clock(*micros);
    }
    case oid::kTimestamp: {
      auto micros = big_endian<std::int64_t>(b);
      auto instant = micros ? split_timestamp(*micros) : std::nullopt;
      if (!instant)
        return nullptr;
      return instant->date + " " + instant->clock;
    }
    case oid::kTimestamptz: {
      auto micros = big_endian<std::int64_t>(b);
      auto instant = micros ? split_timestamp(*micros) : std::nullopt;
      if (!instant)
        return nullptr;
      std::string fraction;
      // Whole milliseconds take three digits and anything finer takes six: 120000 gives ".120",
      // 120500 gives ".120500", and 0 gives no fraction at all.
      if (instant->micros % 1000 == 0 && instant->micros != 0)
        fraction = fmt::format(".{:03}", instant->micros / 1000);
      else if (instant->micros != 0)
        fraction = fmt::format(".{:06}", instant->micros);
      return instant->date + "T" + instant->clock + fraction + "+00:00";
    }
    case oid::kUuid:
      return uuid_json(b);
    default:
      return nullptr;
  }
}

std::string text_cell(const PGresult* r, int row, int col) {
  // libpq gives an empty value of length 0 for NULL, so NULL and an empty text read the same.
  return utils::lossy_utf8(std::string_view(PQgetvalue(r, row, col),
                                            static_cast<std::size_t>(PQgetlength(r, row, col))));
}

bool bool_cell(const PGresult* r, int row, int col) {
  // The length test comes first, so the byte is read only when there is one.
  return PQgetlength(r, row, col) == 1 && PQgetvalue(r, row, col)[0] != 0;
}

}  // namespace tollbrook::hyperdrive
