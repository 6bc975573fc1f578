// The GTK window-shell layer in the real engine: the navigation handler applies to the main
// frame only (what leaves the machine: blocked_navigation_test.cpp), init scripts, pop-ups,
// titles, window events, downloads.
#include "platform/gtk/web_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <thread>

#include "platform/app.h"
#include "platform/url/url.h"
#include "support/layer_program.h"
#include "support/layer_support.h"

namespace {

namespace fs = std::filesystem;
using layer_test::eval_json;
using layer_test::js_string;
using layer_test::view_of;
using layer_test::wait_until;

// The private home made in main(); the download tests look in its Downloads folder.
fs::path g_home;
// Points at the server owned by main(), which is created before any test runs.
layer_test::LocalServer* g_server = nullptr;
platform::AppHandle g_app;

// Needs g_server, because the second link uses its foreign URL; the first link's host is under
// .invalid, a name that never resolves.
std::string index_page() {
  return R"(<!doctype html><html><head><title>index</title></head><body>
<a id="out" href="https://unreachable.invalid/x">out</a>
<a id="silent" href=")" +
         g_server->foreign_url("/silent") + R"(">a host that takes the request and never answers</a>
</body></html>)";
}

// Records what the handler saw; lets through the asset scheme, in-memory documents and the
// "/allowed/" pages of the local server.
struct Recorder {
  std::vector<std::string> seen;
  std::vector<std::string> blocked;
  // rfind(prefix, 0) matches only at position 0, so this is a prefix test; server pages pass only
  // under /allowed/.
  bool allows(const std::string& href) const {
    for (const char* prefix : {"ombelune:", "about:", "data:", "blob:"})
      if (href.rfind(prefix, 0) == 0) return true;
    return href.rfind(g_server->url("/allowed/"), 0) == 0;
  }
  bool saw(const std::string& href) const {
    return std::find(seen.begin(), seen.end(), href) != seen.end();
  }
};

class LayerTest : public ::testing::Test {
 protected:
  // Destroys the toplevel of each window this test opened that is still alive, then waits until
  // the app lists none of their labels, so the next open() of a label builds a fresh window.
  void TearDown() override {
    for (const auto& label : labels_)
      if (auto w = g_app->get_window(label)) {
        auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
        if (web->alive()) gtk_widget_destroy(GTK_WIDGET(web->toplevel()));
      }
    wait_until([&] {
      for (const auto& label : labels_)
        if (g_app->get_window(label)) return false;
      return true;
    });
  }

  // A window on the asset page `path` whose navigation handler records into `recorder`.
  platform::WindowHandle open(const std::string& label, const std::string& path,
                              platform::WindowDesc extra = {}) {
    // A description that brings its own on_navigation keeps it; otherwise the recorder hears every
    // main-frame decision.
    platform::WindowDesc desc = std::move(extra);
    desc.label = label;
    desc.url = path;
    if (!desc.on_navigation)
      desc.on_navigation = [this](const platform::Url& url) {
        recorder.seen.push_back(url.href());
        // Refused hrefs go into blocked as well, so seen holds allowed and refused ones alike.
        bool allow = recorder.allows(url.href());
        if (!allow) recorder.blocked.push_back(url.href());
        return allow;
      };
    auto built = g_app->build_window(std::move(desc));
    EXPECT_TRUE(built.ok()) << built.error();
    labels_.push_back(label);
    auto window = built.value();
    std::string loaded = "\"ombelune://localhost/" + path + " complete\"";
    EXPECT_TRUE(wait_until(
        [&] { return eval_json(window, "location.href + ' ' + document.readyState") == loaded; }));
    return window;
  }

  // Runs every case on windows of its own, closed after it whatever happened: a failed case
  // ends alone.
  template <typename Case, typename Body>
  void each_case(const std::vector<Case>& cases, Body body) {
    // TearDown and clearing labels_ after each case let the next case reuse the same label; when
    // the framework calls TearDown at the end, labels_ is empty and nothing is left to close.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      body(c);
      TearDown();
      labels_.clear();
    }
  }

  static std::string location(const platform::WindowHandle& w) {
    // A JSON string, quotes included; ? when the evaluation gives nothing.
    return eval_json(w, "location.href").value_or("?");
  }

  // Whatever the engine would still do with a navigation the handler refused, it has done once
  // the view stopped loading and a request the page made afterwards has arrived.
  static void settle_refused(const platform::WindowHandle& w, const std::string& sentinel) {
    EXPECT_TRUE(wait_until([&] { return !webkit_web_view_is_loading(view_of(w)); }));
    EXPECT_TRUE(layer_test::send_sentinel(w, *g_server, sentinel));
  }

  // What the local server received of `path`, on either of its hosts.
  static std::size_t received(const std::string& path) {
    // The server listens on two loopback addresses, so a request counts on either one.
    return g_server->requests_for("127.0.0.1", path).size() +
           g_server->requests_for("127.0.0.2", path).size();
  }

  Recorder recorder;
  std::vector<std::string> labels_;
};

