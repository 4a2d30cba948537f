#include "wrangler/status.hpp"

namespace tollbrook::wrangler {

namespace {
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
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

ProcessMode mode_from_arg(const std::optional<std::string>& mode) {
  return mode && *mode == "connect" ? ProcessMode::Connect : ProcessMode::Managed;
}

WranglerStatus WranglerStatus::not_running(ProcessMode mode, std::optional<std::string> error) {
  WranglerStatus status;
  status.mode = mode;
  status.error = std::move(error);
  return status;
}

void to_json(nlohmann::json& j, const WranglerStatus& s) {
  j = nlohmann::ordered_json{{"running", s.running},
                             {"port", or_null(s.port)},
                             {"pid", or_null(s.pid)},
                             {"ready", s.ready},
                             {"external", s.external},
                             {"mode", mode_json(s.mode)},
                             {"error", or_null(s.error)},
                             {"ip", or_null(s.ip)},
                             {"local_protocol", or_null(s.local_protocol)}};
}

void to_json(nlohmann::json& j, const StartResult& r) {
  j = nlohmann::ordered_json{{"status", nlohmann::json(r.status)},
                             {"portConflict", or_null(r.port_conflict)}};
}

}  // namespace tollbrook::wrangler
