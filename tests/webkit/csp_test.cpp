// The content-security policy of the embedded pages, enforced by the real engine: pages are
// served from the fixture asset table by the program's own web context and scheme handler, which
// adds the program's policy with the table's script hashes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "platform/gtk/web_context.h"
#include "support/engine.h"
#include "support/page_home.h"

namespace config {
EmbeddedAssetTable fixture_asset_table();
}  // namespace config

namespace {

using engine_test::run_until;

// A web server outside the policy, on 127.0.0.1, that answers every request with CORS allowed,
// so that only the policy can stop a fetch to it.
class OutsideServer {
 public:
  OutsideServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OutsideServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      ++requests_;
      const std::string answer =
          "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain\r\n"
          "Content-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)!write(c, answer.data(), answer.size());
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Probes that the page runs on itself and writes into the root element's data attributes.
std::string probe_script(int port) {
  return R"(const d = document.documentElement.dataset;
d.selfScript = "ran";
try { eval("1"); d.evalResult = "ran"; } catch (e) { d.evalResult = "blocked"; }
try { new Function("return 1")(); d.functionResult = "ran"; } catch (e) { d.functionResult = "blocked"; }
const added = document.createElement("style");
added.textContent = "#s { padding-left: 3px }";
document.head.appendChild(added);
const injected = document.createElement("script");
injected.textContent = "document.documentElement.dataset.injected = 'ran'";
document.body.appendChild(injected);
fetch("http://127.0.0.1:)" +
         std::to_string(port) + R"(/outside").then(r => r.text()).then(
  t => { d.outsideFetch = "allowed " + t; }, () => { d.outsideFetch = "refused"; });
fetch("/sub/licence.txt").then(r => r.text()).then(
  t => { d.selfFetch = t.length ? "ok" : "empty"; }, () => { d.selfFetch = "refused"; });
)";
}

std::string probe_page(int port) {
  return R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<style>#s { color: rgb(1, 169, 242) }</style>
</head><body>
<p id="s" style="margin-left: 7px">s</p>
<img id="data" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==">
<img id="far" src="http://127.0.0.1:)" +
         std::to_string(port) + R"(/far.png">
<script>document.documentElement.dataset.inline = "ran";</script>
<script src="demarrage.js"></script>
<script src="probe.js"></script>
</body></html>
)";
}

// The fixture table's files (built by the program's generator, with an inline-script page),
// plus probe pages of the test's own.
class ProbeAssets : public platform::AssetProvider {
 public:
  explicit ProbeAssets(int outside_port) : table_(config::fixture_asset_table()) {
    extra_["/probe.html"] = probe_page(outside_port);
    extra_["/probe.js"] = probe_script(outside_port);
  }

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (auto it = extra_.find(path); it != extra_.end())
      return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    return table_.get(path);
  }
  std::vector<std::string> csp_script_hashes(std::string_view path) const override {
    return table_.csp_script_hashes(path);
  }

 private:
  config::EmbeddedAssetTable table_;
  std::map<std::string, std::string, std::less<>> extra_;
};

// Pages served by the program's own web context and scheme handler, with the program's policy
// or, for the control, with none.
class CspTest : public ::testing::Test {
 protected:
  void open_view(const std::string& policy) {
    static int contexts = 0;
    context_ =
        platform::gtk::make_web_context("csp-test-" + std::to_string(++contexts),
                                        std::make_shared<ProbeAssets>(outside_.port()), policy);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  void close_view() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }
  void SetUp() override { open_view(config::content_security_policy()); }
  void TearDown() override { close_view(); }