// The handler sees each main-frame navigation before the page changes; what it
// blocks never shows, whether or not the URL ever gets a response.
TEST_F(LayerTest, MainFrameNavigationsAreDecidedByTheHandlerBeforeAnythingShows) {
  // expect_seen lists what the handler is asked after the index page; expect_moved says whether
  // the page should end on the target.
  struct Case {
    std::string name;
    std::string target;  // navigated to by script
    std::vector<std::string> expect_seen;
    bool expect_moved;
  };
  std::vector<Case> cases = {
      {"quit sentinel, no response ever",
       "https://quitter.ombelune.invalid/",
       {"https://quitter.ombelune.invalid/"},
       false},
      {"foreign page that answers", g_server->url("/foreign"), {g_server->url("/foreign")}, false},
      {"mailto", "mailto:someone@example.com", {"mailto:someone@example.com"}, false},
      {"allowed page", g_server->url("/allowed/page"), {g_server->url("/allowed/page")}, true},
      {"allowed page redirected to a foreign one",
       g_server->url("/allowed/redirect"),
       {g_server->url("/allowed/redirect"), g_server->url("/foreign")},
       false},
  };
  each_case(cases, [&](const Case& c) {
    recorder = {};
    auto w = open("nav", "index.html");
    // The first decision is the asset page itself, which the recorder lets through.
    ASSERT_EQ(recorder.seen, std::vector<std::string>{"ombelune://localhost/index.html"});
    // window.marker survives only while the same document stays; it is read back below to catch a
    // reload or replacement.
    ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
    // The navigation runs from a timer, after this evaluation has returned its value.
    eval_json(w, "setTimeout(() => { location.href = " + js_string(c.target) + "; }, 0)");
    // One decision for the index page plus one per expected URL; the redirect case waits for 3,
    // the last being the redirect's target.
    ASSERT_TRUE(wait_until([&] { return recorder.seen.size() >= 1 + c.expect_seen.size(); }));
    std::vector<std::string> after(recorder.seen.begin() + 1, recorder.seen.end());
    EXPECT_EQ(after, c.expect_seen);
    if (c.expect_moved) {
      EXPECT_TRUE(wait_until([&] { return location(w) == js_string(c.target); }));
    } else {
      // The sentinel name is made unique from the case's index, e.g. decided-4 for the redirect
      // case.
      settle_refused(w, "decided-" + std::to_string(&c - cases.data()));
      EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
      EXPECT_EQ(eval_json(w, "window.marker"), "42") << "the page was reloaded or replaced";
      // Even in the redirect case, where the allowed page did answer, /foreign must never have
      // been requested.
      EXPECT_EQ(received("/foreign"), 0u);
    }
  });
}

TEST_F(LayerTest, NavigateThroughTheLayerAsksTheHandlerToo) {
  auto w = open("nav", "index.html");
  // Goes through the window layer's navigate() instead of a script; the recorder refuses /foreign
  // because it is outside /allowed/.
  w->navigate(*platform::Url::parse(g_server->url("/foreign")));
  ASSERT_TRUE(wait_until([&] { return recorder.saw(g_server->url("/foreign")); }));
  settle_refused(w, "layer-navigate");
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(received("/foreign"), 0u);
}

