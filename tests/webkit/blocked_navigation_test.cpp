// A navigation of a window's main frame that its handler blocks never leaves the machine, in
// the real engine: a server on 127.0.0.2 stands for the foreign host and records every request.
// Frames inside a page keep loading whatever they ask for; pop-ups ask their own handler; no
// page gains a way to talk to the program.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/app.h"
#include "platform/gtk/web_context.h"
#include "platform/url.h"
#include "support/engine.h"
#include "support/layer_program.h"

namespace {

using layer_test::eval_json;
using layer_test::js_string;
using layer_test::location;
using layer_test::NavigationLog;
using layer_test::server;
using layer_test::ServerRequest;
using layer_test::wait_until;

std::string F(const std::string& path) { return server().foreign_url(path); }
std::string I(const std::string& path) { return server().url(path); }

const char kForeign[] = "127.0.0.2";
const char kPlain[] = "<!doctype html><title>plain</title><p>plain</p>";
const char kPolicy[] = "default-src * 'unsafe-inline' data: blob:";
const char kInternal[] = "127.0.0.1";

// The application's own pages and in-memory documents, and the internal server's "/allowed/".
bool application_page(const std::string& href) {
  for (const char* prefix : {"ombelune:", "about:", "data:", "blob:"})
    if (href.rfind(prefix, 0) == 0) return true;
  return href.rfind(I("/allowed/"), 0) == 0;
}

// Requests the foreign host received after the first `since` requests of the server, apart
// from the sentinels the tests send on purpose.
std::vector<ServerRequest> foreign_requests(std::size_t since) {
  std::vector<ServerRequest> found;
  auto all = server().requests();
  for (auto i = since; i < all.size(); ++i)
    if (all[i].host == kForeign && all[i].path.rfind("/sentinel/", 0) != 0) found.push_back(all[i]);
  return found;
}

std::vector<std::string> paths(const std::vector<ServerRequest>& requests) {
  std::vector<std::string> out;
  for (auto& r : requests) out.push_back(r.method + " " + r.path);
  return out;
}

void send_sentinel(const platform::WindowHandle& window, const std::string& name) {
  EXPECT_TRUE(layer_test::send_sentinel(window, server(), name));
}

// The cookie that the foreign host sets with a page (layer_server.py).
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

class BlockedNavigationTest : public layer_test::WindowTest {
 protected:
  platform::WindowHandle open_logged(const std::string& page, NavigationLog& log,
                                     platform::WindowDesc desc = {}) {
    desc.on_navigation = log.handler();
    auto window = open("principale", page, std::move(desc));
    EXPECT_EQ(log.seen, std::vector<std::string>{"ombelune://localhost/" + page});
    return window;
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
  const std::string redirect = I("/allowed/redirect?to=" + F("/redirected"));
  const std::string redirect_away = I("/allowed/redirect?to=http://unreachable.invalid/hop");
  const std::string redirect307 = I("/allowed/redirect307?to=" + F("/post-307"));
  const std::string by_id = "document.getElementById";
  std::vector<Case> cases = {
      {"clicked link", "index.html", by_id + "('link').click()", {F("/one-time-token?t=abc")}},
      {"form GET", "index.html", by_id + "('form-get').submit()", {F("/form-get?q=x")}},
      {"form POST", "index.html", by_id + "('form-post').submit()", {F("/post-target")}},
      {"location.href", "index.html", "location.href = " + js_string(F("/href")), {F("/href")}},
      {"location.assign",
       "index.html",
       "location.assign(" + js_string(F("/assign")) + ")",
       {F("/assign")}},
      {"location.replace",
       "index.html",
       "location.replace(" + js_string(F("/replace")) + ")",
       {F("/replace")}},
      {"meta refresh", "refresh.html", "", {F("/refresh")}},
      {"link in a frame with target _top",
       "index.html",
       by_id + "('frame').contentDocument.getElementById('top').click()",
       {F("/from-frame")}},
      {"redirect to the foreign host",
       "index.html",
       "location.href = " + js_string(redirect),
       {redirect, F("/redirected")},
       {"GET " + redirect.substr(I("").size())}},
      {"307 redirect of a form POST",
       "index.html",
       by_id + "('form-307').submit()",
       {redirect307, F("/post-307")},
       {"POST " + redirect307.substr(I("").size())}},
      // Requests without fetch metadata: not loopback, or not http(s).
      {"plain http host that never answers",
       "index.html",
       "location.href = 'http://unreachable.invalid/x'",
       {"http://unreachable.invalid/x"}},
      {"redirect to a plain http host",
       "index.html",
       "location.href = " + js_string(redirect_away),
       {redirect_away, "http://unreachable.invalid/hop"},
       {"GET " + redirect_away.substr(I("").size())}},
      {"https host that never answers",
       "index.html",
       "location.href = 'https://quitter.ombelune.invalid/'",
       {"https://quitter.ombelune.invalid/"}},
      {"mailto",
       "index.html",
       "location.href = 'mailto:someone@example.com'",
       {"mailto:someone@example.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationLog log;
    log.allows = application_page;
    auto before = server().requests().size();
    auto w = open_logged(c.page, log);
    ASSERT_TRUE(w);
    ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
    std::string history = eval_json(w, "history.length").value_or("?");
    if (!c.script.empty()) eval_json(w, "(setTimeout(() => { " + c.script + "; }, 0), 0)");

    ASSERT_TRUE(wait_until([&] { return log.seen.size() == 1 + c.asked.size(); }))
        << log.seen.size();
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
    if (HasFailure()) break;
    close_windows();
  }
  // Nothing answered, so nothing could be stored.
  NavigationLog log;
  auto w = open_logged("index.html", log);
  auto stored = cookie_names(layer_test::view_of(w), F("/"));
  for (const auto& c : cases)
    for (const auto& href : c.asked)
      if (href.rfind(F("/"), 0) == 0) {
        auto name = cookie_name(platform::Url::parse(href)->pathname());
        EXPECT_EQ(std::count(stored.begin(), stored.end(), name), 0) << name;
      }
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
  const std::string redirect = I("/allowed/redirect?to=" + I("/allowed/after-redirect"));
  std::vector<Case> cases = {
      {"internal page",
       "location.href = " + js_string(I("/allowed/page")),
       {I("/allowed/page")},
       I("/allowed/page"),
       "GET /allowed/page"},
      {"internal form POST",
       "document.getElementById('form-allowed').submit()",
       {I("/allowed/post")},
       I("/allowed/post"),
       "POST /allowed/post"},
      {"redirect between internal pages",
       "location.href = " + js_string(redirect),
       {redirect, I("/allowed/after-redirect")},
       I("/allowed/after-redirect"),
       "GET /allowed/after-redirect"},
      {"extra allowed origin",
       "location.href = " + js_string(F("/extra/page")),
       {F("/extra/page")},
       F("/extra/page"),
       "GET /extra/page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationLog log;
    log.allows = [](const std::string& href) {
      return application_page(href) || href.rfind(F("/extra/"), 0) == 0;
    };
    auto w = open_logged("index.html", log);
    ASSERT_TRUE(w);
    eval_json(w, "(setTimeout(() => { " + c.script + "; }, 0), 0)");
    EXPECT_TRUE(wait_until([&] { return location(w) == js_string(c.lands_on); })) << location(w);
    EXPECT_TRUE(wait_until([&] { return eval_json(w, "document.readyState") == "\"complete\""; }));
    EXPECT_EQ(std::vector<std::string>(log.seen.begin() + 1, log.seen.end()), c.asked);
    auto host = c.lands_on.rfind(F(""), 0) == 0 ? kForeign : kInternal;
    auto path = c.request.substr(c.request.find(' ') + 1);
    auto received = server().requests_for(host, path);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method + " " + received[0].path, c.request);
    EXPECT_EQ(received[0].dest, "document");
    if (received[0].method == "POST") {
      EXPECT_EQ(received[0].body, "secret=s3cr3t");
    }
    if (HasFailure()) break;
    close_windows();
  }
  NavigationLog log;
  auto w = open_logged("index.html", log);
  auto stored = cookie_names(layer_test::view_of(w), F("/"));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), cookie_name("/extra/page")), 1);
}

// A frame is the page's business: a foreign frame loads, navigates within itself, and neither
// reaches the handler nor moves the window; nor does a frame or a fetch of the very address
// the handler has just refused to the main frame.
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
  add_frame(F("/frame/a"));
  add_frame("http://carte.invalid/embed");  // never answers, carries no fetch metadata
  ASSERT_TRUE(wait_until([&] { return !server().requests_for(kForeign, "/frame/a").empty(); }));
  EXPECT_EQ(server().requests_for(kForeign, "/frame/a")[0].dest, "iframe");
  // The foreign frame navigates itself (a cross-origin frame's location can be set).
  eval_json(w, "(frames[1].location = " + js_string(F("/frame/b")) + ", 0)");
  ASSERT_TRUE(wait_until([&] { return !server().requests_for(kForeign, "/frame/b").empty(); }));

