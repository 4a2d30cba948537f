#pragma once

// Maps a named call from the page to its handler: synchronous commands run on
// the delivering thread, asynchronous ones on the worker pool (or on a
// delivering worker that only waits for them).

#include "commands/command.hpp"
#include "commands/managed_state.hpp"
#include "utils/worker_pool.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tollbrook::commands {

using ReplyFn = std::function<void(CommandReply)>;

// Where an asynchronous command runs. A delivering thread that is itself a
// worker with nothing to do but wait for the answer runs it (`Caller`), which
// spares two thread hand-offs per call.
enum class Placement { Pool, Caller };

struct CommandCall {
  std::string name;
  CallArgs args;
  ReplyFn reply;  // called exactly once for a handled name
  Placement placement = Placement::Pool;
};

class Dispatcher {
 public:
  Dispatcher(ManagedState state, utils::WorkerPool& pool);
  // For tests: a dispatcher over another table.
  Dispatcher(ManagedState state, utils::WorkerPool& pool, std::span<const CommandSpec> table);

  // False (and the call unanswered) when the name is not a command.
  bool dispatch_command(CommandCall call);

  const ManagedState& state() const { return state_; }

 private:
  const CommandSpec* find(std::string_view name) const;

  ManagedState state_;
  utils::WorkerPool& pool_;
  std::span<const CommandSpec> table_;  // empty: the program's command table
};

// Runs one row on the calling thread, turning anything a handler throws into
// an error answer rather than letting it take the process down.
CommandReply run_command(const CommandSpec& spec, const CallArgs& args, const ManagedState& state);

}  // namespace tollbrook::commands
