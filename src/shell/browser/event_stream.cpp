#include "shell/browser/event_stream.hpp"

#include "utils/json_text.hpp"

namespace tollbrook::shell {

namespace {
// A page that stops reading must not make the backend hold its events forever.
constexpr std::size_t kMaxQueued = 10000;
}  // namespace

std::optional<std::string> EventStreams::Subscriber::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !queue_.empty(); });
  if (queue_.empty())
    return std::nullopt;
  std::string message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

bool EventStreams::Subscriber::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventStreams::emit(std::string_view event, const nlohmann::json& payload) {
  const std::string line =
      utils::dump_json(nlohmann::json{{"event", std::string(event)}, {"payload", payload}});
  std::lock_guard lock(mutex_);
  for (const auto& subscriber : subscribers_) {
    {
      std::lock_guard inner(subscriber->mutex_);
      if (subscriber->queue_.size() >= kMaxQueued)
        subscriber->queue_.pop_front();
      subscriber->queue_.push_back(line);
    }
    subscriber->ready_.notify_one();
  }
}

std::shared_ptr<EventStreams::Subscriber> EventStreams::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mutex_);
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
    {
      std::lock_guard inner(subscriber->mutex_);
      subscriber->closed_ = true;
    }
    subscriber->ready_.notify_all();
  }
  subscribers_.clear();
}

std::size_t EventStreams::count() {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace tollbrook::shell
