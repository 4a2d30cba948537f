#include "shell/bridge/reply.hpp"
#include "shell/plugins/families.hpp"

#include <atomic>
#include <cctype>

namespace tollbrook::shell {

namespace {

// Event names are plain identifiers; "channel:" names belong to channels.
bool valid_event_name(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.starts_with("channel:"))
    return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '/' && c != ':')
      return false;
  }
  return true;
}

}  // namespace

void add_event_plugin(PluginTable& table) {
  // Every page receives every event and filters by name itself; listening
  // hands out the id the page later gives back to unlisten.
  static std::atomic<std::uint64_t> next_listener{1};
  table["plugin:event|listen"] = [](PluginCall& call, PluginEnv&, commands::ReplyFn reply) {
    const auto event = text_arg(call.args, "event");
    if (!event || !valid_event_name(*event)) {
      reply(error_reply("invalid event name"));
      return;
    }
    reply(ok_reply(next_listener.fetch_add(1)));
  };
  table["plugin:event|unlisten"] = [](PluginCall& call, PluginEnv&, commands::ReplyFn reply) {
    const auto id = call.args.find("eventId");
    if (id == call.args.end() || !id->is_number_unsigned()) {
      reply(error_reply("invalid args for command plugin:event|unlisten: eventId"));
      return;
    }
    reply(ok_reply(nullptr));
  };
}

}  // namespace tollbrook::shell
