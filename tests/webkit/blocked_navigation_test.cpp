// A navigation of a window's main frame that its handler blocks never leaves the machine, in
// the real engine: a server on 127.0.0.2 stands for a foreign host and records every request,
// and a recording proxy set on the web context stands for every host that is not loopback.
// Frames inside a page keep loading whatever they ask for; pop-ups ask their own handler; no
// page gains a way to talk to the program.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include "platform/app.h"
#include "platform/gtk/web_context.h"
#include "platform/url/url.h"
#include "support/engine.h"
#include "support/layer_program.h"

namespace {

using layer_test::app_url;
using layer_test::eval_json;
using layer_test::foreign_url;
using layer_test::js_string;
using layer_test::location;
using layer_test::navigate_later;
using layer_test::NavigationLog;
using layer_test::server;
using layer_test::ServerRequest;
using layer_test::wait_until;

const char kForeign[] = "127.0.0.2";
// A host that is not loopback: its requests carry no fetch metadata; only the proxy sees them.
const char kFar[] = "etranger.invalid";
std::string far_url(const std::string& path) { return std::string("http://") + kFar + path; }
// The backend's other host, plain http on a host that is not loopback like kFar.
const char kExtra[] = "autre.invalid";
std::string extra_url(const std::string& path) { return std::string("http://") + kExtra + path; }
// A page on `origin` whose HTML is `html` (loopback_hosts_server.py).
std::string written_page(const std::string& origin, const std::string& html) {
  char* escaped = g_uri_escape_string(html.c_str(), nullptr, FALSE);
  std::string url = origin + "/allowed/written?html=" + escaped;
  g_free(escaped);
  return url;
}
const char kPlain[] = "<!doctype html><title>plain</title><p>plain</p>";
const char kPolicy[] = "default-src * 'unsafe-inline' data: blob:";
const char kInternal[] = "127.0.0.1";
// Keeps the page rewriting its history entry, which changes the address the page shows.
const std::string kRewriteHistory =
    "setInterval(() => { try { history.replaceState(null, ''); } catch (e) {} }, 0); ";
const std::string kPushHistory =
    "setInterval(() => { try { history.pushState(null, ''); } catch (e) {} }, 0); ";

// The application's own pages and in-memory documents, and the internal server's "/allowed/".
bool application_page(const std::string& href) {
  for (const char* prefix : {"ombelune:", "about:", "data:", "blob:"})
    if (href.rfind(prefix, 0) == 0) return true;
  return href.rfind(app_url("/allowed/"), 0) == 0;
}

// Requests that any host but the application's received after the first `since` requests of
// the server, apart from the sentinels the tests send on purpose.
std::vector<ServerRequest> foreign_requests(std::size_t since) {
  std::vector<ServerRequest> found;
  auto all = server().requests();
  for (auto i = since; i < all.size(); ++i)
    if (all[i].host != kInternal && all[i].path.rfind("/sentinel/", 0) != 0)
      found.push_back(all[i]);
  return found;
}

std::vector<std::string> paths(const std::vector<ServerRequest>& requests) {
  std::vector<std::string> out;
  for (auto& r : requests)
    out.push_back(r.method + " " + (r.host == kForeign || r.host == kInternal ? "" : r.host) +
                  r.path);
  return out;
}

// Sends the engine's requests to hosts that are not loopback to the server's recording proxy,
// once per run, and waits until a fetch through it arrives.
void use_recording_proxy(const platform::WindowHandle& window) {
  static bool done = false;
  if (done) return;
  const char* direct[] = {"localhost", "127.0.0.0/8", "::1", nullptr};
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(server().proxy_url().c_str(), direct);
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(
          webkit_web_view_get_context(layer_test::view_of(window))),
      WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  // The engine takes the settings on its own time: a fetch that left before them went straight
  // to the far host and failed, so each settled fetch is followed by another.
  const std::string probe = "(window.__probe = 'out', fetch(" +
                            js_string(far_url("/sentinel/proxy")) +
                            ", {mode: 'no-cors', cache: 'no-store'}).catch(() => 0)" +
                            ".then(() => { window.__probe = 'settled'; }), 0)";
  eval_json(window, probe);
  done = wait_until([&] {
    if (!server().requests_for(kFar, "/sentinel/proxy").empty()) return true;
    if (eval_json(window, "window.__probe") == "\"settled\"") eval_json(window, probe);
    return false;
  });
  EXPECT_TRUE(done) << "the proxy was not used";
}

void send_sentinel(const platform::WindowHandle& window, const std::string& name) {
  EXPECT_TRUE(layer_test::send_sentinel(window, server(), name));
}

// The cookie that the foreign host sets with a page (loopback_hosts_server.py).
std::string cookie_name(const std::string& path) {
  std::string name = "c";
  for (char ch : path) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
}

std::vector<std::string> cookie_names(WebKitWebView* view, const std::string& uri) {
  struct Wait {
    bool done = false;
    std::vector<std::string> names;
  } wait;
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view)));
  webkit_cookie_manager_get_cookies(
      cookies, uri.c_str(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                               result, nullptr);
        for (GList* l = list; l; l = l->next) {
          wait->names.push_back(soup_cookie_get_name(static_cast<SoupCookie*>(l->data)));
          soup_cookie_free(static_cast<SoupCookie*>(l->data));
        }
        g_list_free(list);
        wait->done = true;
      },
      &wait);
  EXPECT_TRUE(wait_until([&] { return wait.done; }));
  return wait.names;
}

