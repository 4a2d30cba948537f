#pragma once

#include "commands/command.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tollbrook::shell {

inline commands::CommandReply ok_reply(const nlohmann::json& value) {
  return {true, utils::dump_json(value)};
}

// Toward the page an error is always one JSON string: its display text.
inline commands::CommandReply error_reply(const std::string& text) {
  return {false, utils::dump_json(nlohmann::json(text))};
}

}  // namespace tollbrook::shell
