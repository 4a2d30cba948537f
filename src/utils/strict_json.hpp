#pragma once

// The strict JSON reader (RFC 8259, nothing more), written once and used for
// configuration files, inspection-API replies, the process registry and
// Durable Object imports. Unlike nlohmann's parser it
//   - keeps object members in file order and reports duplicate keys,
//   - tells integers (i64/u64) from numbers with a fraction or exponent,
//   - knows the line and column of every value and of every fault,
//   - stops at nesting depth 128 with an error instead of exhausting the stack,
//   - gives the customary message texts ("trailing comma", "missing field `name`").
//
// Two ways in:
//   parse(text)          -> a Value tree;
//   read<T>(text)        -> a typed record read straight from the text through
//                           its utils::schema description (faults reported in
//                           text order, as the messages promise).
// Neither throws.

#include "utils/record_schema.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tollbrook::utils::strict_json {

inline constexpr std::size_t kMaxDepth = 128;

// Line from 1; column = bytes from the start of the line up to and including
// the character concerned (0 at the very start of a line, e.g. at end of text
// right after a line feed).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

struct ParseError {
  std::string message;  // e.g. "trailing comma", "missing field `name`"
  Position position;
  // "{message} at line {line} column {column}"
  std::string display() const;
  bool operator==(const ParseError&) const = default;
};

// A value or the reader's error.
template <class T>
class Parsed {
 public:
  Parsed(T value) : state_(std::in_place_index<0>, std::move(value)) {}           // NOLINT
  Parsed(ParseError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const ParseError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ParseError> state_;
};

// ---- the value tree --------------------------------------------------------

class Value;
struct Member;

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

  Value() = default;
  static Value null(Position at = {});
  static Value boolean(bool b, Position at = {});
  static Value integer(std::int64_t i, Position at = {});
  static Value unsigned_integer(std::uint64_t u, Position at = {});
  static Value floating(double d, Position at = {});
  static Value string(std::string s, Position at = {});
  static Value array(std::vector<Value> items, Position at = {});
  static Value object(std::vector<Member> members, Position at = {});

  Kind kind() const;
  // Where the value starts (its first character).
  Position position() const { return position_; }

  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_integer() const { return kind() == Kind::Integer; }  // no fraction, no exponent
  bool is_float() const { return kind() == Kind::Float; }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const;                         // precondition: is_bool()
  std::optional<std::int64_t> as_i64() const;   // integers that fit i64
  std::optional<std::uint64_t> as_u64() const;  // non-negative integers that fit u64
  double as_double() const;                     // any number
  const std::string& as_string() const;         // precondition: is_string()
  const std::vector<Value>& items() const;      // precondition: is_array()
  const std::vector<Member>& members() const;   // precondition: is_object(); file order
  // First member named `key` (byte-exact), or null.
  const Value* find(std::string_view key) const;

  // Description as used in invalid-type messages: "null", "boolean `true`",
  // "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
  std::string describe() const;

  // Conversion for writing (member order kept).
  nlohmann::ordered_json to_json() const;

  bool operator==(const Value& other) const;

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                               std::string, std::vector<Value>, std::vector<Member>>;
  Storage data_;
  Position position_;
};

struct Member {
  std::string key;
  Value value;
  Position key_position;
  bool operator==(const Member& other) const;
};

enum class DuplicateKeys {
  Reject,    // "duplicate key `k`" at the second key
  KeepLast,  // the later member replaces the earlier one in place
};

struct ParseOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::Reject;
};

// Appends the value as compact JSON: the text dump_json gives for to_json(),
// without building that tree first. Member names must be distinct, as the
// reader leaves them.
void append_json(std::string& out, const Value& value);

// Parses exactly one value; only whitespace (space, tab, LF, CR) may follow.
Parsed<Value> parse(std::string_view text, ParseOptions options = {});

// ---- typed reading ---------------------------------------------------------

// Descriptions used in messages.
std::string describe_string(std::string_view decoded);  // string "..." (escaped)
std::string describe_float(double value);               // floating point `1.5`

class Reader;

// utils::schema::ValueSource over JSON text. Usually used through read<T>().
class JsonSource final : public schema::ValueSource {
 public:
  explicit JsonSource(std::string_view text);
  ~JsonSource() override;
  JsonSource(const JsonSource&) = delete;
  JsonSource& operator=(const JsonSource&) = delete;

  bool read_text(std::string& out) override;
  bool read_bool(bool& out) override;
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) override;
  bool read_text_map(std::map<std::string, std::string>& out) override;
  bool read_optional(const std::function<bool()>& some) override;
  bool read_list(const std::function<bool()>& element) override;
  bool read_record(const schema::RecordShape& shape, void* record) override;

  // JSON-only scalars for records that need them (through a custom field reader):
  // an integer that fits i64 (no fraction, no exponent), and any number as f64.
  bool read_i64(std::int64_t& out);
  // An object's members in order: `member` is called with the source placed
  // on each value and must read it.
  bool read_members(const std::function<bool(const std::string& key)>& member);
  bool read_f64(double& out);
  // Ends the reading with `message` at the current place (a record rule that
  // the description cannot express, such as two keys naming one field).
  bool fail_here(std::string message);

  // Reads any value at the current place into a tree (for fields whose shape
  // is free, such as an API envelope's data).
  bool read_tree(Value& out);
  // After the top-level value: only whitespace may remain ("trailing characters").
  bool finish();
  const ParseError& error() const;

 private:
  Reader* reader_;
};

// Reads a whole text as a T (a described record, a list of them, ...).
template <class T>
Parsed<T> read(std::string_view text) {
  JsonSource source(text);
  T value{};
  if (!schema::read_value(source, value) || !source.finish())
    return source.error();
  return value;
}

// A field of free shape inside a described record.
inline bool read_value(schema::ValueSource& s, Value& out) {
  auto* json = dynamic_cast<JsonSource*>(&s);
  return json != nullptr && json->read_tree(out);
}

}  // namespace tollbrook::utils::strict_json
