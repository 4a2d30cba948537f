#pragma once

// One row of the command table: name, mode, argument keys, span fields and the
// handler. The argument types and shared objects come from the handler's own
// parameter list, so the table cannot disagree with the code it calls.

#include "commands/arg_readers.hpp"
#include "commands/managed_state.hpp"
#include "logging/log.hpp"
#include "utils/error.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tollbrook::commands {

enum class Mode { Sync, Async };

// What a command's span records of one argument. Values that can hold secrets
// never enter a span: at most their length does.
// RequestLine keeps only "method" and "path" of an object: a recorded request's
// headers and body can hold credentials.
enum class SpanField { Plain, Omit, Length, RedactVars, RequestLine };

struct ArgKey {
  std::string_view key;
  SpanField span = SpanField::Plain;
};

// The arguments as they arrived: a JSON value, or raw bytes that cannot hold any.
struct CallArgs {
  nlohmann::json json = nlohmann::json::object();
  bool raw_bytes = false;
};

// One answer: success carries the JSON result, failure the JSON error value.
struct CommandReply {
  bool ok = false;
  std::string body;  // compact JSON
};

struct CommandSpec;
using Invoker = CommandReply (*)(const CommandSpec&, const CallArgs&, const ManagedState&);

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::string_view target;  // span target, the handler's module path
  bool has_span;
  std::vector<ArgKey> keys;
  Invoker invoke;
};

// The shell's own texts for calls the dispatcher refuses.
std::string unknown_command_text(std::string_view name);
std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view reason);
std::string missing_state_text(std::string_view command, std::string_view parameter);

// Toward the page a failure is always one JSON string: its display text.
CommandReply error_reply(std::string text);
CommandReply failure_reply(const TollError& error);

namespace detail {

// Opens the command's span (if any) from the raw arguments; closed on destruction.
class CommandSpan {
 public:
  CommandSpan(const CommandSpec& spec, const CallArgs& args);

 private:
  std::optional<logging::Span> span_;
};

template <class T>
struct SharedParam : std::false_type {};
template <class T>
struct SharedParam<SharedPtr<T>> : std::true_type {
  using Object = T;
};

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class P>
bool take_arg(const CommandSpec& spec, std::size_t index, const CallArgs& args, P& out,
              std::string& failure) {
  const std::string_view key = spec.keys.at(index).key;
  const bool object = !args.raw_bytes && args.json.is_object();
  const nlohmann::json* value = nullptr;
  if (object) {
    auto it = args.json.find(key);
    if (it != args.json.end())
      value = &*it;
  }
  std::string reason;
  if constexpr (IsOptional<P>::value) {
    if (object && (value == nullptr || value->is_null())) {
      out.reset();
      return true;
    }
    if (value != nullptr) {
      typename IsOptional<P>::Inner inner{};
      if (ArgReader<typename IsOptional<P>::Inner>::read(*value, inner, reason)) {
        out = std::move(inner);
        return true;
      }
    }
  } else {
    if (object && value == nullptr) {
      failure = invalid_arg_text(
          spec.name, key,
          "command " + std::string(spec.name) + " missing required key " + std::string(key));
      return false;
    }
    if (value != nullptr && ArgReader<P>::read(*value, out, reason))
      return true;
  }
  if (!object)
    reason = args.raw_bytes ? "expected a JSON object of arguments, got raw bytes"
                            : "expected a JSON object of arguments";
  failure = invalid_arg_text(spec.name, key, reason);
  return false;
}

template <class Tuple, std::size_t... I>
bool take_params(const CommandSpec& spec, const CallArgs& args, const ManagedState& state,
                 Tuple& params, std::string& failure, std::index_sequence<I...>) {
  std::size_t next_key = 0;
  auto take_one = [&](auto& param) {
    using P = Bare<decltype(param)>;
    if constexpr (SharedParam<P>::value) {
      param = state.get<typename SharedParam<P>::Object>();
      if (!param) {
        failure = missing_state_text(
            spec.name, ManagedState::parameter_name<typename SharedParam<P>::Object>());
        return false;
      }
      return true;
    } else {
      return take_arg(spec, next_key++, args, param, failure);
    }
  };
  return (take_one(std::get<I>(params)) && ...);
}

// An optional result that is none answers null. Every result is written
// through the ordered JSON type, so records keep their fields in declaration
// order on the wire.
// A record may write its own text (`json_text`, found by argument lookup)
// where building a JSON value first would copy a large payload.
template <class R>
std::string result_text(R&& value) {
  if constexpr (IsOptional<Bare<R>>::value) {
    if (!value)
      return "null";
    return result_text(std::move(*value));
  } else if constexpr (requires { json_text(value); }) {
    return json_text(std::forward<R>(value));
  } else {
    static_assert(std::is_constructible_v<nlohmann::ordered_json, Bare<R>>,
                  "a result record needs to_json(nlohmann::ordered_json&, const Record&)");
    return utils::dump_json(nlohmann::ordered_json(std::forward<R>(value)));
  }
}

template <class R>
CommandReply success_reply(R&& value) {
  return {true, result_text(std::forward<R>(value))};
}

template <class F>
struct HandlerTraits;
template <class R, class... Params>
struct HandlerTraits<Result<R> (*)(Params...)> {
  using Value = R;
  using ParamTuple = std::tuple<Bare<Params>...>;
  static constexpr std::size_t kArgCount = ((SharedParam<Bare<Params>>::value ? 0 : 1) + ... + 0);
};

template <auto Handler>
CommandReply invoke_handler(const CommandSpec& spec, const CallArgs& args,
                            const ManagedState& state) {
  using Traits = HandlerTraits<decltype(Handler)>;
  typename Traits::ParamTuple params{};
  std::string failure;
  if (!take_params(spec, args, state, params, failure,
                   std::make_index_sequence<std::tuple_size_v<typename Traits::ParamTuple>>{})) {
    return error_reply(std::move(failure));
  }
  CommandSpan span(spec, args);
  auto outcome = std::apply([](auto&... p) { return Handler(std::move(p)...); }, params);
  if (!outcome.ok())
    return failure_reply(outcome.error());
  return success_reply(std::move(outcome).value());
}

}  // namespace detail

// Builds a row. `keys` name the handler's non-shared parameters in order.
template <auto Handler>
CommandSpec command(std::string_view name, Mode mode, std::string_view target,
                    std::vector<ArgKey> keys, bool has_span = true) {
  using Traits = detail::HandlerTraits<decltype(Handler)>;
  if (keys.size() != Traits::kArgCount) {
    throw std::logic_error("command table: wrong key count for " + std::string(name));
  }
  return CommandSpec{
      name, mode, target, has_span, std::move(keys), &detail::invoke_handler<Handler>};
}

}  // namespace tollbrook::commands
