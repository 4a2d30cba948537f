#pragma once

// Libcurl handles kept between exchanges, each with the connections libcurl
// keeps open in it, so a call to a server on this machine reuses a
// connection rather than opening one. One exchange holds a handle alone, so
// answers of concurrent calls never meet on one connection.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tollbrook::utils::http {

// A libcurl easy handle (CURL*), kept out of this header's users' sight.
struct EasyDeleter {
  void operator()(void* handle) const;
};
using EasyHandle = std::unique_ptr<void, EasyDeleter>;

class ConnectionPool {
 public:
  // More idle handles than this are closed, with their connections.
  static constexpr std::size_t kMaxIdle = 16;

  ConnectionPool() = default;
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle handle with its options cleared (its connections kept), or a new
  // one; null when none can be made.
  EasyHandle take();
  void give_back(EasyHandle handle);

 private:
  std::mutex mutex_;
  std::vector<EasyHandle> idle_;  // guarded by mutex_; the last given back last
};

}  // namespace tollbrook::utils::http
