/*
 * Looks a call up by name, runs its row either on the calling thread or as a pool task, and hands
 * the result to the call's reply function. Both routes go through run_command, so a throwing
 * handler is answered in the same way on either.
 */
#include "commands/dispatcher.hpp"

#include "commands/command_table.hpp"
#include "logging/log.hpp"

#include <exception>

namespace tollbrook::commands {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::commands";
}

Dispatcher::Dispatcher(ManagedState state, utils::WorkerPool& pool)
    : state_(std::move(state)), pool_(pool) {}

Dispatcher::Dispatcher(ManagedState state, utils::WorkerPool& pool,
                       std::span<const CommandSpec> table)
    : state_(std::move(state)), pool_(pool), table_(table) {}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  // An empty span passed to the second constructor also selects the program's own table.
  if (table_.empty())
    return find_command(name);
  for (const CommandSpec& spec : table_) {
    if (spec.name == name)
      return &spec;
  }
  return nullptr;
}

CommandReply run_command(const CommandSpec& spec, const CallArgs& args, const ManagedState& state) {
  try {
    return spec.invoke(spec, args, state);
  } catch (const std::exception& e) {
    TB_ERROR(kLogTarget, "Command failed unexpectedly", {"command", spec.name},
             {"error", e.what()});
    return error_reply("Command " + std::string(spec.name) + " failed unexpectedly: " + e.what());
  } catch (...) {
    TB_ERROR(kLogTarget, "Command failed unexpectedly", {"command", spec.name});
    return error_reply("Command " + std::string(spec.name) + " failed unexpectedly");
  }
}

bool Dispatcher::dispatch_command(CommandCall call) {
  const CommandSpec* spec = find(call.name);
  if (spec == nullptr)
    return false;
  if (spec->mode == Mode::Sync || call.placement == Placement::Caller) {
    call.reply(run_command(*spec, call.args, state_));
    return true;
  }
  // The task gets its own state, arguments and reply, so it doesn't reach back into the
  // dispatcher. It keeps only a pointer to the row, so the table must outlive the task.
  pool_.spawn([spec, state = state_, args = std::move(call.args), reply = std::move(call.reply)] {
    reply(run_command(*spec, args, state));
  });
  return true;
}

}  // namespace tollbrook::commands
