/*
 * Converts JSON arguments to C++ types, with the reader chosen at compile time from the target
 * type. A read returns true with the output filled, or false with a reason fit for an error
 * message. Readers nest: the one for vectors calls its element's reader and puts the index before
 * the reason, while records hand over to their own read_arg.
 */
#pragma once

// How each argument type accepts JSON. Integers never accept a fraction or an
// exponent (10.0, 1e3), and nothing is converted between kinds.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tollbrook::commands {

// The primary template is only declared, so an argument type without a reader fails to compile.
// The second parameter gives the enable_if specializations their place.
template <class T, class = void>
struct ArgReader;  // records provide `bool read_arg(const json&, T&, std::string& reason)`

namespace detail {
template <class T>
bool read_unsigned(const nlohmann::json& j, T& out, std::string& reason) {
  const auto max = std::numeric_limits<T>::max();
  // A non-negative value built in code is a signed integer in the JSON value.
  const bool whole =
      j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0);
  // The sign is checked before the conversion: -1 read as 64-bit unsigned would become
  // 18446744073709551615 and pass for the widest type. For an 8-bit T, 300 is whole but above 255,
  // so it is refused with "expected an integer from 0 to 255".
  if (whole && j.get<std::uint64_t>() <= max) {
    out = static_cast<T>(j.get<std::uint64_t>());
    return true;
  }
  reason = "expected an integer from 0 to " + std::to_string(max);
  return false;
}
}  // namespace detail

template <>
struct ArgReader<std::string> {
  static bool read(const nlohmann::json& j, std::string& out, std::string& reason) {
    if (!j.is_string()) {
      reason = "expected a string";
      return false;
    }
    out = j.get_ref<const std::string&>();
    return true;
  }
};

template <>
struct ArgReader<bool> {
  static bool read(const nlohmann::json& j, bool& out, std::string& reason) {
    if (!j.is_boolean()) {
      reason = "expected true or false";
      return false;
    }
    out = j.get<bool>();
    return true;
  }
};

// C++ counts bool as an unsigned integral type, so it is excluded here; its own reader accepts
// true and false but no numbers.
template <class T>
struct ArgReader<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                     !std::is_same_v<T, bool>>> {
  static bool read(const nlohmann::json& j, T& out, std::string& reason) {
    return detail::read_unsigned(j, out, reason);
  }
};

template <>
struct ArgReader<std::int64_t> {
  static bool read(const nlohmann::json& j, std::int64_t& out, std::string& reason) {
    // Values above the signed maximum are held as unsigned. Without this test 9223372036854775808
    // would convert to a negative number.
    if (j.is_number_integer() &&
        !(j.is_number_unsigned() &&
          j.get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
      out = j.get<std::int64_t>();
      return true;
    }
    reason = "expected an integer from -9223372036854775808 to 9223372036854775807";
    return false;
  }
};

template <>
struct ArgReader<nlohmann::json> {
  static bool read(const nlohmann::json& j, nlohmann::json& out, std::string&) {
    out = j;
    return true;
  }
};

template <class T>
struct ArgReader<std::vector<T>> {
  static bool read(const nlohmann::json& j, std::vector<T>& out, std::string& reason) {
    if (!j.is_array()) {
      reason = "expected an array";
      return false;
    }
    // Earlier contents are dropped, and after a failure the output holds the elements before the
    // bad one. For 32-bit unsigned elements, [1, "x"] stops with "element 1: expected an integer
    // from 0 to 4294967295".
    out.clear();
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      T item{};
      std::string inner;
      if (!ArgReader<T>::read(j[i], item, inner)) {
        reason = "element " + std::to_string(i) + ": " + inner;
        return false;
      }
      out.push_back(std::move(item));
    }
    return true;
  }
};

// Records bring their own reader, found by argument-dependent lookup.
template <class T>
struct ArgReader<
    T, std::enable_if_t<
           std::is_class_v<T> &&
           std::is_same_v<decltype(read_arg(std::declval<const nlohmann::json&>(),
                                            std::declval<T&>(), std::declval<std::string&>())),
                          bool>>> {
  static bool read(const nlohmann::json& j, T& out, std::string& reason) {
    return read_arg(j, out, reason);
  }
};

// Inner exists only for std::optional, so code must check the value before naming it.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Inner = T;
};

}  // namespace tollbrook::commands