// The page of the tests below: a frame of its own origin that makes its requests, and the
// steps they use to hide a pending navigation.
const std::string kAttackerPage =
    "<!doctype html><title>autre</title><iframe id='f' src='/frame'></iframe><script>"
    "function w() { return document.getElementById('f').contentWindow; }"
    "function later(step) { setTimeout(step, 300); }"
    // Each address pushed is then fetched by the frame: the page's address and the fetch's
    // are the same, as for the first request of a main-frame load.
    "function flush(n) { for (let i = 1; i <= n; i++) { history.pushState({}, '', '/a' + i);"
    " w().fetch('/a' + i).catch(() => 0); } history.pushState({}, '', '/b'); }"
    "function post(action) { const f = document.createElement('form'); f.method = 'post';"
    " f.action = action; const i = document.createElement('input'); i.name = 'secret';"
    " i.value = 's3cr3t'; f.appendChild(i); document.body.appendChild(f); f.submit(); }"
    "</script>";

class BlockedNavigationTest : public layer_test::WindowTest {
 protected:
  // The handler is asked about the page first; a page that moves on by itself (a refresh) may
  // have asked about more by the time it has loaded.
  platform::WindowHandle open_logged(const std::string& page, NavigationLog& log,
                                     platform::WindowDesc desc = {}) {
    auto window = WindowTest::open_logged(page, log, std::move(desc));
    EXPECT_FALSE(log.seen.empty());
    if (!log.seen.empty()) {
      EXPECT_EQ(log.seen[0], "ombelune://localhost/" + page);
    }
    if (window) use_recording_proxy(window);
    return window;
  }

  // A new-window handler that builds a pop-up window whose navigations `log` decides.
  platform::NewWindowHandler popups_checked_by(NavigationLog& log) {
    return [this, &log](const platform::Url&, platform::NewWindowRequest& request) {
      static int popups = 0;
      std::string label = "fenetre-" + std::to_string(++popups);
      platform::WindowDesc popup;
      popup.label = label;
      popup.url_kind = platform::WindowDesc::UrlKind::external;
      popup.url = "about:blank";
      popup.environment = request.opener;
      popup.on_navigation = log.handler();
      auto built = layer_test::app()->build_window(std::move(popup));
      EXPECT_TRUE(built.ok());
      labels_.push_back(label);
      last_popup_ = label;
      return built.ok() ? platform::NewWindowDecision::create(built.value())
                        : platform::NewWindowDecision::deny();
    };
  }
  std::string last_popup_;

  // The handler's rule while the backend has opened `origin` (none when empty): the application's
  // pages and that origin's.
  static std::function<bool(const std::string&)> application_page_or(const std::string& origin) {
    return [origin](const std::string& href) {
      return application_page(href) || (!origin.empty() && href.rfind(origin + "/", 0) == 0);
    };
  }

  // Waits until `w` shows `page` and the frame in it, both loaded.
  static bool shows_with_its_frame(const platform::WindowHandle& w, const std::string& page) {
    return wait_until([&] {
      return eval_json(w,
                       "location.href + ' ' + document.readyState + ' ' +"
                       " frames[0].document.readyState") == js_string(page + " complete complete");
    });
  }

  // What the foreign host received since the server's request number `before`, sentinels left
  // out: "METHOD path [body]".
  static std::vector<std::string> far_requests_since(std::size_t before) {
    std::vector<std::string> received;
    auto all = server().requests();
    for (auto i = before; i < all.size(); ++i)
      if (all[i].host == kFar && all[i].path.rfind("/sentinel/", 0) != 0)
        received.push_back(all[i].method + " " + all[i].path +
                           (all[i].body.empty() ? "" : " " + all[i].body));
    return received;
  }

  // An empty pop-up opened by `opener`'s script, once it shows about:blank; null if it does not.
  platform::WindowHandle open_empty_popup(const platform::WindowHandle& opener) {
    const std::string before = last_popup_;
    eval_json(opener, "(window.open('', ''), 0)");
    if (!wait_until([&] { return last_popup_ != before; })) return nullptr;
    auto popup = layer_test::app()->get_window(last_popup_);
    if (!popup || !wait_until([&] { return location(popup) == "\"about:blank\""; })) return nullptr;
    return popup;
  }

  // Runs every case, each on windows of its own that are closed after it whatever happened:
  // a failed case ends alone.
  template <typename Case, typename Body>
  void each_case(const std::vector<Case>& cases, Body body) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      body(c);
      close_windows();
    }
  }
};

