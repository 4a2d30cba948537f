#pragma once

// Structured, levelled events with named fields, and RAII spans on a
// thread-local stack. Disabled events cost one filter check and no formatting.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollbrook::logging {

enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

using Field = std::pair<std::string, nlohmann::json>;
using Fields = std::vector<Field>;

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});

// A named region of work. Events inside carry it as context; its close adds a
// "close" line with busy and idle time to the file output.
class Span {
 public:
  Span(Level level, std::string_view target, std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  bool active() const { return active_; }
  const std::string& name() const { return name_; }
  const std::string& target() const { return target_; }
  const Fields& fields() const { return fields_; }
  const Span* parent() const { return parent_; }
  // The span as the file output writes it, made on first use.
  const std::string& file_json() const;

 private:
  bool active_ = false;
  std::string target_;
  std::string name_;
  Fields fields_;
  std::chrono::steady_clock::time_point opened_;
  Span* parent_ = nullptr;
  mutable std::string file_json_;
};

}  // namespace tollbrook::logging

#define TB_LOG(level, target, message, ...)                                  \
  do {                                                                       \
    if (::tollbrook::logging::enabled((level), (target))) {                  \
      ::tollbrook::logging::emit((level), (target), (message),               \
                                 ::tollbrook::logging::Fields{__VA_ARGS__}); \
    }                                                                        \
  } while (0)

#define TB_TRACE(target, message, ...) \
  TB_LOG(::tollbrook::logging::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
#define TB_DEBUG(target, message, ...) \
  TB_LOG(::tollbrook::logging::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define TB_INFO(target, message, ...) \
  TB_LOG(::tollbrook::logging::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define TB_WARN(target, message, ...) \
  TB_LOG(::tollbrook::logging::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define TB_ERROR(target, message, ...) \
  TB_LOG(::tollbrook::logging::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)
