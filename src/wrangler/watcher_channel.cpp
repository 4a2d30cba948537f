/*
 * Pairs a mutex-guarded queue with an eventfd, so that a thread blocked in poll() notices queued
 * messages. Sending adds to the queue and raises the descriptor; receiving lowers it, takes the
 * oldest message and raises it again if others remain. Closing drops what is queued and makes
 * later sends return false.
 */
#include "wrangler/watcher_channel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tollbrook::wrangler {

WatcherChannel::WatcherChannel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
}

WatcherChannel::~WatcherChannel() {
  ::close(fd_);
}

bool WatcherChannel::send(WatcherMessage message) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_)
    return false;
  queue_.push_back(std::move(message));
  const std::uint64_t one = 1;
  (void)::write(fd_, &one, sizeof one);  // only a wake-up; the queue holds the message
  return true;
}

std::optional<WatcherMessage> WatcherChannel::try_receive() {
  std::lock_guard<std::mutex> hold(mutex_);
  // A read resets the eventfd counter to zero. With EFD_NONBLOCK it returns at once when the
  // counter is already zero, instead of blocking with mutex_ held.
  std::uint64_t count = 0;
  (void)::read(fd_, &count, sizeof count);
  if (queue_.empty())
    return std::nullopt;
  WatcherMessage message = std::move(queue_.front());
  queue_.pop_front();
  if (!queue_.empty()) {
    const std::uint64_t one = 1;
    (void)::write(fd_, &one, sizeof one);
  }
  return message;
}

void WatcherChannel::close() {
  std::lock_guard<std::mutex> hold(mutex_);
  closed_ = true;
  queue_.clear();
}

}  // namespace tollbrook::wrangler