// Every kind of main-frame navigation, blocked: the handler hears of each address once, the
// foreign host receives nothing (no request line, no body, so no cookie comes back), and the
// page stays as it was.
TEST_F(BlockedNavigationTest, BlockedMainFrameNavigationsSendNothing) {
  struct Case {
    std::string name;
    std::string page;
    std::string script;  // empty: the page navigates by itself
    std::vector<std::string> asked;
    std::vector<std::string> internal = {};  // what the application's server receives meanwhile
  };
  const std::string redirect = app_url("/allowed/redirect?to=" + foreign_url("/redirected"));
  const std::string redirect_away = app_url("/allowed/redirect?to=http://unreachable.invalid/hop");
  const std::string redirect307 = app_url("/allowed/redirect307?to=" + foreign_url("/post-307"));
  const std::string by_id = "document.getElementById";
  const std::string redirect_far = app_url("/allowed/redirect?to=" + far_url("/hop"));
  std::vector<Case> cases = {
      {"clicked link",
       "index.html",
       by_id + "('link').click()",
       {foreign_url("/one-time-token?t=abc")}},
      {"form GET", "index.html", by_id + "('form-get').submit()", {foreign_url("/form-get?q=x")}},
      {"form POST", "index.html", by_id + "('form-post').submit()", {foreign_url("/post-target")}},
      {"location.href",
       "index.html",
       "location.href = " + js_string(foreign_url("/href")),
       {foreign_url("/href")}},
      {"location.assign",
       "index.html",
       "location.assign(" + js_string(foreign_url("/assign")) + ")",
       {foreign_url("/assign")}},
      {"location.replace",
       "index.html",
       "location.replace(" + js_string(foreign_url("/replace")) + ")",
       {foreign_url("/replace")}},
      {"meta refresh", "refresh.html", "", {foreign_url("/refresh")}},
      {"link in a frame with target _top",
       "index.html",
       by_id + "('frame').contentDocument.getElementById('top').click()",
       {foreign_url("/from-frame")}},
      {"redirect to the foreign host",
       "index.html",
       "location.href = " + js_string(redirect),
       {redirect, foreign_url("/redirected")},
       {"GET " + redirect.substr(app_url("").size())}},
      {"307 redirect of a form POST",
       "index.html",
       by_id + "('form-307').submit()",
       {redirect307, foreign_url("/post-307")},
       {"POST " + redirect307.substr(app_url("").size())}},
      // Requests without fetch metadata: not loopback, or not http(s).
      {"plain http host that never answers",
       "index.html",
       "location.href = 'http://unreachable.invalid/x'",
       {"http://unreachable.invalid/x"}},
      {"redirect to a plain http host",
       "index.html",
       "location.href = " + js_string(redirect_away),
       {redirect_away, "http://unreachable.invalid/hop"},
       {"GET " + redirect_away.substr(app_url("").size())}},
      {"redirect to a host that is not loopback",
       "index.html",
       "location.href = " + js_string(redirect_far),
       {redirect_far, far_url("/hop")},
       {"GET " + redirect_far.substr(app_url("").size())}},
      {"plain http host that is not loopback",
       "index.html",
       "location.href = " + js_string(far_url("/direct")),
       {far_url("/direct")}},
      {"https host that never answers",
       "index.html",
       "location.href = 'https://quitter.ombelune.invalid/'",
       {"https://quitter.ombelune.invalid/"}},
      {"mailto",
       "index.html",
       "location.href = 'mailto:someone@example.com'",
       {"mailto:someone@example.com"}},
  };
  // Each case again while the page keeps rewriting its history entry: the address the page
  // shows changes, what is decided does not.
  for (std::size_t i = 0, n = cases.size(); i < n; ++i) {
    Case again = cases[i];
    again.name += ", history rewritten meanwhile";
    if (again.script.empty())
      again.page = "refresh-rewriting.html";
    else
      again.script = kRewriteHistory + again.script;
    cases.push_back(again);
  }
  each_case(cases, [&](const Case& c) {
    NavigationLog log;
    log.allows = application_page;
    auto before = server().requests().size();
    auto w = open_logged(c.page, log);
    ASSERT_TRUE(w);
    ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
    std::string history = eval_json(w, "history.length").value_or("?");
    if (!c.script.empty()) eval_json(w, "(setTimeout(() => { " + c.script + "; }, 0), 0)");

    // Either the handler has been asked about everything, or something got out.
    ASSERT_TRUE(wait_until([&] {
      return log.seen.size() >= 1 + c.asked.size() || !foreign_requests(before).empty();
    })) << log.seen.size();
    EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
    send_sentinel(w, std::to_string(&c - cases.data()));

    EXPECT_EQ(std::vector<std::string>(log.seen.begin() + 1, log.seen.end()), c.asked);
    EXPECT_EQ(paths(foreign_requests(before)), std::vector<std::string>{});
    std::vector<ServerRequest> internal;
    auto all = server().requests();
    for (auto i = before; i < all.size(); ++i)
      if (all[i].host == kInternal) internal.push_back(all[i]);
    EXPECT_EQ(paths(internal), c.internal);
    for (auto& request : internal)
      if (request.method == "POST") {
        EXPECT_EQ(request.body, "secret=s3cr3t");
      }

    EXPECT_EQ(location(w), js_string("ombelune://localhost/" + c.page));
    EXPECT_EQ(eval_json(w, "window.marker"), "42") << "the page was replaced";
    EXPECT_EQ(eval_json(w, "history.length"), history);
  });
  // Nothing answered, so nothing could be stored.
  NavigationLog log;
  auto w = open_logged("index.html", log);
  auto stored = cookie_names(layer_test::view_of(w), foreign_url("/"));
  for (const auto& c : cases)
    for (const auto& href : c.asked)
      if (href.rfind(foreign_url("/"), 0) == 0) {
        auto name = cookie_name(platform::Url::parse(href)->pathname());
        EXPECT_EQ(std::count(stored.begin(), stored.end(), name), 0) << name;
      }
}

// A link to 0.0.0.0 is refused by the engine itself, before any policy decision and before
// any request: the handler never hears of it, so it is not handed on either, and nothing is
// sent. The link clicked next, in the same script, is decided as usual.
TEST_F(BlockedNavigationTest, ZeroAddressIsRefusedByTheEngine) {
  NavigationLog log;
  log.allows = application_page;
  auto before = server().requests().size();
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
  eval_json(w,
            "(setTimeout(() => { document.getElementById('zero').click();"
            " document.getElementById('link').click(); }, 0), 0)");
  ASSERT_TRUE(wait_until([&] { return log.count(foreign_url("/one-time-token?t=abc")) == 1; }));
  EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
  send_sentinel(w, "zero");

  EXPECT_EQ(log.seen, (std::vector<std::string>{"ombelune://localhost/index.html",
                                                foreign_url("/one-time-token?t=abc")}));
  std::vector<std::string> received;
  auto all = server().requests();
  for (auto i = before; i < all.size(); ++i)
    if (all[i].path.rfind("/sentinel/", 0) != 0) received.push_back(all[i].path);
  EXPECT_EQ(received, std::vector<std::string>{});
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");
}

