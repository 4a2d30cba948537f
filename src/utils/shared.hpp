#pragma once

// A reference-counted object behind one mutex that remembers a holder which
// left by an exception (the lock is then "poisoned" and refused afterwards).

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tollbrook {

template <class T>
class Shared {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_)
        owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Shared;
    explicit Guard(Shared* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    Shared* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit Shared(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Empty when an earlier holder failed while holding the lock.
  std::optional<Guard> lock() {
    Guard guard(this);
    if (poisoned_)
      return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  // For tests of the poisoned paths.
  void poison_for_test() {
    std::lock_guard<std::mutex> hold(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

template <class T>
using SharedPtr = std::shared_ptr<Shared<T>>;

template <class T, class... Args>
SharedPtr<T> make_shared_state(Args&&... args) {
  return std::make_shared<Shared<T>>(std::forward<Args>(args)...);
}

}  // namespace tollbrook