// Frames are the page's business: whatever they load, the handler never hears of them. It
// would be asked before a request leaves, so by the time a frame has loaded, it would have been.
TEST_F(LayerTest, FramesNeverReachTheHandler) {
  auto w = open("nav", "index.html");
  // Three frames: one on the local server, one on a .invalid host, and one built from srcdoc whose
  // link points at the local server.
  std::string frame = g_server->url("/frame/1");
  eval_json(w, R"((function(){
      window.loaded = 0;
      for (const src of [)" +
                   js_string(frame) + R"(, "https://carte.invalid/embed"]) {
        const f = document.createElement('iframe');
        f.src = src;
        f.onload = () => { window.loaded++; };
        document.body.appendChild(f);
      }
      const s = document.createElement('iframe');
      s.srcdoc = '<a href=)" +
                   g_server->url("/frame/clicked") + R"(>in frame</a>';
      s.onload = () => { window.loaded++; };
      document.body.appendChild(s);
      return 0; })())");
  // The frame on a host that does not resolve never loads; the two others do.
  ASSERT_TRUE(wait_until([&] { return eval_json(w, "window.loaded") == "2"; }));
  // Inside the frames: script navigations, from a page and from a frame that never loaded, and
  // a click on a link.
  eval_json(w, "(frames[0].location = " + js_string(g_server->url("/frame/2")) + ", 0)");
  eval_json(w, "(frames[1].location = " + js_string(g_server->foreign_url("/frame/3")) + ", 0)");
  eval_json(w, "(frames[2].document.querySelector('a').click(), 0)");
  // Each of the three frame navigations fires one more onload: 2 + 3 = 5.
  ASSERT_TRUE(wait_until([&] { return eval_json(w, "window.loaded") == "5"; }));
  // Every path reached the server exactly once, yet the handler heard only of the index page.
  for (const char* path : {"/frame/2", "/frame/3", "/frame/clicked"}) EXPECT_EQ(received(path), 1u);
  EXPECT_EQ(recorder.seen, std::vector<std::string>{"ombelune://localhost/index.html"});
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
}

// A click on an outside link reaches the handler at once, reachable or not.
TEST_F(LayerTest, ClickedOutsideLinksReachTheHandlerAtOnce) {
  struct Case {
    std::string name;  // the link's id
  };
  each_case(std::vector<Case>{{"out"}, {"silent"}}, [&](const Case& c) {
    // The case name doubles as the element id.
    const char* id = c.name.c_str();
    recorder = {};
    auto w = open("nav", "index.html");
    std::string href =
        eval_json(w, std::string("document.getElementById('") + id + "').href").value();
    // Strips the quotes of the JSON string eval_json returns, leaving the bare URL.
    href = href.substr(1, href.size() - 2);
    eval_json(w, std::string("(document.getElementById('") + id + "').click(), 0)");
    ASSERT_TRUE(wait_until([&] { return recorder.saw(href); }));
    // Only the clicked link is refused; the index page before it was allowed.
    EXPECT_EQ(recorder.blocked, std::vector<std::string>{href});
    settle_refused(w, std::string("click-") + id);
    EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
    // /silent would never answer, but with the click refused it must not even be requested.
    EXPECT_EQ(received("/silent"), 0u);
  });
}

TEST_F(LayerTest, InitScriptsRunInTheMainFrameOnly) {
  platform::WindowDesc desc;
  // Counts runs in each realm; a run inside the frame would set frames[0].initRuns.
  desc.init_scripts = {"window.initRuns = (window.initRuns || 0) + 1;"};
  auto w = open("init", "framed.html", desc);
  ASSERT_TRUE(wait_until([&] { return eval_json(w, "window.frameReady") == "true"; }));
  EXPECT_EQ(eval_json(w, "window.initRuns"), "1");
  EXPECT_EQ(eval_json(w, "frames[0].initRuns === undefined"), "true");
  // framed.html copies initRuns at its first script, so 1 there shows the init script ran before
  // the page's own.
  EXPECT_EQ(eval_json(w, "window.initAtStart"), "1") << "the script ran after the page's own";
}