// Redirects that the page races: it rewrites its history entry while a redirect of its main
// frame is pending, or has a service worker of the application's origin answer the navigation
// with a redirect; in the main window and in a pop-up. The hop to a host that is not loopback
// is refused by the handler and nothing reaches that host.
TEST_F(BlockedNavigationTest, RacedRedirectsSendNothing) {
  struct Case {
    std::string name;
    bool popup;
    std::string start;  // an address of the application to go to first; empty: stay
    std::string script;
    std::string far;  // the hop that must be refused
  };
  auto redirect = [](const std::string& to, const std::string& extra = "") {
    return app_url("/allowed/redirect?" + extra + "to=" + to);
  };
  auto go = [](const std::string& to) { return "location.href = " + js_string(to) + ";"; };
  auto post = [](const std::string& action) {
    return "const f = document.createElement('form'); f.method = 'post'; f.action = " +
           js_string(action) +
           "; const i = document.createElement('input'); i.name = 'secret';"
           " i.value = 's3cr3t'; f.appendChild(i); document.body.appendChild(f); f.submit();";
  };
  const std::string sw_page = app_url("/allowed/sw-page");
  std::vector<Case> vectors = {
      {"slow 302, history rewritten", false, "",
       kRewriteHistory + go(redirect(far_url("/slow"), "delay=400&")), far_url("/slow")},
      {"slow 302, history pushed", false, "",
       kPushHistory + go(redirect(far_url("/slow-push"), "delay=400&")), far_url("/slow-push")},
      {"fast 302, history rewritten", false, "", kRewriteHistory + go(redirect(far_url("/fast"))),
       far_url("/fast")},
      {"307 POST, history rewritten", false, "",
       kRewriteHistory + post(app_url("/allowed/redirect307?to=" + far_url("/post-307"))),
       far_url("/post-307")},
      {"service worker redirect", false, sw_page,
       go(app_url("/allowed/sw-redirect?to=" + far_url("/sw"))), far_url("/sw")},
      {"service worker redirect, history rewritten", false, sw_page,
       kRewriteHistory + go(app_url("/allowed/sw-redirect?to=" + far_url("/sw-rewrite"))),
       far_url("/sw-rewrite")},
      {"from a page with a service worker, history rewritten", false, sw_page,
       kRewriteHistory + go(far_url("/sw-direct")), far_url("/sw-direct")},
      {"from a page with a service worker, slow 302, history rewritten", false, sw_page,
       kRewriteHistory + go(redirect(far_url("/sw-slow"), "delay=400&")), far_url("/sw-slow")},
  };
  for (std::size_t i = 0, n = vectors.size(); i < n; ++i) {
    Case in_popup = vectors[i];
    in_popup.name += ", in a pop-up";
    in_popup.popup = true;
    in_popup.far += "-popup";
    auto at = in_popup.script.rfind(vectors[i].far);
    in_popup.script.replace(at, vectors[i].far.size(), in_popup.far);
    vectors.push_back(in_popup);
  }
  each_case(vectors, [&](const Case& c) {
    NavigationLog log, popup_log;
    log.allows = popup_log.allows = application_page;
    platform::WindowDesc desc;
    desc.on_new_window = popups_checked_by(popup_log);
    auto w = open_logged("index.html", log, desc);
    ASSERT_TRUE(w);
    NavigationLog& asked = c.popup ? popup_log : log;
    if (c.popup) {
      w = open_empty_popup(w);
      ASSERT_TRUE(w);
    }
    if (!c.start.empty()) {
      eval_json(w, "(setTimeout(() => { " + go(c.start) + " }, 0), 0)");
      ASSERT_TRUE(wait_until([&] {
        return eval_json(w, "location.href + ' ' + document.readyState") ==
               js_string(c.start + " complete");
      }));
      eval_json(w, "(window.swReady.then((v) => { window.swState = v; }), 0)");
      ASSERT_TRUE(wait_until([&] { return eval_json(w, "window.swState") == "\"controlled\""; }));
    }
    std::string page = location(w);
    ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
    auto before = server().requests().size();
    auto far_path = c.far.substr(far_url("").size());
    eval_json(w, "(setTimeout(() => { " + c.script + " }, 0), 0)");

    // Either the handler refuses the hop, or it got out.
    ASSERT_TRUE(wait_until(
        [&] { return asked.count(c.far) > 0 || !server().requests_for(kFar, far_path).empty(); }));
    EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
    eval_json(w, "(fetch(" + js_string(far_url("/sentinel/" + far_path)) +
                     ", {mode: 'no-cors'}).catch(() => 0), 0)");
    EXPECT_TRUE(
        wait_until([&] { return !server().requests_for(kFar, "/sentinel/" + far_path).empty(); }));

    auto leaked = paths(foreign_requests(before));
    std::printf("vector \"%s\": handler asked about the hop %zu time(s); proxy received [",
                c.name.c_str(), asked.count(c.far));
    for (auto& r : leaked) std::printf(" %s", r.c_str());
    std::printf(" ]\n");
    EXPECT_EQ(leaked, std::vector<std::string>{});
    EXPECT_EQ(asked.count(c.far), 1u);
    EXPECT_EQ(location(w), page);
    EXPECT_EQ(eval_json(w, "window.marker"), "42") << "the page was replaced";
    EXPECT_EQ(log.seen[0], "ombelune://localhost/index.html");
  });
}

