#pragma once

#include "utils/event_sink.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tollbrook::app {

// What the backend may do toward the page: push an event, and know where the
// page is served from. The window shell and browser mode each provide one.
class AppHandle : public utils::EventSink {
 public:
  // The origins the page is served from; the worker-side API answers
  // cross-origin calls from these alone.
  const std::vector<std::string>& ui_origins() const { return ui_origins_; }
  void set_ui_origins(std::vector<std::string> origins) { ui_origins_ = std::move(origins); }

 private:
  std::vector<std::string> ui_origins_;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tollbrook::app
