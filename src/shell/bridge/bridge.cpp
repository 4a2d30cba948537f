/*
 * Routes each call from the page by its name. Names with the plugin prefix pass a grant check, a
 * handler lookup and an argument check, in that order, before the handler runs; other names go to
 * the dispatcher. Each refusal along the way is answered through the same reply function the
 * handler would have used.
 */
#include "shell/bridge/bridge.hpp"

#include "logging/log.hpp"
#include "shell/bridge/reply.hpp"

#include <exception>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::shell";
constexpr std::string_view kPluginPrefix = "plugin:";
}  // namespace

std::string not_available_text(std::string_view key) {
  return std::string(key) + " is not available in Tollbrook";
}

// The grants and the environment are held by reference and must outlive the bridge. The dispatcher
// may be null; then every name without the plugin prefix is answered as unknown.
Bridge::Bridge(commands::Dispatcher* dispatcher, const GrantTable& grants, PluginTable plugins,
               PluginEnv& env)
    : dispatcher_(dispatcher), grants_(grants), plugins_(std::move(plugins)), env_(env) {}

void Bridge::invoke(std::string name, commands::CallArgs args, const CallOrigin& origin,
                    commands::ReplyFn reply, commands::Placement placement) {
  if (name.starts_with(kPluginPrefix)) {
    invoke_plugin(std::move(name), std::move(args), origin, std::move(reply));
    return;
  }
  if (dispatcher_ != nullptr) {
    // The dispatcher is given `reply` by move, so a copy is kept to answer with if it does not
    // take the command. `name` is copied into the call for the same reason.
    commands::ReplyFn unanswered = reply;
    if (dispatcher_->dispatch_command({name, std::move(args), std::move(reply), placement}))
      return;
    reply = std::move(unanswered);
  }
  reply(error_reply(commands::unknown_command_text(name)));
}

void Bridge::invoke_plugin(std::string name, commands::CallArgs args, const CallOrigin& origin,
                           commands::ReplyFn reply) {
  if (auto allowed = grants_.check(name, origin); !allowed) {
    TB_WARN(kLogTarget, "Plugin command refused", {"command", name},
            {"window", origin.window_label}, {"local", origin.local});
    reply(error_reply(allowed.error().display()));
    return;
  }
  auto handler = plugins_.find(name);
  // A grant does not imply a handler: a command can be allowed by the table and still have no
  // plugin behind it.
  if (handler == plugins_.end()) {
    reply(error_reply(not_available_text(name)));
    return;
  }
  if (args.raw_bytes || !args.json.is_object()) {
    reply(error_reply("invalid args for command " + name + ": expected a JSON object"));
    return;
  }
  // `name` is moved from here on, so the error path below uses call.key.
  PluginCall call{std::move(name), std::move(args.json), origin};
  try {
    // `reply` is passed without a move so that the catch block can still answer. A handler must
    // therefore not throw once it has replied.
    handler->second(call, env_, reply);
  } catch (const std::exception& e) {
    // A handler that throws has not replied; nothing it started will.
    TB_ERROR(kLogTarget, "Plugin command failed unexpectedly", {"command", call.key},
             {"error", e.what()});
    reply(error_reply(call.key + " failed unexpectedly: " + e.what()));
  }
}

}  // namespace tollbrook::shell
