#pragma once

// Values the local runtime stores in V8's value-serialization format: the
// subset a Durable Object usually holds (undefined, null, booleans, numbers,
// strings, dates, arrays and plain objects), read into a tree and rendered
// as a JSON-like text and as a one-line preview. Pure functions, no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tollbrook::durable_objects::v8 {

using Bytes = std::span<const std::uint8_t>;

// Limits that bound what a damaged or hostile input can claim.
inline constexpr std::size_t kMaxVarintBytes = 10;
inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::size_t kMaxReserved = 1000;      // dense arrays reserve at most this
inline constexpr std::size_t kMaxSparseSlots = 1000;   // sparse arrays hold at most this
inline constexpr std::size_t kMaxObjectEntries = 101;  // objects keep at most this

class V8Value {
 public:
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Undefined {
    bool operator==(const Undefined&) const = default;
  };
  struct Date {
    double ms = 0;  // since 1970-01-01T00:00:00Z
    bool operator==(const Date& other) const;
  };
  using Array = std::vector<V8Value>;
  using Object = std::vector<std::pair<std::string, V8Value>>;
  // In this order: Null, Undefined, Bool, Integer, Number, String, Date, Array, Object.
  using Data =
      std::variant<Null, Undefined, bool, std::int64_t, double, std::string, Date, Array, Object>;

  V8Value() = default;
  V8Value(Data data) : data_(std::move(data)) {}  // NOLINT

  const Data& data() const { return data_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&data_);
  }

  // JSON except for undefined, NaN and the infinities; strings whole, dates
  // with milliseconds, containers complete and compact.
  std::string to_json() const;
  // One line: strings cut at 100 bytes, containers abridged, dates without zone.
  std::string to_preview() const;

  bool operator==(const V8Value& other) const;

 private:
  Data data_;
};

// Little-endian base-128, at most ten bytes: the value and the bytes it used.
std::optional<std::pair<std::uint64_t, std::size_t>> decode_varint(Bytes data, std::size_t pos);

// Little-endian UTF-16 code units (a last odd byte ignored) as UTF-8; none
// when a surrogate is unpaired.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);

// Why a read stopped short, with the offset where it happened.
struct DecodeError {
  std::string message;
  std::size_t offset = 0;
  std::string display() const;
};

// Reads one item at `pos` (advanced past what was read, also on failure).
// Containers keep what they read before a failing element; the first failure
// anywhere, also one a container absorbed, is written to `error` when given.
std::optional<V8Value> parse_v8_value(Bytes data, std::size_t& pos, DecodeError* error = nullptr);

// A whole stored value: the 0xFF marker, a version byte, then one item read
// without any failure. Anything partial, unknown or truncated is an error, so
// a caller never takes a value that differs from what was stored for it.
// When the failure lay inside a container, `partial` holds what was read up
// to it (a prefix of the value), for display marked as cut.
struct Decoded {
  std::optional<V8Value> value;
  std::optional<V8Value> partial;  // only when value is empty
  DecodeError error;               // meaningful when value is empty
};
Decoded decode_value(Bytes data);

// The plain positional decimal form of a double (no exponent).
std::string plain_decimal(double value);

}  // namespace tollbrook::durable_objects::v8
