#pragma once

// Field readers for inspection-API records beyond what the generic schema
// offers: JSON-only integers, counts, free-text defaults and maps of records.
// Replies are only ever read from JSON text, so these reach the JSON source.

#include "utils/record_schema.hpp"
#include "utils/strict_json.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

namespace tollbrook::wrangler::api::fields {

namespace schema = utils::schema;

// Lists and maps default to empty when absent; these must be given.
inline schema::FieldShape required(schema::FieldShape shape) {
  shape.required = true;
  return shape;
}

inline utils::strict_json::JsonSource& json_source(schema::ValueSource& source) {
  return static_cast<utils::strict_json::JsonSource&>(source);
}

// A signed 64-bit integer (12, never 12.0 or 1e3), plain or optional.
template <auto Member>
schema::FieldShape i64(std::string_view key) {
  using Traits = schema::detail::member_traits<decltype(Member)>;
  using R = typename Traits::record;
  using T = typename Traits::type;
  return schema::FieldShape{key, schema::is_required_v<T>,
                            [](schema::ValueSource& s, void* record) {
                              auto& slot = static_cast<R*>(record)->*Member;
                              std::int64_t value = 0;
                              if constexpr (std::is_same_v<T, std::int64_t>) {
                                if (!json_source(s).read_i64(value))
                                  return false;
                                slot = value;
                                return true;
                              } else {
                                return s.read_optional([&] {
                                  if (!json_source(s).read_i64(value))
                                    return false;
                                  slot = value;
                                  return true;
                                });
                              }
                            }};
}

// A required unsigned 64-bit count.
template <auto Member>
schema::FieldShape u64(std::string_view key) {
  using R = typename schema::detail::member_traits<decltype(Member)>::record;
  return schema::FieldShape{key, true, [](schema::ValueSource& s, void* record) {
                              return s.read_unsigned(static_cast<R*>(record)->*Member,
                                                     std::numeric_limits<std::uint64_t>::max(),
                                                     "u64");
                            }};
}

// A string that reads as "" when its key is absent (null is still refused).
template <auto Member>
schema::FieldShape text_or_empty(std::string_view key) {
  using R = typename schema::detail::member_traits<decltype(Member)>::record;
  return schema::FieldShape{key, false, [](schema::ValueSource& s, void* record) {
                              return s.read_text(static_cast<R*>(record)->*Member);
                            }};
}

// A required map of name to record; a repeated name keeps the later value.
template <auto Member>
schema::FieldShape record_map(std::string_view key) {
  using Traits = schema::detail::member_traits<decltype(Member)>;
  using R = typename Traits::record;
  using Value = typename Traits::type::mapped_type;
  return schema::FieldShape{key, true, [](schema::ValueSource& s, void* record) {
                              auto& out = static_cast<R*>(record)->*Member;
                              return json_source(s).read_members([&](const std::string& name) {
                                Value value{};
                                if (!schema::read_value(s, value))
                                  return false;
                                out[name] = std::move(value);
                                return true;
                              });
                            }};
}

}  // namespace tollbrook::wrangler::api::fields