// The engine delivers what the page asked for into the window the handler built; the pop-up
// closes itself with window.close().
TEST_F(LayerTest, ScriptPopupsTakeTheirContentAndCloseThemselves) {
  struct Case {
    std::string name;
    std::string open_script;
    std::string requested_prefix;
  };
  std::vector<Case> cases = {
      {"about:blank then written",
       "(function(){ const p = window.open('', '', 'left=50,top=60');"
       " p.document.write('<title>ecrit</title><p>written</p>'); p.document.close(); return 0; "
       "})()",
       "about:blank"},
      {"blob URL",
       "(window.open(URL.createObjectURL(new Blob(['<title>ecrit</title><p>written</p>'],"
       " {type: 'text/html'}))), 0)",
       "blob:"},
      {"data URL", "(window.open('data:text/html,<title>ecrit</title><p>written</p>'), 0)",
       "data:"},
  };
  each_case(cases, [&](const Case& c) {
    std::vector<std::string> titles;
    std::vector<std::string> requested;
    std::vector<std::string> popup_events;
    platform::WindowDesc desc;
    // The handler builds the pop-up itself, with its environment taken from request.opener, and
    // hands it back; a failed build denies the request.
    desc.on_new_window = [&](const platform::Url& url, platform::NewWindowRequest& request) {
      requested.push_back(url.href());
      platform::WindowDesc popup;
      popup.label = "fenetre-1";
      popup.url_kind = platform::WindowDesc::UrlKind::external;
      popup.url = "about:blank";
      popup.environment = request.opener;
      popup.inner_size = platform::LogicalSize{400, 300};
      popup.on_title_changed = [&](platform::Window& window, const std::string& title) {
        titles.push_back(window.label() + ": " + title);
      };
      auto built = g_app->build_window(std::move(popup));
      EXPECT_TRUE(built.ok());
      labels_.push_back("fenetre-1");
      return built.ok() ? platform::NewWindowDecision::create(built.value())
                        : platform::NewWindowDecision::deny();
    };
    auto w = open("opener", "index.html", desc);
    eval_json(w, c.open_script);
    ASSERT_TRUE(wait_until([&] { return g_app->get_window("fenetre-1") != nullptr; }));
    ASSERT_EQ(requested.size(), 1u);
    // A result of 0 means the requested URL starts with the case's prefix, e.g. blob: for the
    // object URL.
    EXPECT_EQ(requested[0].rfind(c.requested_prefix, 0), 0u) << requested[0];
    auto popup = g_app->get_window("fenetre-1");
    // Registered once the pop-up exists; events are kept as strings for the final comparison.
    ASSERT_TRUE(popup->on_window_event([&](const platform::WindowEvent& e) {
      popup_events.push_back(e.kind == platform::WindowEvent::Kind::destroyed ? "destroyed"
                                                                              : "close_requested");
    }));
    ASSERT_TRUE(layer_test::wait_for_earlier_work());  // the handler is in place
    EXPECT_TRUE(wait_until([&] {
      return eval_json(popup, "document.body && document.body.textContent") == "\"written\"";
    }));
    EXPECT_TRUE(wait_until([&] {
      return std::find(titles.begin(), titles.end(), "fenetre-1: ecrit") != titles.end();
    }));
    auto* web = dynamic_cast<platform::gtk::WebWindow*>(popup.get());
    // The toplevel must be mapped, that is actually shown by GTK.
    EXPECT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(web->toplevel())); }));

    // Asked again until the pop-up has heard it: a script's close is dropped by a page that is
    // still being put in place.
    EXPECT_TRUE(wait_until([&] {
      // window.close() is sent again on each poll until the first event arrives; the wait ends
      // once both events came and the app no longer knows the label.
      if (popup_events.empty()) popup->eval("window.close()");
      return popup_events.size() >= 2 && g_app->get_window("fenetre-1") == nullptr;
    }));
    EXPECT_FALSE(popup->eval("1")) << "operations on a closed window report failure";
    // Its window-event handler hears window.close() as a close request it could refuse.
    EXPECT_EQ(popup_events, (std::vector<std::string>{"close_requested", "destroyed"}));
  });
}

TEST_F(LayerTest, NewWindowAnswersDenyAndAllowDefault) {
  // Captured by reference, so changing it below changes what the next window.open gets.
  platform::NewWindowDecision answer = platform::NewWindowDecision::deny();
  platform::WindowDesc desc;
  desc.on_new_window = [&](const platform::Url&, platform::NewWindowRequest&) { return answer; };
  auto w = open("opener", "index.html", desc);
  // A deny makes window.open return null in the page.
  EXPECT_EQ(eval_json(w, "window.open('about:blank') === null"), "true");
  answer = platform::NewWindowDecision::allow_default();
  // allow_default lets the engine make its own window, which the page can still script and close.
  EXPECT_EQ(eval_json(w, "(window.engineWindow = window.open('about:blank')) !== null"), "true");
  EXPECT_EQ(
      eval_json(w, "(window.engineWindow.document.title = 'engine', window.engineWindow.closed)"),
      "false");
  EXPECT_EQ(eval_json(w, "(window.engineWindow.close(), 0)"), "0");
  // closed becomes true later, so it is polled.
  EXPECT_TRUE(wait_until([&] { return eval_json(w, "window.engineWindow.closed") == "true"; }));
}

