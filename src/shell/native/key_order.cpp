#include "shell/native/key_order.hpp"

#include "logging/log.hpp"

#include <algorithm>

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell::native";

// Past this with no marker back (the page gone, or WebKit kept it), what
// waits goes on anyway rather than be lost. Far above what a backlog of keys
// takes on a loaded machine, since giving up early breaks the order.
constexpr guint kGiveUpMs = 10000;
// Enough for every key WebKit can still owe us between two markers.
constexpr std::size_t kSentKeysKept = 256;

// No keyboard sends this keysym on keycode 0 (X keycodes start at 8); the
// page sees a keydown of key "Unidentified" and keyCode 0.
bool is_marker(const GdkEventKey& key) {
  return key.keyval == GDK_KEY_VoidSymbol && key.hardware_keycode == 0;
}

bool is_key(GdkEventType type) {
  return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
}

// What may move the focus or act on what was typed, and what keys typed
// after it must not pass.
bool waits_for_keys(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_FOCUS_CHANGE:
      return true;
    default:
      return false;
  }
}

// Pointer events that keep their place behind what waits.
bool follows(GdkEventType type) {
  return type == GDK_MOTION_NOTIFY || type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY;
}

}  // namespace

KeyOrder::KeyOrder(WebKitWebView* view) : view_(view) {
  // "event" comes before the signal of each kind, where WebKit takes it.
  g_signal_connect(view_, "event", G_CALLBACK(&on_event), this);
}

KeyOrder::~KeyOrder() {
  stop_waiting();
  if (release_source_ != 0)
    g_source_remove(release_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean KeyOrder::on_event(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  if (order->passing_)
    return FALSE;
  return order->take(event) ? TRUE : FALSE;
}

bool KeyOrder::take(GdkEvent* event) {
  const GdkEventType type = event->type;
  if (is_key(type)) {
    const GdkEventKey& key = event->key;
    if (is_marker(key)) {
      // Handed back by WebKit; it goes on to GTK, which WebKit expects.
      if (type == GDK_KEY_PRESS)
        marker_back(key.time);
      return false;
    }
    if (coming_back(key))
      return false;
  } else if (!waits_for_keys(type) && (!follows(type) || held_.empty())) {
    return false;
  }
  if (held_.empty() && !must_wait(type)) {
    sent(event);
    return false;
  }
  held_.emplace_back(gdk_event_copy(event));
  if (held_.size() == 1)
    send_marker();
  return true;
}

bool KeyOrder::must_wait(GdkEventType type) const {
  if (follows(type))
    return false;
  const Unsettled kind = is_key(type) ? Unsettled::Keys : Unsettled::Pointer;
  return unsettled_ != Unsettled::None && unsettled_ != kind;
}

void KeyOrder::sent(GdkEvent* event) {
  if (is_key(event->type)) {
    remember_sent(event->key);
    unsettled_ = Unsettled::Keys;
  } else if (waits_for_keys(event->type)) {
    unsettled_ = Unsettled::Pointer;
  }
}

void KeyOrder::marker_back(guint32 token) {
  // One given up on comes back late: the one awaited is still on its way.
  if (awaited_marker_ == 0 || token < awaited_marker_)
    return;
  TB_DEBUG(kLogTarget, "Input marker back", {"marker", std::to_string(token)},
           {"held", std::to_string(held_.size())});
  stop_waiting();
  awaited_marker_ = 0;
  unsettled_ = Unsettled::None;
  // WebKit hands back each unhandled key before it takes the next.
  sent_keys_.clear();
  // Not from inside WebKit's hand-back: WebKit would pass the next key we
  // give it on to GTK in the marker's place.
  if (release_source_ == 0)
    release_source_ = g_idle_add_full(G_PRIORITY_HIGH, &on_release, this, nullptr);
}

gboolean KeyOrder::on_release(gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  order->release_source_ = 0;
  order->release();
  return G_SOURCE_REMOVE;
}

void KeyOrder::send_marker() {
  // Keys come on the toplevel's window; GTK hands them to the focus from there.
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view_)));
  if (window == nullptr) {
    unsettled_ = Unsettled::None;
    release();
    return;
  }
  EventPtr marker(gdk_event_new(GDK_KEY_PRESS));
  GdkEventKey& key = marker->key;
  key.window = GDK_WINDOW(g_object_ref(window));
  key.send_event = TRUE;
  // The time field carries the marker's number back to us.
  key.time = ++last_marker_;
  key.keyval = GDK_KEY_VoidSymbol;
  key.hardware_keycode = 0;
  key.string = g_strdup("");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_event_set_device(marker.get(), gdk_seat_get_keyboard(seat));
  awaited_marker_ = last_marker_;
  stop_waiting();
  give_up_source_ = g_timeout_add(kGiveUpMs, &on_give_up, this);
  forward(marker.get());
}

gboolean KeyOrder::on_give_up(gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  TB_WARN(kLogTarget, "Input marker not back, held input goes on",
          {"marker", std::to_string(order->awaited_marker_)});
  order->give_up_source_ = 0;
  order->awaited_marker_ = 0;
  order->unsettled_ = Unsettled::None;
  order->release();
  return G_SOURCE_REMOVE;
}

void KeyOrder::stop_waiting() {
  if (give_up_source_ != 0)
    g_source_remove(give_up_source_);
  give_up_source_ = 0;
}

void KeyOrder::release() {
  while (!held_.empty()) {
    if (must_wait(held_.front()->type)) {
      send_marker();
      return;
    }
    EventPtr event = std::move(held_.front());
    held_.pop_front();
    // WebKit takes a double or triple press in place of the press before it.
    const bool replaced =
        event->type == GDK_BUTTON_PRESS && !held_.empty() &&
        (held_.front()->type == GDK_2BUTTON_PRESS || held_.front()->type == GDK_3BUTTON_PRESS);
    if (replaced)
      continue;
    forward(event.get());
    sent(event.get());
  }
}

void KeyOrder::forward(GdkEvent* event) {
  GtkWidget* widget = GTK_WIDGET(view_);
  if (!gtk_widget_get_realized(widget) && event->type != GDK_FOCUS_CHANGE)
    return;
  passing_ = true;
  gtk_widget_event(widget, event);
  passing_ = false;
}

bool KeyOrder::coming_back(const GdkEventKey& key) {
  // WebKit hands back only presses, as the copy it was given.
  if (key.type != GDK_KEY_PRESS)
    return false;
  const auto sent = std::find_if(sent_keys_.begin(), sent_keys_.end(), [&](const SentKey& s) {
    return s.type == key.type && s.time == key.time && s.keycode == key.hardware_keycode &&
           s.state == key.state;
  });
  if (sent == sent_keys_.end())
    return false;
  sent_keys_.erase(sent);
  return true;
}

void KeyOrder::remember_sent(const GdkEventKey& key) {
  if (key.type != GDK_KEY_PRESS)
    return;
  sent_keys_.push_back({key.type, key.time, key.hardware_keycode, key.state});
  if (sent_keys_.size() > kSentKeysKept)
    sent_keys_.pop_front();
}

}  // namespace tollbrook::shell
