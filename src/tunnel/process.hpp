#pragma once

// The `cloudflared` quick-tunnel supervisor, keyed by project path: one child
// per project, spawned and stopped through src/process/ as the dev servers
// are, its standard error read for the public address and the registration
// of the connection. Callers hold the shared manager's mutex around each call.

#include "process/child.hpp"
#include "tunnel/records.hpp"
#include "tunnel/status.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::tunnel {

// A value one reader thread writes and the manager reads.
template <class T>
class Cell {
 public:
  T get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> hold(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct ProjectTunnel {
  process::ChildProcess child;
  process::proc::ProcessId id;  // as recorded on disk
  std::shared_ptr<Cell<std::optional<std::string>>> url;
  std::shared_ptr<Cell<bool>> connected;
  std::uint16_t local_port = 0;

  bool is_connected() const { return connected->get(); }
  std::optional<std::string> get_url() const { return url->get(); }
};

// "{scheme}://{host}:{port}": host "localhost" for no ip, "::" and
// "0.0.0.0"; an IPv6 address in brackets.
std::string local_url(std::uint16_t port, const std::optional<std::string>& ip,
                      const std::optional<std::string>& local_protocol);

class TunnelManager {
 public:
  explicit TunnelManager(
      std::optional<std::filesystem::path> records_file = default_records_file());
  ~TunnelManager();  // calls stop_all()
  TunnelManager(const TunnelManager&) = delete;
  TunnelManager& operator=(const TunnelManager&) = delete;

  Result<TunnelStatus> start(std::string_view project_path, std::uint16_t local_port,
                             const std::optional<std::string>& ip,
                             const std::optional<std::string>& local_protocol);
  // Forgets a child found exited, reporting its exit once.
  TunnelStatus status(std::string_view project_path);
  // Never fails; an untracked path is stopped already.
  void stop(std::string_view project_path);
  void stop_all();

  std::size_t size() const { return tunnels_.size(); }

 private:
  // Stops the children an earlier run recorded and left behind.
  void cleanup_orphaned_processes();

  std::map<std::string, ProjectTunnel> tunnels_;  // by path_key
  TunnelRecords records_;
};

SharedPtr<TunnelManager> create_tunnel_manager();

}  // namespace tollbrook::tunnel