TEST_F(LayerTest, TitleHandlerFollowsTheDocumentTitle) {
  std::vector<std::string> titles;
  platform::WindowDesc desc;
  desc.on_title_changed = [&](platform::Window& window, const std::string& title) {
    titles.push_back(window.label() + ": " + title);
  };
  auto w = open("titled", "index.html", desc);
  eval_json(w, "(document.title = 'Bonjour', 0)");
  EXPECT_TRUE(wait_until([&] { return !titles.empty() && titles.back() == "titled: Bonjour"; }));
}

TEST_F(LayerTest, CloseRequestsCanBePreventedAndWindowCloseIsOne) {
  auto w = open("main", "index.html");
  // Read by reference on every close request, so flipping it later changes the outcome.
  int requests = 0;
  bool keep = true;
  ASSERT_TRUE(w->on_window_event([&](const platform::WindowEvent& e) {
    if (e.kind != platform::WindowEvent::Kind::close_requested) return;
    ++requests;
    *e.prevent_close = keep;
  }));
  // Registered on the loop's thread, it holds before the loop runs again: a close request that
  // was already waiting must not find the window unguarded.
  auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
  // The layer's own request is refused while keep is true, so request_close reports false and the
  // count is 1.
  ASSERT_FALSE(web->request_close());
  EXPECT_EQ(requests, 1);
  // A close from the window system and one from the page's script follow; with the first, three
  // requests in all.
  gtk_window_close(web->toplevel());
  eval_json(w, "(window.close(), 0)");
  ASSERT_TRUE(wait_until([&] { return requests == 3; }));
  // Lets queued work run, so a close that had slipped through would have destroyed the window by
  // now.
  ASSERT_TRUE(layer_test::wait_for_earlier_work());
  EXPECT_TRUE(web->alive());
  EXPECT_NE(g_app->get_window("main"), nullptr);
  keep = false;
  // With keep now false, the same kind of close goes through and the app drops the label.
  gtk_window_close(web->toplevel());
  EXPECT_TRUE(wait_until([&] { return g_app->get_window("main") == nullptr; }));
}

TEST_F(LayerTest, OperationsFromAnotherThreadRunInCallOrder) {
  auto w = open("threads", "index.html");
  // The handle is captured by value; each eval appends one digit.
  std::thread worker([w] {
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(w->eval("window.seq = (window.seq || '') + '" + std::to_string(i % 10) + "';"));
    EXPECT_TRUE(w->set_title("from a thread"));
  });
  worker.join();
  // i % 10 for i from 0 to 19 gives 01234567890123456789; any reordering changes the string.
  EXPECT_TRUE(wait_until([&] { return eval_json(w, "window.seq") == "\"01234567890123456789\""; }));
  auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
  // set_title was queued after the evals and must also have reached the GTK window.
  EXPECT_STREQ(gtk_window_get_title(web->toplevel()), "from a thread");
}

TEST_F(LayerTest, AssetPagesCarryTheContentSecurityPolicy) {
  auto w = open("csp", "index.html");
  // An image from a data URL: the policy set in main() allows data: under default-src but refuses
  // every image through img-src 'none'.
  eval_json(w, R"((function(){ window.img = 'pending'; const i = new Image();
      i.onload = () => { window.img = 'loaded'; }; i.onerror = () => { window.img = 'refused'; };
      i.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACw='; return 0; })())");
  EXPECT_TRUE(wait_until([&] { return eval_json(w, "window.img") != "\"pending\""; }));
  EXPECT_EQ(eval_json(w, "window.img"), "\"refused\"");
}

// The size the window system has confirmed (gtk_window_get_size reports a pending request).
struct ConfiguredSize {
  // The last size from configure-event, as WIDTHxHEIGHT.
  std::string value;
  explicit ConfiguredSize(const platform::WindowHandle& w) {
    auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK;
    // returning FALSE lets other handlers see the event too.
    g_signal_connect(web->toplevel(), "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) {
                       static_cast<ConfiguredSize*>(self)->value =
                           std::to_string(e->width) + "x" + std::to_string(e->height);
                       return FALSE;
                     }),
                     this);
    handle_ = web->toplevel();
  }
  ~ConfiguredSize() {
    // Disconnecting by this keeps the callback from writing into a destroyed ConfiguredSize.
    if (GTK_IS_WINDOW(handle_)) g_signal_handlers_disconnect_by_data(handle_, this);
  }
  GtkWindow* handle_;
};

