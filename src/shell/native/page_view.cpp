/*
 * Connects the page in the web view to the shell. A call arrives in on_message as a JSON string
 * and goes to the bridge; its reply is posted to the main loop and returned there as JSON text.
 * Events take the same hop and end as a script run in the page. Posted work may outlive the view,
 * so it shares the `alive_` flag, which the destructor clears first, and tests it before it
 * touches the view or its values.
 */
#include "shell/native/page_view.hpp"

#include "logging/log.hpp"
#include "shell/assets/content_policy.hpp"
#include "shell/main_loop.hpp"
#include "shell/plugins/opener.hpp"
#include "utils/json_text.hpp"

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell::native";

// Holds a plain pointer to the view, since shared owners may keep the sink after the view is gone;
// the flag decides whether that pointer may still be used. Name and payload are copied into the
// task because the caller's may not last until it runs.
class PageEventSink : public app::AppHandle {
 public:
  PageEventSink(PageView* view, std::shared_ptr<bool> alive) : view_(view), alive_(alive) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    post_to_main([view = view_, alive = alive_, name = std::string(event), payload] {
      if (*alive)
        view->dispatch_event(name, payload);
    });
  }

 private:
  PageView* view_;
  std::shared_ptr<bool> alive_;
};

// A reply that outlives the signal: answered on the main loop when the call finishes.
struct PendingReply {
  // Takes over the reference passed in without adding one. Copying is barred so that the
  // destructor drops it exactly once.
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(r) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
};

}  // namespace

PageView::PageView(Bridge& bridge, const AssetStore& assets, std::string window_label)
    : bridge_(bridge),
      assets_(assets),
      window_label_(std::move(window_label)),
      context_(webkit_web_context_new()),
      content_(webkit_user_content_manager_new()),
      reply_values_(jsc_context_new()),
      alive_(std::make_shared<bool>(true)) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &on_scheme_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context_.get()), scheme.c_str());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         "tollbrook", nullptr);
  // The detail after "::" must match the handler name registered above, or no call reaches
  // on_message.
  g_signal_connect(content_.get(), "script-message-with-reply-received::tollbrook",
                   G_CALLBACK(&on_message), this);
  // Context and content manager can only be given at construction, so both are set up before the
  // view exists.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_.get(), nullptr));
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  key_order_ = std::make_unique<KeyOrder>(view_);
}

// The view can live on in its GTK container after this, so the handlers that carry `this` are
// disconnected before our reference is dropped. The key order goes while the view it was given is
// still held.
PageView::~PageView() {
  *alive_ = false;
  key_order_.reset();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void PageView::load(std::string_view page) {
  const std::string uri = std::string(kPageOrigin) + std::string(page);
  webkit_web_view_load_uri(view_, uri.c_str());
}

// The view has no URI before its first load, which counts as not our page. The slash that ends
// kPageOrigin keeps a host such as localhost2 from matching.
bool PageView::showing_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && std::string_view(uri).starts_with(kPageOrigin);
}

app::AppHandlePtr PageView::event_sink() {
  return std::make_shared<PageEventSink>(this, alive_);
}

void PageView::dispatch_event(std::string_view event, const nlohmann::ordered_json& payload) {
  // Encoded twice: the first pass makes the JSON message, the second turns that text into a quoted
  // script string, so quotes in a payload cannot end it early. Event "x" with payload 1 is passed
  // as "{\"event\":\"x\",\"payload\":1}". If the page has not set up its receiver, the script does
  // nothing and the event is dropped.
  const std::string message =
      utils::dump_json(nlohmann::ordered_json{{"event", std::string(event)}, {"payload", payload}});
  const std::string script = "window.__tollbrookNative && window.__tollbrookNative.dispatch(" +
                             utils::dump_json(nlohmann::json(message)) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void PageView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = page->assets_.get(path != nullptr ? path : "/");
  // A path without a dot is taken for a route inside the page: /settings, if not an asset itself,
  // gets the entry page, while a missing /logo.png gets the not-found error.
  if (!asset && path != nullptr && std::string_view(path).find('.') == std::string_view::npos) {
    asset = page->assets_.get(kEntryPage);
  }
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are copied, so the stream does not depend on `asset` after this function returns.
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  // Cuts parameters off: "text/html; charset=utf-8" gives "text/html". Without a semicolon the
  // whole type is kept.
  const std::string mime(asset->mime_type.substr(0, asset->mime_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime_type).c_str());
  if (asset->mime_type.starts_with("text/html")) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kContentSecurityPolicy).c_str());
  }
  // The response takes ownership of the headers, which is why they are not released below with the
  // rest.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto* page = static_cast<PageView*>(self);
  // WebKit's reply is only lent for the signal, so a reference is taken; the closures share it
  // until the last of them is gone.
  auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply));
  auto answer = [pending, alive = page->alive_, values = page->reply_values_.get()](
                    commands::CommandReply result, std::string name) {
    const std::string text =
        utils::dump_json(nlohmann::json{{"ok", result.ok}, {"body", result.body}});
    post_to_main([pending, alive, values, text, name = std::move(name), ok = result.ok] {
      // `values` belongs to the page, so the flag must be tested before it is used.
      if (!*alive)
        return;
      TB_DEBUG(kLogTarget, "Page call answered", {"command", name}, {"ok", ok});
      JSCValue* out = jsc_value_new_string(values, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, out);
      g_object_unref(out);
    });
  };
  gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  // Parsing without exceptions gives a discarded value on bad text, and a message that is not a
  // string becomes null; neither is an object, so both end in the malformed answer below. An
  // object without "cmd" gets a null there and fails the same way.
  nlohmann::json message =
      raw != nullptr ? nlohmann::json::parse(raw, nullptr, false) : nlohmann::json();
  g_free(raw);
  if (!message.is_object() || !message["cmd"].is_string()) {
    answer({false, utils::dump_json(nlohmann::json("malformed call from the page"))}, "");
    return TRUE;
  }
  commands::CallArgs args;
  // An object is moved into the call; missing or null args leave the defaults. Other kinds, such
  // as [1,2], set raw_bytes and a null json, so their content is not passed on.
  if (auto it = message.find("args"); it != message.end() && it->is_object()) {
    args.json = std::move(*it);
  } else if (it != message.end() && !it->is_null()) {
    args.json = nullptr;
    args.raw_bytes = true;
  }
  const CallOrigin origin{page->window_label_, page->showing_own_page()};
  std::string name = message["cmd"].get<std::string>();
  page->bridge_.invoke(name, std::move(args), origin,
                       [answer, name](commands::CommandReply reply) { answer(reply, name); });
  return TRUE;
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  // Only a navigation within the view may stay on our origin; a new window is ignored even for our
  // own page. A missing URI becomes an empty target and is ignored too.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(kPageOrigin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links to the web open in the user's browser; nothing else leaves our page.
  webkit_policy_decision_ignore(decision);
  if (opener_allows(target)) {
    if (auto opened = open_with_system(target); !opened) {
      TB_WARN(kLogTarget, "Link not opened", {"error", opened.error().display()});
    }
  } else {
    TB_WARN(kLogTarget, "Navigation refused", {"uri", std::string(target)});
  }
  return TRUE;
}

}  // namespace tollbrook::shell
