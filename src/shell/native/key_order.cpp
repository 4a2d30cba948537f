#include "shell/native/key_order.hpp"

#include <string>

namespace tollbrook::shell {

KeyOrder::KeyOrder(WebKitWebView* view) : view_(view) {
  // Connected before WebKit's own handlers run, which forward the event.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&on_key_press), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&on_button_press), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
}

KeyOrder::~KeyOrder() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean KeyOrder::on_key_press(GtkWidget*, GdkEventKey*, gpointer self) {
  static_cast<KeyOrder*>(self)->forwarded_ += 1;
  return FALSE;
}

gboolean KeyOrder::on_button_press(GtkWidget*, GdkEventButton*, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  if (order->forwarded_ == 0)
    return FALSE;
  // Sent now, so it reaches the page ahead of the press it precedes.
  const std::string script =
      "window.__tollbrookNative && window.__tollbrookNative.keysForwarded && "
      "window.__tollbrookNative.keysForwarded(" +
      std::to_string(order->forwarded_) + ")";
  order->forwarded_ = 0;
  webkit_web_view_evaluate_javascript(order->view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return FALSE;
}

void KeyOrder::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new page counts from nothing.
  if (event == WEBKIT_LOAD_COMMITTED)
    static_cast<KeyOrder*>(self)->forwarded_ = 0;
}

}  // namespace tollbrook::shell
