#pragma once

#include "commands/command.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tollbrook::shell {

inline commands::CommandReply ok_reply(const nlohmann::json& value) {
  return {true, utils::dump_json(value)};
}

// One builder of failure replies serves the dispatcher and the shell.
using commands::error_reply;

}  // namespace tollbrook::shell
