#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::app {

// What the backend may do toward the page: push an event. The window shell and
// browser mode each provide one; tests provide a recorder.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The origins the page is served from; the worker-side API answers
  // cross-origin calls from these alone.
  const std::vector<std::string>& ui_origins() const { return ui_origins_; }
  void set_ui_origins(std::vector<std::string> origins) { ui_origins_ = std::move(origins); }

 private:
  std::vector<std::string> ui_origins_;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tollbrook::app