  eval_json(w, "(setTimeout(() => { location.href = " + js_string(F("/refused")) + "; }, 0), 0)");
  ASSERT_TRUE(wait_until([&] { return log.count(F("/refused")) == 1; }));
  EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(layer_test::view_of(w)); }));
  add_frame(F("/refused"));
  eval_json(w, "(fetch(" + js_string(F("/refused")) + ", {mode: 'no-cors'}).catch(() => 0), 0)");
  ASSERT_TRUE(wait_until([&] { return server().requests_for(kForeign, "/refused").size() == 2; }));
  std::multiset<std::string> destinations;
  for (auto& r : server().requests_for(kForeign, "/refused")) destinations.insert(r.dest);
  EXPECT_EQ(destinations, (std::multiset<std::string>{"empty", "iframe"}));
  send_sentinel(w, "frames");

  EXPECT_EQ(log.seen, (std::vector<std::string>{"ombelune://localhost/index.html", F("/refused")}));
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");
}

// A pop-up window asks its own handler, for its first page and for later navigations, with the
// same result: nothing leaves.
TEST_F(BlockedNavigationTest, PopupsAskTheirOwnHandler) {
  NavigationLog main_log, popup_log;
  main_log.allows = popup_log.allows = application_page;
  int popups = 0;
  platform::WindowDesc desc;
  desc.on_new_window = [&](const platform::Url&, platform::NewWindowRequest& request) {
    platform::WindowDesc popup;
    popup.label = "fenetre-" + std::to_string(++popups);
    popup.url_kind = platform::WindowDesc::UrlKind::external;
    popup.url = "about:blank";
    popup.environment = request.opener;
    popup.on_navigation = popup_log.handler();
    auto built = layer_test::app()->build_window(std::move(popup));
    EXPECT_TRUE(built.ok());
    labels_.push_back("fenetre-" + std::to_string(popups));
    return built.ok() ? platform::NewWindowDecision::create(built.value())
                      : platform::NewWindowDecision::deny();
  };
  auto before = server().requests().size();
  auto w = open_logged("index.html", main_log, desc);
  ASSERT_TRUE(w);

  // Opened on a foreign address: its first load is refused by its own handler.
  eval_json(w, "(window.open(" + js_string(F("/popup-first")) + "), 0)");
  ASSERT_TRUE(wait_until([&] { return popup_log.count(F("/popup-first")) == 1; }));

  // Opened empty and written by its opener, then sent away by a script.
  eval_json(w,
            "(function(){ const p = window.open('', '', 'width=300,height=200');"
            " p.document.write('<title>ecrit</title><p>written</p>'); p.document.close();"
            " return 0; })()");
  ASSERT_TRUE(wait_until([&] { return layer_test::app()->get_window("fenetre-2") != nullptr; }));
  auto popup = layer_test::app()->get_window("fenetre-2");
  ASSERT_TRUE(wait_until([&] {
    return eval_json(popup, "document.body && document.body.textContent") == "\"written\"";
  }));
  eval_json(popup,
            "(setTimeout(() => { location.href = " + js_string(F("/popup-later")) + "; }, 0), 0)");
  ASSERT_TRUE(wait_until([&] { return popup_log.count(F("/popup-later")) == 1; }));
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
  eval_json(w, "(window.engineWindow = window.open(" + js_string(I("/allowed/engine")) + "), 0)");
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
             F("/one-time-token?t=abc") +
             "'>token</a>"
             "<form id='form-get' action='" +
             F("/form-get") +
             "'><input name='q' value='x'></form>"
             "<form id='form-post' method='post' action='" +
             F("/post-target") + "'>" + by_form + "<form id='form-307' method='post' action='" +
             I("/allowed/redirect307?to=" + F("/post-307")) + "'>" + by_form +
             "<form id='form-allowed' method='post' action='" + I("/allowed/post") + "'>" +
             by_form + "<iframe id='frame' src='/frame-top.html'></iframe></body></html>"},
        {"/plain.html", kPlain},
        {"/frame-top.html",
         "<!doctype html><a id='top' target='_top' href='" + F("/from-frame") + "'>top</a>"},
        {"/refresh.html",
         "<!doctype html><meta http-equiv='refresh' content='0;url=" + F("/refresh") +
             "'>"
             "<title>refresh</title>"},
    };
  });
}
