#pragma once

#include "commands/command.hpp"

#include <span>
#include <string_view>

namespace tollbrook::commands {

// Every command the page can call, fixed when the program is built.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

}  // namespace tollbrook::commands