// A page cannot make a main-frame redirect hop pass for one of its own requests: not by
// pushing its history to the addresses it then fetches, not by having its fetches' redirects
// to the backend's other host asked about and allowed, not by filling the module's record
// first, whether that host or the application's serves it, in the main window and in a pop-up.
// Each time the hop to a host that is not loopback is refused by the handler, once, and that
// host receives nothing.
TEST_F(BlockedNavigationTest, PagesCannotHideTheirPendingNavigation) {
  struct Case {
    std::string name;
    bool popup;
    std::string origin;  // of the page that attacks
    std::string script;  // X: the address of the main frame's navigation, redirected to `far`
    std::string far;
    bool post = false;   // the navigation is a form POST, redirected by a 307
    bool pushes = true;  // the page's address is then its origin and "/b"
  };
  const std::string extra = extra_url("");
  const std::string app = app_url("");
  // Redirects of the page's fetches that the handler allows: their hops are asked about when
  // the module no longer knows the requests that redirect.
  std::string redirected_fetches;
  for (int i = 0; i < 8; ++i)
    redirected_fetches += "w().fetch(" +
                          js_string(foreign_url("/allowed/redirect?delay=800&to=" +
                                                extra_url("/hop" + std::to_string(i)))) +
                          ", {mode: 'no-cors'}).catch(() => 0); ";
  std::vector<Case> vectors = {
      {"history pushed to fetched addresses", false, extra,
       "location.href = X; later(() => { flush(8); w().fetch(X, {redirect: 'manual'}); });",
       far_url("/escaped")},
      {"307 POST, history pushed to fetched addresses", false, extra,
       "post(X); later(() => { flush(8); w().fetch(X, {redirect: 'manual'}); });",
       far_url("/escaped-post"), true},
      {"record filled before the navigation", false, extra,
       "flush(70); location.href = X; later(() => { flush(8); w().fetch(X, {redirect: 'manual'}); "
       "});",
       far_url("/escaped-full")},
      // A frame's new document is not the main frame's.
      {"a frame commits while the navigation is pending", false, extra,
       "location.href = X; later(() => { history.pushState({}, '', '/b');"
       " w().fetch(X, {redirect: 'manual'}); const g = document.createElement('iframe');"
       " g.src = '/frame-new'; document.body.appendChild(g); });",
       far_url("/escaped-frame")},
      {"application page, redirected fetches allowed", false, app,
       "location.href = X; later(() => { " + redirected_fetches +
           "for (let i = 0; i < 300; i++) w().fetch('/allowed/n' + i).catch(() => 0);"
           " w().fetch(X, {redirect: 'manual'}); });",
       far_url("/escaped-app"), false, false},
  };
  for (std::size_t i = 0, n = vectors.size(); i < n; ++i) {
    Case in_popup = vectors[i];
    in_popup.name += ", in a pop-up";
    in_popup.popup = true;
    in_popup.far += "-popup";
    vectors.push_back(in_popup);
  }
  each_case(vectors, [&](const Case& c) {
    NavigationLog log, popup_log;
    log.allows = popup_log.allows = application_page_or(extra);
    platform::WindowDesc desc;
    desc.on_new_window = popups_checked_by(popup_log);
    auto w = open_logged("index.html", log, desc);
    ASSERT_TRUE(w);
    NavigationLog& asked = c.popup ? popup_log : log;
    if (c.popup) {
      w = open_empty_popup(w);
      ASSERT_TRUE(w);
    }
    const std::string page = written_page(c.origin, kAttackerPage);
    navigate_later(w, page);
    ASSERT_TRUE(shows_with_its_frame(w, page));
    ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
    const std::string delay = c.origin == app ? "4000" : "2000";
    const std::string x =
        c.origin + "/allowed/redirect" + (c.post ? "307" : "") + "?delay=" + delay + "&to=" + c.far;
    auto before = server().requests().size();
    auto far_path = c.far.substr(far_url("").size());
    eval_json(w, "(setTimeout(() => { const X = " + js_string(x) + "; " + c.script + " }, 0), 0)");

    // Either the handler refuses the hop, or it got out.
    ASSERT_TRUE(wait_until(
        [&] { return asked.count(c.far) > 0 || !server().requests_for(kFar, far_path).empty(); }));
    EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
    eval_json(w, "(fetch(" + js_string(far_url("/sentinel/" + far_path)) +
                     ", {mode: 'no-cors'}).catch(() => 0), 0)");
    EXPECT_TRUE(
        wait_until([&] { return !server().requests_for(kFar, "/sentinel/" + far_path).empty(); }));

    const std::vector<std::string> leaked = far_requests_since(before);
    std::printf("vector \"%s\": handler asked about the hop %zu time(s); %s received [",
                c.name.c_str(), asked.count(c.far), kFar);
    for (auto& r : leaked) std::printf(" %s", r.c_str());
    std::printf(" ]\n");
    EXPECT_EQ(leaked, std::vector<std::string>{});
    EXPECT_EQ(asked.count(c.far), 1u);
    EXPECT_EQ(location(w), js_string(c.pushes ? c.origin + "/b" : page));
    EXPECT_EQ(eval_json(w, "window.marker"), "42") << "the page was replaced";
  });
}