TEST_F(LayerTest, WindowsTakeTheirDescribedGeometryAndRestoreSavedOnes) {
  auto size_of = [](const platform::WindowHandle& w) {
    auto* web = dynamic_cast<platform::gtk::WebWindow*>(w.get());
    int width = 0, height = 0;
    gtk_window_get_size(web->toplevel(), &width, &height);
    return std::to_string(width) + "x" + std::to_string(height);
  };
  auto resize = [](const platform::WindowHandle& w, int width, int height, const char* expected) {
    // Connected before resizing, so the configure-event that confirms the new size is not missed.
    ConfiguredSize configured(w);
    gtk_window_resize(dynamic_cast<platform::gtk::WebWindow*>(w.get())->toplevel(), width, height);
    EXPECT_TRUE(wait_until([&] { return configured.value == expected; })) << configured.value;
  };
  platform::WindowDesc plain;
  plain.title = "plain";
  auto w = open("geo-plain", "index.html", plain);
  // A description without a size gives 800x600.
  EXPECT_EQ(size_of(w), "800x600");
  EXPECT_STREQ(gtk_window_get_title(dynamic_cast<platform::gtk::WebWindow*>(w.get())->toplevel()),
               "plain");

  // A label outside the deny list gets back the geometry it had when it closed.
  platform::WindowDesc sized;
  sized.inner_size = platform::LogicalSize{640, 400};
  sized.min_width = 300;
  auto popup = open("fenetre-geo", "index.html", sized);
  EXPECT_EQ(size_of(popup), "640x400");
  // Asking for 200 wide under a minimum of 300 yields 300x350.
  resize(popup, 200, 350, "300x350");  // below the minimum width
  // Closing the window stores its geometry, so reopening the same label restores 300x350 rather
  // than the described 640x400.
  TearDown();
  labels_.clear();
  EXPECT_EQ(size_of(open("fenetre-geo", "index.html", sized)), "300x350");

  // The denied label always starts from its description.
  auto main = open("principale", "index.html", sized);
  resize(main, 500, 500, "500x500");
  TearDown();
  labels_.clear();
  // principale is the label passed to register_window_state in main(), and it reopens at its
  // described 640x400 despite the 500x500 resize.
  EXPECT_EQ(size_of(open("principale", "index.html", sized)), "640x400");
}

struct DownloadLog {
  std::vector<platform::DownloadEvent> events;
  // Counts only finished events; started events are logged as well.
  std::size_t finished() const {
    return std::count_if(events.begin(), events.end(), [](const auto& e) {
      return e.kind == platform::DownloadEvent::Kind::finished;
    });
  }
};

platform::WindowDesc download_desc(DownloadLog& log) {
  platform::WindowDesc desc;
  // log is captured by reference, so it must outlive the window.
  desc.on_download = [&log](platform::Window&, platform::DownloadEvent& event) {
    log.events.push_back(event);
    return true;
  };
  return desc;
}

TEST_F(LayerTest, DownloadTakesAFreeNameWhenTheFirstIsTaken) {
  fs::path downloads = g_home / "Downloads";
  // An existing facture.pdf forces the download onto the next free name.
  std::ofstream(downloads / "facture.pdf") << "older";
  DownloadLog log;
  auto w = open("dl", "index.html", download_desc(log));
  eval_json(w, R"((function(){ const a = document.createElement('a');
      a.href = )" + js_string(g_server->url("/allowed/facture.pdf")) +
                   R"(; a.download = '';
      document.body.appendChild(a); a.click(); return 0; })())");
  ASSERT_TRUE(wait_until([&] { return log.finished() == 1; }));
  // Exactly two events: started and finished, both on the renamed path.
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0].kind, platform::DownloadEvent::Kind::started);
  EXPECT_EQ(log.events[0].path, downloads / "facture (1).pdf");
  EXPECT_TRUE(log.events[1].success);
  EXPECT_EQ(log.events[1].path, downloads / "facture (1).pdf");
  std::ifstream saved(downloads / "facture (1).pdf");
  std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "%PDF-1.4 facture");
  std::ifstream older(downloads / "facture.pdf");
  std::string old_content((std::istreambuf_iterator<char>(older)),
                          std::istreambuf_iterator<char>());
  // The older file was left untouched.
  EXPECT_EQ(old_content, "older");
}

