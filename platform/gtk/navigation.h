// The navigation handler of a window, applied to its main frame. The design is described at
// the top of navigation.cpp.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/app.h"

namespace platform::gtk {

class NavigationGuard {
 public:
  // Connects to `view`'s signals; disconnects on destruction.
  NavigationGuard(WebKitWebView* view, NavigationHandler handler);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

 private:
  // Asks the handler about a main-frame navigation; stops it when blocked.
  bool check(const std::string& uri);

  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                            gpointer self);
  static void on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

  WebKitWebView* view_;
  NavigationHandler handler_;
  std::string allowed_;  // the main-frame URI the handler allowed last
  std::string blocked_;  // the main-frame URI the handler blocked last
  bool error_page_next_ = false;
};

}  // namespace platform::gtk
