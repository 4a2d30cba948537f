#pragma once

// WebKitGTK hands the page key and mouse events from separate queues: when
// keys come faster than the page takes them, a click that came after them
// reaches the page first. This counts the key presses the view forwards and,
// before each button press goes on, tells the page how many it forwarded
// since the last one, so that the page can wait for the ones still queued.

#include <webkit2/webkit2.h>

#include <cstdint>

namespace tollbrook::shell {

class KeyOrder {
 public:
  explicit KeyOrder(WebKitWebView* view);
  ~KeyOrder();
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

 private:
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  std::uint64_t forwarded_ = 0;  // key presses since the last button press
};

}  // namespace tollbrook::shell
