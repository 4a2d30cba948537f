#pragma once

// The loopback HTTP server of browser mode: the embedded files, the command
// bridge at POST /ipc/<name> and the event stream at GET /ipc/events, all
// behind the door.

#include "shell/assets/asset_store.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/browser/door.hpp"
#include "shell/browser/event_stream.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace httplib {
class Server;
}

namespace tollbrook::shell {

class BrowserServer {
 public:
  BrowserServer(Bridge& bridge, const AssetStore& assets, EventStreams& events);
  ~BrowserServer();  // stops and joins
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1 (port 0: any free port) and starts serving.
  Result<std::uint16_t> start(std::optional<std::uint16_t> port, std::string token);
  void stop();
  const Door& door() const { return *door_; }

 private:
  void install_routes();

  Bridge& bridge_;
  const AssetStore& assets_;
  EventStreams& events_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<Door> door_;
  std::thread thread_;
};

}  // namespace tollbrook::shell
