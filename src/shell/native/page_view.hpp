#pragma once

// The web view of the window: loads our page from the "tollbrook" scheme
// (registered as secure), takes commands through the script message handler
// "tollbrook" and answers each call's promise, dispatches events into the
// page, and refuses to navigate anywhere else.

#include "app/app_handle.hpp"
#include "shell/assets/asset_store.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/native/gobject_ptr.hpp"
#include "shell/native/key_order.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace tollbrook::shell {

inline constexpr std::string_view kPageScheme = "tollbrook";
inline constexpr std::string_view kPageOrigin = "tollbrook://localhost/";

class PageView {
 public:
  PageView(Bridge& bridge, const AssetStore& assets, std::string window_label);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* web_view() const { return view_; }
  void load(std::string_view page);

  // Main thread only.
  void dispatch_event(std::string_view event, const nlohmann::ordered_json& payload);

  // An event sink that hands events to this view on the main loop.
  app::AppHandlePtr event_sink();

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  bool showing_own_page() const;

  Bridge& bridge_;
  const AssetStore& assets_;
  std::string window_label_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<JSCContext> reply_values_;  // where answers are made before WebKit sends them
  WebKitWebView* view_;                  // owned by its GTK container once added
  std::unique_ptr<KeyOrder> key_order_;
  std::shared_ptr<bool> alive_;
};

}  // namespace tollbrook::shell