// The module forgets the main frame's loads when a new document's window object appears in
// the main frame. A javascript: URL makes one without a load of its own: it must end the load
// that is pending, or the page could hide that load's redirect behind a fetch of its address.
TEST_F(BlockedNavigationTest, JavascriptUrlDocumentEndsThePendingLoad) {
  const std::string extra = extra_url("");
  NavigationLog log;
  log.allows = application_page_or(extra);
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  const std::string page = written_page(extra, kAttackerPage);
  navigate_later(w, page);
  ASSERT_TRUE(shows_with_its_frame(w, page));
  const std::string far = far_url("/escaped-js");
  const std::string x = extra + "/allowed/redirect?delay=2000&to=" + far;
  auto before = server().requests().size();
  eval_json(w, "(setTimeout(() => { location.href = " + js_string(x) +
                   "; later(() => { w().fetch(" + js_string(x) +
                   ", {redirect: 'manual'}).catch(() => 0);"
                   " location.href = 'javascript:\"<p>written</p>\"'; }); }, 0), 0)");
  ASSERT_TRUE(wait_until([&] {
    return eval_json(w, "document.body && document.body.textContent") == "\"written\"" &&
           !webkit_web_view_is_loading(layer_test::view_of(w));
  }));
  ASSERT_GE(server().requests_for(kExtra, "/allowed/redirect?delay=2000&to=" + far).size(), 1u);
  eval_json(w, "(fetch(" + js_string(far_url("/sentinel/js")) +
                   ", {mode: 'no-cors'}).catch(() => 0), 0)");
  EXPECT_TRUE(wait_until([&] { return !server().requests_for(kFar, "/sentinel/js").empty(); }));

  const std::vector<std::string> leaked = far_requests_since(before);
  EXPECT_EQ(leaked, std::vector<std::string>{});
  EXPECT_EQ(log.count(far), 0u) << "the load went on after the document was written";
  EXPECT_EQ(location(w), js_string(page));
}

// The record of the main frame's loads starts again with each document: a page that filled
// it has its next page's requests classed as before, a fetch redirected to another host loads
// without the handler.
TEST_F(BlockedNavigationTest, EachDocumentStartsANewRecord) {
  const std::string extra = extra_url("");
  NavigationLog log;
  log.allows = application_page_or(extra);
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  const std::string page = written_page(extra, kAttackerPage);
  for (const char* step : {"first", "second"}) {
    SCOPED_TRACE(step);
    navigate_later(w, page);
    ASSERT_TRUE(shows_with_its_frame(w, page));
    if (std::string(step) == "first") {
      eval_json(w, "(flush(70), 0)");
      ASSERT_TRUE(wait_until([&] { return log.count(extra + "/a70") == 1; }));
    }
  }
  const std::string fetched = far_url("/fetched-after");
  eval_json(w, "(fetch(" + js_string(app_url("/allowed/redirect?to=" + fetched)) +
                   ", {mode: 'no-cors'}).catch(() => 0), 0)");
  ASSERT_TRUE(wait_until([&] {
    return !server().requests_for(kFar, "/fetched-after").empty() || log.count(fetched) > 0;
  }));
  EXPECT_EQ(log.count(fetched), 0u);
  EXPECT_EQ(server().requests_for(kFar, "/fetched-after").size(), 1u);
  EXPECT_EQ(location(w), js_string(page));
}

// Navigations the handler allows load as before: a form keeps its body, a redirect between
// allowed addresses follows through, and an origin the handler adds (the backend's other host)
// loads and keeps its cookie.
TEST_F(BlockedNavigationTest, AllowedNavigationsLoad) {
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> asked;
    std::string lands_on;
    std::string request;  // as the server that answers receives it
  };
  const std::string redirect =
      app_url("/allowed/redirect?to=" + app_url("/allowed/after-redirect"));
  std::vector<Case> cases = {
      {"internal page",
       "location.href = " + js_string(app_url("/allowed/page")),
       {app_url("/allowed/page")},
       app_url("/allowed/page"),
       "GET /allowed/page"},
      {"internal form POST",
       "document.getElementById('form-allowed').submit()",
       {app_url("/allowed/post")},
       app_url("/allowed/post"),
       "POST /allowed/post"},
      {"redirect between internal pages",
       "location.href = " + js_string(redirect),
       {redirect, app_url("/allowed/after-redirect")},
       app_url("/allowed/after-redirect"),
       "GET /allowed/after-redirect"},
      {"extra allowed origin",
       "location.href = " + js_string(foreign_url("/extra/page")),
       {foreign_url("/extra/page")},
       foreign_url("/extra/page"),
       "GET /extra/page"},
  };
  each_case(cases, [&](const Case& c) {
    NavigationLog log;
    log.allows = [](const std::string& href) {
      return application_page(href) || href.rfind(foreign_url("/extra/"), 0) == 0;
    };
    auto w = open_logged("index.html", log);
    ASSERT_TRUE(w);
    eval_json(w, "(setTimeout(() => { " + c.script + "; }, 0), 0)");
    EXPECT_TRUE(wait_until([&] { return location(w) == js_string(c.lands_on); })) << location(w);
    EXPECT_TRUE(wait_until([&] { return eval_json(w, "document.readyState") == "\"complete\""; }));
    EXPECT_EQ(std::vector<std::string>(log.seen.begin() + 1, log.seen.end()), c.asked);
    auto host = c.lands_on.rfind(foreign_url(""), 0) == 0 ? kForeign : kInternal;
    auto path = c.request.substr(c.request.find(' ') + 1);
    auto received = server().requests_for(host, path);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method + " " + received[0].path, c.request);
    EXPECT_EQ(received[0].dest, "document");
    if (received[0].method == "POST") {
      EXPECT_EQ(received[0].body, "secret=s3cr3t");
    }
  });
  NavigationLog log;
  auto w = open_logged("index.html", log);
  auto stored = cookie_names(layer_test::view_of(w), foreign_url("/"));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), cookie_name("/extra/page")), 1);
}