  void load(const std::string& path) {
    bool finished = false;
    const gulong id = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
          if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
        }),
        &finished);
    webkit_web_view_load_uri(view_, (std::string(platform::kAssetScheme) + "://" +
                                     std::string(platform::kAssetHost) + path)
                                        .c_str());
    EXPECT_TRUE(run_until([&] { return finished; })) << path;
    g_signal_handler_disconnect(view_, id);
  }

  // Evaluated in a world of the test's own, which the page's policy does not govern.
  std::string eval(const std::string& script) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, "omb-test", nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (value) {
            char* s = jsc_value_to_string(value);
            r->text = s;
            g_free(s);
            g_object_unref(value);
          } else {
            r->text = std::string("<error: ") + (error ? error->message : "?") + ">";
            g_clear_error(&error);
          }
          r->done = true;
        },
        &result);
    EXPECT_TRUE(run_until([&] { return result.done; })) << script;
    return result.text;
  }

  std::string data(const std::string& key) {
    return eval("String(document.documentElement.dataset['" + key + "'])");
  }

  // The probes are done once both fetches have settled.
  void wait_for_probes() {
    EXPECT_TRUE(run_until(
        [&] { return data("outsideFetch") != "undefined" && data("selfFetch") != "undefined"; }));
  }

  OutsideServer outside_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(CspTest, PolicyAllowsOwnScriptsAndInlineStylesOnly) {
  load("/probe.html");
  wait_for_probes();
  EXPECT_EQ(data("selfScript"), "ran");      // a script file of the own origin
  EXPECT_EQ(data("script"), "ran");          // the table's page script
  EXPECT_EQ(data("inline"), "undefined");    // an inline script without a hash
  EXPECT_EQ(data("injected"), "undefined");  // a script element added by a page script
  EXPECT_EQ(data("evalResult"), "blocked");
  EXPECT_EQ(data("functionResult"), "blocked");
  EXPECT_EQ(data("outsideFetch"), "refused");
  EXPECT_EQ(data("selfFetch"), "ok");
  // A data: image shows; the image from another host is never requested (had it been, the
  // server would have counted it before the image was done).
  EXPECT_TRUE(run_until([&] {
    return eval(
               "document.getElementById('data').complete && "
               "document.getElementById('far').complete") == "true";
  }));
  EXPECT_EQ(eval("document.getElementById('data').naturalWidth"), "1");
  EXPECT_EQ(outside_.requests(), 0);
  // The style element, the style attribute and a style element added later all apply.
  EXPECT_EQ(eval("getComputedStyle(document.getElementById('s')).color"), "rgb(1, 169, 242)");
  EXPECT_EQ(eval("getComputedStyle(document.getElementById('s')).marginLeft"), "7px");
  EXPECT_EQ(eval("getComputedStyle(document.getElementById('s')).paddingLeft"), "3px");
}

TEST_F(CspTest, StyleElementAddedByTheShellApplies) {
  load("/index.html");
  eval(
      "const s = document.createElement('style'); s.id = 'omb-test-style';"
      "s.textContent = 'body { border-top: 5px solid rgb(1, 2, 3) }';"
      "document.head.appendChild(s); 'ok'");
  EXPECT_EQ(eval("getComputedStyle(document.body).borderTopWidth"), "5px");
}

TEST_F(CspTest, InlineScriptWhoseHashTheTableHoldsRuns) {
  load("/page.html");
  // page.html's inline script was hashed at build time over its LF-normalised text.
  EXPECT_TRUE(run_until([&] { return eval("document.title") == "inline ran"; }))
      << eval("document.title");
  EXPECT_EQ(data("script"), "ran");
}

// The same probes without the policy header: everything the policy stops works, so the probes
// above fail for the policy's sake and not for another.
TEST_F(CspTest, WithoutThePolicyTheProbesSucceed) {
  close_view();
  open_view("");
  load("/probe.html");
  wait_for_probes();
  EXPECT_EQ(data("inline"), "ran");
  EXPECT_EQ(data("injected"), "ran");
  EXPECT_EQ(data("evalResult"), "ran");
  EXPECT_EQ(data("outsideFetch"), "allowed ok");
  EXPECT_TRUE(run_until([&] { return outside_.requests() >= 2; }))  // the fetch and the image
      << outside_.requests();
}

}  // namespace

int main(int argc, char** argv) { return pagetest::run_page_tests(argc, argv); }
