/*
 * Builds the record that tells a caller which port was busy and who holds it, and writes it as
 * JSON. Both JSON forms come from one template, so their fields cannot drift apart.
 */
#include "wrangler/port.hpp"

namespace tollbrook::wrangler {

template <class J>
J conflict_json(const PortConflictInfo& info) {
  // Absent values are written as null, so the keys are present in each record.
  auto or_null = [](const auto& v) { return v ? J(*v) : J(nullptr); };
  return J{{"port", info.port},
           {"configuredPort", or_null(info.configured_port)},
           {"pid", or_null(info.pid)},
           {"processName", or_null(info.process_name)}};
}

void to_json(nlohmann::json& j, const PortConflictInfo& info) {
  j = conflict_json<nlohmann::json>(info);
}
void to_json(nlohmann::ordered_json& j, const PortConflictInfo& info) {
  j = conflict_json<nlohmann::ordered_json>(info);
}

PortConflictInfo conflict_for(std::uint16_t port) {
  PortConflictInfo info;
  info.port = port;
  info.configured_port = port;
  // The owner may be unknown, for instance when it has exited meanwhile; pid and process_name then
  // stay empty while the port is still reported.
  if (auto owner = process::get_process_on_port(port)) {
    info.pid = owner->pid;
    info.process_name = owner->name;
  }
  return info;
}

}  // namespace tollbrook::wrangler
