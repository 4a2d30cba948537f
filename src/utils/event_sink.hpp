#pragma once

// Where the backend's events go: toward the page. The window shell provides
// one per page-serving mode; tests provide recorders. Lives at the bottom so
// any module may emit without knowing who listens.

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace tollbrook::utils {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread. The payload's keys keep their order.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

using EventSinkPtr = std::shared_ptr<EventSink>;

}  // namespace tollbrook::utils
