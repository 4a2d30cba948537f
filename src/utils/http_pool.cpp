#include "utils/http_pool.hpp"

#include <curl/curl.h>

namespace tollbrook::utils::http {

void EasyDeleter::operator()(void* handle) const {
  curl_easy_cleanup(handle);
}

EasyHandle ConnectionPool::take() {
  EasyHandle handle;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!handle)
    return EasyHandle(curl_easy_init());
  // Options of the last exchange go; the connection cache stays.
  curl_easy_reset(handle.get());
  return handle;
}

void ConnectionPool::give_back(EasyHandle handle) {
  if (!handle)
    return;
  EasyHandle spare;
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdle)
    idle_.push_back(std::move(handle));
  else
    handle.swap(spare);  // closed outside the lock
}

}  // namespace tollbrook::utils::http