TEST_F(LayerTest, FailedDownloadIsReportedOnceAsFailure) {
  // One download from the server that fails and one from the asset scheme; each must end in one
  // failed finished event with no path.
  for (std::string url :
       {g_server->url("/allowed/broken.bin"), std::string("ombelune://localhost/data.txt")}) {
    SCOPED_TRACE(url);
    DownloadLog log;
    auto w = open("dl", "index.html", download_desc(log));
    eval_json(w, R"((function(){ const a = document.createElement('a');
        a.href = )" + js_string(url) +
                     R"(; a.download = 'x.txt';
        document.body.appendChild(a); a.click(); return 0; })())");
    ASSERT_TRUE(wait_until([&] { return log.finished() == 1; }));
    const platform::DownloadEvent failure = log.events.back();
    EXPECT_FALSE(failure.success);
    EXPECT_FALSE(failure.path.has_value());
    // A second report of the failure would come before the end of a download started later.
    const std::string later = g_server->url("/allowed/facture.pdf");
    // Reuses the same anchor, now pointing at a file that downloads.
    eval_json(w, "(function(){ const a = document.querySelector('a[download]'); a.href = " +
                     js_string(later) + "; a.click(); return 0; })()");
    ASSERT_TRUE(wait_until([&] { return log.finished() == 2; }));
    std::vector<std::string> ends;
    for (const auto& e : log.events)
      if (e.kind == platform::DownloadEvent::Kind::finished) ends.push_back(e.url);
    // The failure's finished event must come first, and no second one may appear before the later
    // download's.
    EXPECT_EQ(ends, (std::vector<std::string>{url, later}));
    EXPECT_FALSE(fs::exists(g_home / "Downloads" / "broken.bin")) << "a partial file was left";
    // Closes the window before the next URL reuses the label dl.
    TearDown();
    labels_.clear();
  }
}

}  // namespace

// A message for a page still on its way reaches the page once it has loaded, after its own
// scripts defined the function it calls; an immediate evaluation would land before them.
TEST_F(LayerTest, ScriptAfterLoadReachesThePageThatIsLoading) {
  platform::WindowDesc desc;
  desc.label = "late";
  desc.url = "late-hook.html";
  auto built = g_app->build_window(std::move(desc));
  ASSERT_TRUE(built.ok()) << built.error();
  labels_.push_back("late");
  auto window = built.value();
  // Runs at once, before the page's script has defined hook, so the && stops short.
  EXPECT_TRUE(window->eval("window.hook && window.hook('too early')"));
  // Held until the load finishes, by which time hook exists.
  EXPECT_TRUE(window->eval_after_load("window.hook && window.hook('after load')"));
  EXPECT_TRUE(wait_until([&] { return eval_json(window, "window.got") == "\"after load\""; }));
  // Once the page has loaded, the script runs at once.
  EXPECT_TRUE(window->eval_after_load("window.hook('again')"));
  EXPECT_TRUE(wait_until([&] { return eval_json(window, "window.got") == "\"again\""; }));
}

int main(int argc, char** argv) {
  g_home = layer_test::use_private_home();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Lives through every test and is destroyed by the callback given to run_tests_with_app.
  auto server = std::make_unique<layer_test::LocalServer>();
  g_server = server.get();

  auto assets = std::make_shared<layer_test::MapAssets>(std::map<std::string, std::string>{
      {"/index.html", index_page()},
      {"/framed.html",
       "<!doctype html><script>window.initAtStart = window.initRuns;</script>"
       "<iframe src='/inner.html' onload='window.frameReady = true'></iframe>"},
      {"/inner.html", "<!doctype html><p>inner</p>"},
      {"/data.txt", "data"},
      {"/late-hook.html",
       "<!doctype html><p>late</p><script>window.hook = function (t) { window.got = t; };"
       "</script>"},
  });
  auto builder = platform::new_app_builder();
  // Only principale is listed; the geometry test expects it to start from its description each
  // time, while other labels get their saved size back.
  builder->register_window_state(platform::WindowStateOptions{{"principale"}});
  platform::AppConfig config;
  config.identifier = "org.ombelune.layer-test";
  config.assets = assets;
  // Loose enough for the frames of these tests; images are refused to show the header works.
  config.content_security_policy = "default-src * 'unsafe-inline' data: blob:; img-src 'none'";
  // The assets, the policy and the window-state list reach every test through g_app.
  layer_test::run_tests_with_app(*builder, config, g_app, g_home, [&] { server.reset(); });
}
