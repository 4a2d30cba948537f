#pragma once

#include "logging/log.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::logging {

// Directives "target=level" and bare "level", comma-separated. The longest
// target that prefixes an event's target decides; else the bare level; else off.
class Filter {
 public:
  static constexpr std::string_view kDefault = "tollbrook=info,warn";

  static std::optional<Filter> parse(std::string_view text);
  // TOLLBROOK_LOG when it is set and parses, else the default.
  static Filter from_env();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;          // empty for a bare level
    std::optional<Level> level;  // none: off
  };
  std::vector<Directive> directives_;
};

std::string_view level_name(Level level);  // "INFO" and the like

}  // namespace tollbrook::logging
