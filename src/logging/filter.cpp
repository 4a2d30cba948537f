/*
 * Decides which log events pass, from a comma-separated rule text. parse turns the text into
 * directives in the order written and gives none when a part is malformed or no part is left;
 * from_env then falls back to the default. enabled picks one directive for an event and compares
 * the levels.
 */
#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tollbrook::logging {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Returns false for an unknown name; `level` none means "off".
bool parse_level(std::string_view text, std::optional<Level>& level) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace")
    level = Level::Trace;
  else if (lower == "debug")
    level = Level::Debug;
  else if (lower == "info")
    level = Level::Info;
  else if (lower == "warn")
    level = Level::Warn;
  else if (lower == "error")
    level = Level::Error;
  else if (lower == "off")
    level = std::nullopt;
  else
    return false;
  return true;
}

bool valid_target(std::string_view target) {
  return !target.empty() && std::all_of(target.begin(), target.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  std::size_t pos = 0;
  // pos may equal the size, so the empty part after a trailing comma is read once and skipped; pos
  // then becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos)
      comma = text.size();
    std::string_view part = trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty())
      continue;
    Directive directive;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // Levels are tried first, so a lone "debug" is always a level; a target of that name has to
      // be written as "debug=trace".
      if (!parse_level(part, directive.level)) {
        // A lone word that is no level names a target at every level.
        if (!valid_target(part))
          return std::nullopt;
        directive.target = std::string(part);
        directive.level = Level::Trace;
      }
    } else {
      std::string_view target = trim(part.substr(0, eq));
      if (!valid_target(target) || !parse_level(trim(part.substr(eq + 1)), directive.level)) {
        return std::nullopt;
      }
      directive.target = std::string(target);
    }
    filter.directives_.push_back(std::move(directive));
  }
  if (filter.directives_.empty())
    return std::nullopt;
  return filter;
}

Filter Filter::from_env() {
  if (const char* value = std::getenv("TOLLBROOK_LOG"); value != nullptr) {
    if (auto parsed = parse(value))
      return *parsed;
  }
  // kDefault must stay parseable, since the result is used without a check.
  return *parse(kDefault);
}

// Targets match as plain text prefixes, and on equal length the later directive wins, as does the
// last bare level. With "tollbrook=info,warn", the target "tollbrook_lib::logging" gets info,
// while "other" gets warn. An "off" rule that matches best refuses the event even if the bare
// level would let it pass.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* bare = nullptr;
  for (const Directive& d : directives_) {
    if (d.target.empty()) {
      bare = &d;
    } else if (target.substr(0, d.target.size()) == d.target &&
               (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  const Directive* rule = best != nullptr ? best : bare;
  // Relies on Level values growing from Trace to Error.
  return rule != nullptr && rule->level.has_value() && level >= *rule->level;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace tollbrook::logging
