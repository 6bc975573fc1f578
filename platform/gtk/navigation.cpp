// Navigation policy of a window's main frame.
//
// The handler decides about the navigations of the window's main frame only; frames inside a
// page (a map, a video) load whatever their page asks for and never reach it. WebKitGTK asks
// `decide-policy` for frame navigations too and its navigation action does not say which frame
// navigates, so the decision is not taken there:
//
// 1. Every navigation action is allowed to start (`decide-policy` keeps the engine's default).
// 2. The first thing the engine reports of a main-frame navigation that tells its URL is
//    `resource-load-started` for the view's main resource (webkit_web_view_get_main_resource).
//    It comes right after the provisional load starts, before any response and before anything
//    of the new page can show, and also for URLs that never get a response (an unreachable or
//    ".invalid" host, mailto:). The handler is asked there, exactly once per navigation, so its
//    side effects (opening the system browser, starting the close) happen once and only for
//    the main frame. When it blocks, the load is stopped: the page stays as it was, scripts
//    included, and the error page of the cancelled load is suppressed.
// 3. A server redirect of the main frame asks the handler again with the new URL (REDIRECTED).
// 4. Safety net: a main-frame response whose URL the handler has not allowed (blocked, or not
//    seen) is refused, so a foreign page can never commit in the main frame.
//
// Same-document navigations (fragments, history.pushState) start no load and are not asked
// about. A page served under the asset scheme can keep foreign frames out with CSP frame-src.
//
// Engine workaround: when WebKit's navigation action tells the main frame from a subframe, the
// decision can move to `decide-policy` and steps 2-4 can go.
#include "platform/gtk/navigation.h"

#include "platform/gtk/main_thread.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {
constexpr std::string_view kErrorPageUri = "about:blank";
}

NavigationGuard::NavigationGuard(WebKitWebView* view, NavigationHandler handler)
    : view_(view), handler_(std::move(handler)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
}

NavigationGuard::~NavigationGuard() { g_signal_handlers_disconnect_by_data(view_, this); }

bool NavigationGuard::check(const std::string& uri) {
  bool allow = true;
  if (handler_) {
    auto url = Url::parse(uri);
    // What the URL parser refuses cannot be judged: it is not let in.
    allow = url && guarded("navigation handler", [&] { return handler_(*url); });
  }
  if (allow) {
    allowed_ = uri;
    blocked_.clear();
  } else {
    blocked_ = uri;
    webkit_web_view_stop_loading(view_);
  }
  return allow;
}

gboolean NavigationGuard::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  std::string target = uri ? uri : "";
  if (target == self->allowed_) return FALSE;
  if (target != self->blocked_ && self->check(target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void NavigationGuard::on_resource(WebKitWebView* view, WebKitWebResource* resource,
                                  WebKitURIRequest* request, gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  if (resource != webkit_web_view_get_main_resource(view)) return;
  const char* uri = webkit_uri_request_get_uri(request);
  std::string target = uri ? uri : "";
  // The engine's page for a failed load is not a navigation of the page's.
  if (std::exchange(self->error_page_next_, false) && target == kErrorPageUri) return;
  self->check(target);
}

void NavigationGuard::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  if (event != WEBKIT_LOAD_REDIRECTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && self->allowed_ != uri) self->check(uri);
}

gboolean NavigationGuard::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  if (uri && self->blocked_ == uri) return TRUE;  // stopped on purpose: keep the page
  // The engine shows its error page unless the load was cancelled or turned into a download.
  bool quiet = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
               g_error_matches(error, WEBKIT_POLICY_ERROR,
                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  self->error_page_next_ = !quiet;
  return FALSE;
}

}  // namespace platform::gtk
