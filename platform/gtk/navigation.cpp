/*
 * Keeps a registry of the live guards, one per web view, and answers navigation questions in two
 * ways. When the web process module asks, decide_for_page finds the guard whose view shows that
 * page and runs its handler. When no web process has greeted the channel, on_policy refuses at
 * `decide-policy` every navigation whose address is not the application's own. The handler is
 * never consulted on that path.
 */
#include "platform/gtk/navigation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/assets.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation_channel.h"
#include "platform/url/url.h"

namespace platform::gtk {

namespace {

// Every guard alive, on the main thread.
std::vector<NavigationGuard*>& guards() {
  // Registered in the constructor and removed in the destructor, so only guards still alive are
  // searched.
  static std::vector<NavigationGuard*> all;
  return all;
}

// What a window may still open while the checks are not running.
bool application_address(const Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == kAssetScheme || scheme == "data" || scheme == "blob" || scheme == "about")
    return true;
  if (scheme != "http" && scheme != "https") return false;
  std::string host = url.hostname();
  return host == "127.0.0.1" || host == "localhost" || host == kAssetHost;
}

void report_refusal(const char* uri) {
  std::fprintf(stderr,
               "navigation checks are not running: refused %s (only the application's own "
               "addresses open)\n",
               uri);
  std::fflush(stderr);
}

}  // namespace

NavigationGuard::NavigationGuard(WebKitWebView* view, NavigationHandler handler)
    : view_(view), handler_(std::move(handler)) {
  guards().push_back(this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
}

NavigationGuard::~NavigationGuard() {
  auto& all = guards();
  // Erase-remove takes out this guard, so a later question cannot reach a destroyed guard.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool NavigationGuard::decide_for_page(std::uint64_t page_id, const std::string& uri) {
  for (NavigationGuard* guard : guards()) {
    // The first guard whose view has the page identifier decides; later matches are never
    // consulted.
    if (webkit_web_view_get_page_id(guard->view_) != page_id) continue;
    // A copy: the handler may close its own window, and this guard with it.
    NavigationHandler handler = guard->handler_;
    if (!handler) return true;
    auto url = Url::parse(uri);
    // What the URL parser refuses cannot be judged: it is not let in.
    return url && guarded("navigation handler", [&] { return handler(*url); });
  }
  // No view shows that page, so the request fails closed.
  std::fprintf(stderr, "navigation checks: no window shows page %llu: blocked %s\n",
               static_cast<unsigned long long>(page_id), uri.c_str());
  std::fflush(stderr);
  return false;
}

gboolean NavigationGuard::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves the decision to the engine; while checks run, the module decides
  // instead.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || navigation_checks_running())
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto url = Url::parse(uri ? uri : "");
  if (url && application_address(*url)) return FALSE;
  report_refusal(uri ? uri : "");
  // Ignoring the decision and returning TRUE stops the engine from applying its own default.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace platform::gtk
