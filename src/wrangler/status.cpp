/*
 * Converts process modes to and from text and turns status and start results into JSON. Each
 * record is built by one template that serves both the sorted and the ordered json type, so the
 * two forms carry the same keys and values. The to_json overloads are the hooks nlohmann/json
 * finds by argument-dependent lookup.
 */
#include "wrangler/status.hpp"

namespace tollbrook::wrangler {

namespace {
// An absent value becomes null rather than a missing key, so readers can count on every key being
// there.
template <class J, class T>
J or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

template <class J>
J status_json(const WranglerStatus& s) {
  return J{{"running", s.running},
           {"port", or_null<J>(s.port)},
           {"pid", or_null<J>(s.pid)},
           {"ready", s.ready},
           {"external", s.external},
           {"mode", mode_json(s.mode)},
           {"error", or_null<J>(s.error)},
           {"ip", or_null<J>(s.ip)},
           {"local_protocol", or_null<J>(s.local_protocol)}};
}

template <class J>
J result_json(const StartResult& r) {
  return J{{"status", status_json<J>(r.status)}, {"portConflict", or_null<J>(r.port_conflict)}};
}
}  // namespace

std::string_view mode_json(ProcessMode mode) {
  return mode == ProcessMode::Connect ? "connect" : "managed";
}

std::string_view mode_name(ProcessMode mode) {
  return mode == ProcessMode::Connect ? "Connect" : "Managed";
}

std::optional<ProcessMode> parse_mode(std::string_view text) {
  if (text == "managed")
    return ProcessMode::Managed;
  if (text == "connect")
    return ProcessMode::Connect;
  return std::nullopt;
}

// Never fails, unlike parse_mode: no value, "managed" and an unknown word such as "Connect" all
// give Managed.
ProcessMode mode_from_arg(const std::optional<std::string>& mode) {
  return mode && *mode == "connect" ? ProcessMode::Connect : ProcessMode::Managed;
}

// Fields not set here keep their defaults, so running and ready are false and port and pid are
// empty.
WranglerStatus WranglerStatus::not_running(ProcessMode mode, std::optional<std::string> error) {
  WranglerStatus status;
  status.mode = mode;
  status.error = std::move(error);
  return status;
}

void to_json(nlohmann::json& j, const WranglerStatus& s) {
  j = status_json<nlohmann::json>(s);
}
void to_json(nlohmann::ordered_json& j, const WranglerStatus& s) {
  j = status_json<nlohmann::ordered_json>(s);
}
void to_json(nlohmann::json& j, const StartResult& r) {
  j = result_json<nlohmann::json>(r);
}
void to_json(nlohmann::ordered_json& j, const StartResult& r) {
  j = result_json<nlohmann::ordered_json>(r);
}

}  // namespace tollbrook::wrangler