// A frame is the page's business: a foreign frame loads, navigates within itself, and neither
// reaches the handler nor moves the window; nor does a frame or a fetch of the very address
// the handler has just refused to the main frame, nor one that the application's server
// redirects to another host.
TEST_F(BlockedNavigationTest, FramesLoadInsideThePage) {
  NavigationLog log;
  log.allows = application_page;
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
  auto add_frame = [&](const std::string& src) {
    eval_json(w, "(function(){ const f = document.createElement('iframe'); f.src = " +
                     js_string(src) + "; document.body.appendChild(f); return 0; })()");
  };
  add_frame(foreign_url("/frame/a"));
  add_frame("http://carte.invalid/embed");  // never answers, carries no fetch metadata
  ASSERT_TRUE(wait_until([&] { return !server().requests_for(kForeign, "/frame/a").empty(); }));
  EXPECT_EQ(server().requests_for(kForeign, "/frame/a")[0].dest, "iframe");
  // The foreign frame navigates itself (a cross-origin frame's location can be set).
  eval_json(w, "(frames[1].location = " + js_string(foreign_url("/frame/b")) + ", 0)");
  ASSERT_TRUE(wait_until([&] { return !server().requests_for(kForeign, "/frame/b").empty(); }));

  navigate_later(w, foreign_url("/refused"));
  ASSERT_TRUE(wait_until([&] { return log.count(foreign_url("/refused")) == 1; }));
  EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
  add_frame(foreign_url("/refused"));
  eval_json(w, "(fetch(" + js_string(foreign_url("/refused")) +
                   ", {mode: 'no-cors'}).catch(() => 0), 0)");
  ASSERT_TRUE(wait_until([&] { return server().requests_for(kForeign, "/refused").size() == 2; }));
  std::multiset<std::string> destinations;
  for (auto& r : server().requests_for(kForeign, "/refused")) destinations.insert(r.dest);
  EXPECT_EQ(destinations, (std::multiset<std::string>{"empty", "iframe"}));
  // Requests of the page that an application address redirects to a host that is not loopback.
  add_frame(app_url("/allowed/redirect?to=" + far_url("/framed")));
  eval_json(w, "(fetch(" + js_string(app_url("/allowed/redirect?to=" + far_url("/fetched"))) +
                   ", {mode: 'no-cors'}).catch(() => 0), 0)");
  ASSERT_TRUE(wait_until([&] {
    return !server().requests_for(kFar, "/framed").empty() &&
           !server().requests_for(kFar, "/fetched").empty();
  }));
  send_sentinel(w, "frames");

  EXPECT_EQ(log.seen,
            (std::vector<std::string>{"ombelune://localhost/index.html", foreign_url("/refused")}));
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");
}

// A history navigation is decided like any other: going back to a page whose origin the
// handler allowed then and refuses now leaves the window where it is, even though the engine
// could have shown that page again from memory without a request.
TEST_F(BlockedNavigationTest, HistoryNavigationsAreDecidedAgain) {
  std::string extra;  // the origin the handler allows besides the application's, as it changes
  NavigationLog log;
  log.allows = [&](const std::string& href) { return application_page_or(extra)(href); };
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  auto load = [&](const std::string& origin, const std::string& path) {
    extra = origin;
    navigate_later(w, origin + path);
    return wait_until([&] {
      return eval_json(w, "location.href + ' ' + document.readyState") ==
             js_string(origin + path + " complete");
    });
  };
  ASSERT_TRUE(load(server().foreign_origin(), "/shown/first"));
  ASSERT_TRUE(load(far_url(""), "/shown/second"));
  ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");

  eval_json(w, "(setTimeout(() => history.back(), 0), 0)");
  ASSERT_TRUE(wait_until([&] {
    return log.count(foreign_url("/shown/first")) == 2 ||
           location(w) != js_string(far_url("/shown/second"));
  }));
  EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
  send_sentinel(w, "history");

  EXPECT_EQ(log.count(foreign_url("/shown/first")), 2u);
  EXPECT_EQ(location(w), js_string(far_url("/shown/second")))
      << eval_json(w, "window.shown").value_or("");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");
  EXPECT_EQ(server().requests_for(kForeign, "/shown/first").size(), 1u);
}

