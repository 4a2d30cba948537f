#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

namespace tollbrook::app {

// What the backend may do toward the page: push an event. The window shell and
// browser mode each provide one; tests provide a recorder.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tollbrook::app
