/*
 * Fans each message out to a queue per subscriber, which the thread that writes the streams
 * empties with take_all(). Where both locks are needed, the streams' lock is taken before the
 * subscriber's, and the wake callback runs under the former.
 */
#include "shell/browser/event_stream.hpp"

#include "utils/json_text.hpp"

namespace tollbrook::shell {

namespace {
// A page that stops reading must not make the backend hold its events forever.
constexpr std::size_t kMaxQueued = 10000;
}  // namespace

std::vector<std::string> EventStreams::Subscriber::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> messages(std::make_move_iterator(queue_.begin()),
                                    std::make_move_iterator(queue_.end()));
  queue_.clear();
  return messages;
}

bool EventStreams::Subscriber::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventStreams::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  const std::string line =
      utils::dump_json(nlohmann::ordered_json{{"event", std::string(event)}, {"payload", payload}});
  std::lock_guard lock(mutex_);
  for (const auto& subscriber : subscribers_) {
    std::lock_guard inner(subscriber->mutex_);
    // With 10000 messages waiting, the oldest makes room, so a slow page loses old events and
    // emit() never waits for it.
    if (subscriber->queue_.size() >= kMaxQueued)
      subscriber->queue_.pop_front();
    subscriber->queue_.push_back(line);
  }
  if (wake_ && !subscribers_.empty())
    wake_();
}

std::shared_ptr<EventStreams::Subscriber> EventStreams::subscribe(std::size_t limit) {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mutex_);
  if (subscribers_.size() >= limit)
    return nullptr;
  // A late subscriber is handed out closed already and not registered, so its stream ends
  // normally; null is kept for the limit.
  if (closed_) {
    subscriber->closed_ = true;
  } else {
    subscribers_.insert(subscriber);
  }
  return subscriber;
}

void EventStreams::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(subscriber);
}

void EventStreams::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscriber : subscribers_) {
    std::lock_guard inner(subscriber->mutex_);
    subscriber->closed_ = true;
  }
  // Messages already queued stay with the subscriber, whose holder can still take them. A later
  // unsubscribe() finds nothing to erase, which is harmless.
  subscribers_.clear();
  if (wake_)
    wake_();
}

void EventStreams::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::size_t EventStreams::count() {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace tollbrook::shell