// A pop-up window asks its own handler, for its first page and for later navigations, with the
// same result: nothing leaves.
TEST_F(BlockedNavigationTest, PopupsAskTheirOwnHandler) {
  NavigationLog main_log, popup_log;
  main_log.allows = popup_log.allows = application_page;
  platform::WindowDesc desc;
  desc.on_new_window = popups_checked_by(popup_log);
  auto before = server().requests().size();
  auto w = open_logged("index.html", main_log, desc);
  ASSERT_TRUE(w);

  // Opened on a foreign address: its first load is refused by its own handler.
  eval_json(w, "(window.open(" + js_string(foreign_url("/popup-first")) + "), 0)");
  ASSERT_TRUE(wait_until([&] { return popup_log.count(foreign_url("/popup-first")) == 1; }));
  std::string first = last_popup_;

  // Opened empty and written by its opener, then sent away by a script.
  eval_json(w,
            "(function(){ const p = window.open('', '', 'width=300,height=200');"
            " p.document.write('<title>ecrit</title><p>written</p>'); p.document.close();"
            " return 0; })()");
  ASSERT_TRUE(wait_until([&] { return last_popup_ != first; }));
  auto popup = layer_test::app()->get_window(last_popup_);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(wait_until([&] {
    return eval_json(popup, "document.body && document.body.textContent") == "\"written\"";
  }));
  navigate_later(popup, foreign_url("/popup-later"));
  ASSERT_TRUE(wait_until([&] { return popup_log.count(foreign_url("/popup-later")) == 1; }));
  EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(popup)); }));
  send_sentinel(w, "popups");

  EXPECT_EQ(main_log.seen, std::vector<std::string>{"ombelune://localhost/index.html"});
  EXPECT_EQ(paths(foreign_requests(before)), std::vector<std::string>{});
  EXPECT_EQ(eval_json(popup, "document.body.textContent"), "\"written\"");
}

// A window the engine opens on its own (the handler's allow_default) has no handler: its
// navigations go on unchecked rather than being taken for a page nobody answers for.
TEST_F(BlockedNavigationTest, EngineWindowsAreNotChecked) {
  NavigationLog log;
  log.allows = application_page;
  platform::WindowDesc desc;
  desc.on_new_window = [](const platform::Url&, platform::NewWindowRequest&) {
    return platform::NewWindowDecision::allow_default();
  };
  auto w = open_logged("index.html", log, desc);
  ASSERT_TRUE(w);
  eval_json(
      w, "(window.engineWindow = window.open(" + js_string(app_url("/allowed/engine")) + "), 0)");
  EXPECT_TRUE(
      wait_until([&] { return !server().requests_for(kInternal, "/allowed/engine").empty(); }));
  EXPECT_EQ(eval_json(w, "(window.engineWindow.close(), 0)"), "0");
  EXPECT_TRUE(wait_until([&] { return eval_json(w, "window.engineWindow.closed") == "true"; }));
  EXPECT_EQ(log.seen, std::vector<std::string>{"ombelune://localhost/index.html"});
}

// The checks add nothing to what a page can see: the page of a window has exactly the globals
// of the same page in a plain web view of its own that loads no module.
TEST_F(BlockedNavigationTest, PagesHaveNoWayToTheProgram) {
  const std::string globals = "Object.getOwnPropertyNames(window).sort().join(' ')";
  NavigationLog log;
  auto w = open_logged("plain.html", log);
  ASSERT_TRUE(w);
  auto in_window = eval_json(w, globals);

  // The same kind of context as the application's, without the module.
  WebKitWebContext* context = platform::gtk::make_web_context(
      "org.ombelune.layer-test-plain",
      std::make_shared<layer_test::MapAssets>(
          std::map<std::string, std::string>{{"/plain.html", kPlain}}),
      kPolicy);
  WebKitSettings* settings = platform::gtk::make_web_settings();
  auto* plain = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr)));
  webkit_web_view_load_uri(plain, "ombelune://localhost/plain.html");
  std::optional<std::string> in_plain;
  ASSERT_TRUE(wait_until([&] {
    auto state = engine_test::evaluate(plain, "location.href + ' ' + document.readyState");
    if (!state || state->text != "ombelune://localhost/plain.html complete") return false;
    auto e = engine_test::evaluate(plain, "JSON.stringify(" + globals + ")");
    if (e && e->text) in_plain = *e->text;
    return true;
  }));
  g_object_unref(plain);
  g_object_unref(settings);
  g_object_unref(context);
  EXPECT_EQ(in_window, in_plain);
  EXPECT_EQ(eval_json(w, "typeof window.webkit"), "\"undefined\"");
}

}  // namespace

int main(int argc, char** argv) {
  return layer_test::run_layer_program(argc, argv, [] {
    std::string by_form = "<input name='secret' value='s3cr3t'></form>";
    return std::map<std::string, std::string>{
        {"/index.html",
         "<!doctype html><html><head><title>index</title></head><body>"
         "<a id='link' href='" +
             foreign_url("/one-time-token?t=abc") +
             "'>token</a>"
             "<a id='zero' href='http://0.0.0.0:" +
             std::to_string(layer_test::server().port()) +
             "/zero'>zero</a>"
             "<form id='form-get' action='" +
             foreign_url("/form-get") +
             "'><input name='q' value='x'></form>"
             "<form id='form-post' method='post' action='" +
             foreign_url("/post-target") + "'>" + by_form +
             "<form id='form-307' method='post' action='" +
             app_url("/allowed/redirect307?to=" + foreign_url("/post-307")) + "'>" + by_form +
             "<form id='form-allowed' method='post' action='" + app_url("/allowed/post") + "'>" +
             by_form + "<iframe id='frame' src='/frame-top.html'></iframe></body></html>"},
        {"/plain.html", kPlain},
        {"/frame-top.html", "<!doctype html><a id='top' target='_top' href='" +
                                foreign_url("/from-frame") + "'>top</a>"},
        {"/refresh.html",
         "<!doctype html><meta http-equiv='refresh' content='0;url=" + foreign_url("/refresh") +
             "'>"
             "<title>refresh</title>"},
        {"/refresh-rewriting.html",
         "<!doctype html><meta http-equiv='refresh' content='0;url=" + foreign_url("/refresh") +
             "'>"
             "<title>refresh</title><script>" +
             kRewriteHistory + "</script>"},
    };
  });
}
