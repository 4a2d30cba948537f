#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tollbrook {

// The one error every command returns. Narrower kinds convert into `Custom`
// keeping only their display text.
class TollError {
 public:
  enum class Kind { Io, TomlParse, Database, Http, WranglerNotRunning, Custom };

  static TollError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static TollError toml_parse(std::string detail) { return {Kind::TomlParse, std::move(detail)}; }
  static TollError database(std::string detail) { return {Kind::Database, std::move(detail)}; }
  static TollError http(std::string detail) { return {Kind::Http, std::move(detail)}; }
  static TollError wrangler_not_running() { return {Kind::WranglerNotRunning, {}}; }
  static TollError custom(std::string text) { return {Kind::Custom, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The inner error's own text (empty for WranglerNotRunning).
  const std::string& detail() const { return detail_; }

  std::string display() const;
  std::string debug() const;
  // Toward the UI an error is only ever its display text as a JSON string.
  nlohmann::json to_json() const { return display(); }

  bool operator==(const TollError&) const = default;

 private:
  TollError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// A value or a TollError. Small on purpose: the toolchain has no std::expected.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT
  Result(TollError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <class E, class = decltype(TollError(std::declval<E>())),
            class = std::enable_if_t<!std::is_same_v<std::decay_t<E>, TollError> &&
                                     !std::is_convertible_v<E, T>>>
  Result(E narrow) : Result(TollError(narrow)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const TollError& error() const { return std::get<1>(state_); }
  TollError&& take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, TollError> state_;
};

struct Unit {
  bool operator==(const Unit&) const = default;
};
inline void to_json(nlohmann::json& j, const Unit&) {
  j = nullptr;
}
inline void to_json(nlohmann::ordered_json& j, const Unit&) {
  j = nullptr;
}

using Status = Result<Unit>;
inline Status ok_status() {
  return Unit{};
}

}  // namespace tollbrook

// Propagates a failed Result out of the calling function.
#define TB_TRY_STATUS(expr)                          \
  do {                                               \
    auto tb_try_result_ = (expr);                    \
    if (!tb_try_result_.ok())                        \
      return std::move(tb_try_result_).take_error(); \
  } while (0)

// The value of a Result, or an early return of its error from the calling
// function: `auto context = TB_TRY(ProjectContext::from_string(path, pm));`.
// A statement expression (GCC and Clang) so it can stand inside an expression.
#define TB_TRY(expr)                                 \
  ({                                                 \
    auto tb_try_result_ = (expr);                    \
    if (!tb_try_result_.ok())                        \
      return std::move(tb_try_result_).take_error(); \
    std::move(tb_try_result_).value();               \
  })
