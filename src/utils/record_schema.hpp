#pragma once

// One declarative description per record, read by any format.
//
// A record is described once, as an ordered list of fields (key name and the
// member it fills); the member's C++ type decides how its value is read:
//
//   std::string, std::uint16_t, std::uint32_t, bool, a record   required
//   std::optional<T>                                            may be absent (and null in JSON)
//   std::vector<T>                                              list, empty when absent
//   std::map<std::string, std::string>                          map of text, empty when absent
//
// Each format (the strict JSON reader, the configuration's TOML reader)
// implements `ValueSource`; the generic code below walks the description. The
// rules are: exact keys, unknown keys skipped, required
// keys checked after the record's last key in declaration order, the array
// form filling the keys by position, the customary messages.
//
// Usage (in one .cpp, leaves first):
//   template <> const RecordShape& shape_of<Foo>() {
//     static const RecordShape s = describe<Foo>("Foo", {field<&Foo::a>("a"), ...});
//     return s;
//   }
// A module may read its own scalar kinds (an enum, say) by declaring
// `bool read_value(ValueSource&, MyEnum&)` in the enum's namespace.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tollbrook::utils::schema {

class ValueSource;

struct FieldShape {
  std::string_view key;
  bool required = false;
  // Reads the value at the source's current place into the member of `record`.
  bool (*read)(ValueSource& source, void* record) = nullptr;
};

struct RecordShape {
  std::string name;         // "DevConfig"
  std::string expected;     // "struct DevConfig"
  std::string length_text;  // "struct DevConfig with 3 elements"
  std::vector<FieldShape> fields;
  std::size_t required_count = 0;  // the required fields are the leading ones

  // Index of the field named `key` (byte-exact), or -1.
  int find(std::string_view key) const;
};

// What a format offers. Every call reads exactly one value at the current
// place; false means it failed and the source now holds the error (the first
// error ends the reading).
class ValueSource {
 public:
  virtual ~ValueSource() = default;
  virtual bool read_text(std::string& out) = 0;
  virtual bool read_bool(bool& out) = 0;
  // An integer from 0 to `max`; `expected` names the width ("u16", "u32").
  virtual bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) = 0;
  virtual bool read_text_map(std::map<std::string, std::string>& out) = 0;
  // Null (where the format has it) leaves the value absent and returns true
  // without calling `some`; anything else is read by `some`.
  virtual bool read_optional(const std::function<bool()>& some) = 0;
  // A list: `element` is called once per element with the source placed on it.
  virtual bool read_list(const std::function<bool()>& element) = 0;
  // A record in table/object form or array form.
  virtual bool read_record(const RecordShape& shape, void* record) = 0;
};

// The description of record type R; specialised by each module for its records.
template <class R>
const RecordShape& shape_of();

// ---- value readers by member type ----------------------------------------

inline bool read_value(ValueSource& s, std::string& out) {
  return s.read_text(out);
}
inline bool read_value(ValueSource& s, bool& out) {
  return s.read_bool(out);
}
inline bool read_value(ValueSource& s, std::uint16_t& out) {
  std::uint64_t v = 0;
  if (!s.read_unsigned(v, 0xFFFF, "u16"))
    return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}
inline bool read_value(ValueSource& s, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!s.read_unsigned(v, 0xFFFFFFFFu, "u32"))
    return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}
inline bool read_value(ValueSource& s, std::map<std::string, std::string>& out) {
  return s.read_text_map(out);
}
template <class R>
bool read_value(ValueSource& s, R& out) {
  return s.read_record(shape_of<R>(), &out);
}
template <class T>
bool read_value(ValueSource& s, std::optional<T>& out) {
  return s.read_optional([&]() {
    T value{};
    if (!read_value(s, value))
      return false;
    out = std::move(value);
    return true;
  });
}
template <class T>
bool read_value(ValueSource& s, std::vector<T>& out) {
  return s.read_list([&]() {
    T value{};
    if (!read_value(s, value))
      return false;
    out.push_back(std::move(value));
    return true;
  });
}

// ---- building descriptions -------------------------------------------------

namespace detail {
template <class>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V>
struct is_map<std::map<K, V>> : std::true_type {};
}  // namespace detail

// A value of type T must be given (it has no absent value).
template <class T>
inline constexpr bool is_required_v =
    !detail::is_optional<T>::value && !detail::is_vector<T>::value && !detail::is_map<T>::value;

template <auto Member>
FieldShape field(std::string_view key) {
  using traits = detail::member_traits<decltype(Member)>;
  using R = typename traits::record;
  using T = typename traits::type;
  return FieldShape{key, is_required_v<T>, [](ValueSource& s, void* record) {
                      return read_value(s, static_cast<R*>(record)->*Member);
                    }};
}

// Builds a description; `name` is the record's name in messages. The required
// fields must come first.
RecordShape describe_fields(std::string name, std::vector<FieldShape> fields);

template <class R>
RecordShape describe(std::string name, std::vector<FieldShape> fields) {
  return describe_fields(std::move(name), std::move(fields));
}

}  // namespace tollbrook::utils::schema
