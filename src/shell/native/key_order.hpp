#pragma once

// WebKitGTK hands the page key and mouse events from separate queues, each
// sending its next event once the page has taken the last: when keys come
// faster than the page takes them, a click or a focus change that came after
// them reaches the page first, and a key typed just after a click can pass
// it. So once keys have gone to the page, a button or focus event waits here,
// with every input event after it, until the page has taken those keys; and
// keys after a click wait alike until the page has taken the click. To know
// that, a marker key goes into WebKit's key queue behind what went before; the
// page takes no action on it, so WebKit hands it back to GTK as an unhandled
// key, and its return says everything sent before it is in.

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>

namespace tollbrook::shell {

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, GdkEventFree>;

class KeyOrder {
 public:
  explicit KeyOrder(WebKitWebView* view);
  ~KeyOrder();
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

 private:
  static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer self);
  static gboolean on_give_up(gpointer self);
  static gboolean on_release(gpointer self);

  enum class Unsettled { None, Keys, Pointer };

  bool take(GdkEvent* event);
  bool must_wait(GdkEventType type) const;
  void sent(GdkEvent* event);
  void marker_back(guint32 token);
  void send_marker();
  void release();
  void forward(GdkEvent* event);
  bool coming_back(const GdkEventKey& key);
  void remember_sent(const GdkEventKey& key);
  void stop_waiting();

  struct SentKey {
    GdkEventType type;
    guint32 time;
    guint16 keycode;
    guint state;
  };

  WebKitWebView* view_;
  std::deque<EventPtr> held_;      // in the order they came, the first waiting for the marker
  std::deque<SentKey> sent_keys_;  // keys WebKit may yet hand back as unhandled
  // What went to the page since the last marker came back.
  Unsettled unsettled_ = Unsettled::None;
  bool passing_ = false;  // an event of ours on its way into WebKit
  guint32 awaited_marker_ = 0;
  guint32 last_marker_ = 0;
  guint give_up_source_ = 0;
  guint release_source_ = 0;
};

}  // namespace tollbrook::shell
