// Downloads in the real engine, started by a page's link: what WebKit reports for complete,
// encoded and cut-short bodies, what the layer makes of it, and names longer than the file
// system takes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <fstream>
#include <optional>

#include "platform/app.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/web_window.h"
#include "platform/text/utf8.h"
#include "support/layer_support.h"

namespace {

namespace fs = std::filesystem;
using layer_test::eval_json;
using layer_test::wait_until;

constexpr std::size_t kNoiseBytes = 20000;
// The longest name the engine can save under: 255 bytes less its ".wkdownload" suffix.
constexpr std::size_t kNameLimit = 244;

fs::path g_home;
layer_test::LocalServer* g_server = nullptr;
platform::AppHandle g_app;

// The bytes loopback_hosts_server.py sends as "noise": they do not compress.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t x = 12345;
  for (auto& byte : out) {
    x = (x * 1103515245 + 12345) % (1ull << 31);
    byte = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> saved_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(g_home / "Downloads")) files.push_back(entry);
  return files;
}

// What the engine itself reports about a download, read after the layer has seen it.
struct EngineReport {
  bool finished = false;
  bool failed = false;
  guint64 received = 0;
  guint64 content_length = 0;
  std::string content_encoding;
};

class EngineWatch {
 public:
  EngineWatch() {
    context_ = std::dynamic_pointer_cast<platform::gtk::GtkApp>(g_app)->web_context();
    g_signal_connect(context_, "download-started", G_CALLBACK(&EngineWatch::on_started), this);
  }
  ~EngineWatch() { g_signal_handlers_disconnect_by_data(context_, this); }
  const std::vector<EngineReport>& reports() const { return reports_; }

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    watch->reports_.emplace_back();
    auto* index = new std::pair<EngineWatch*, std::size_t>(watch, watch->reports_.size() - 1);
    g_signal_connect_data(download, "failed", G_CALLBACK(&EngineWatch::on_failed), index, nullptr,
                          GConnectFlags(0));
    g_signal_connect_data(
        download, "finished", G_CALLBACK(&EngineWatch::on_finished), index,
        [](gpointer p, GClosure*) { delete static_cast<std::pair<EngineWatch*, std::size_t>*>(p); },
        GConnectFlags(0));
  }
  static EngineReport& report(gpointer data) {
    auto* index = static_cast<std::pair<EngineWatch*, std::size_t>*>(data);
    return index->first->reports_[index->second];
  }
  static void on_failed(WebKitDownload*, GError*, gpointer data) { report(data).failed = true; }
  static void on_finished(WebKitDownload* download, gpointer data) {
    EngineReport& r = report(data);
    r.finished = true;
    r.received = webkit_download_get_received_data_length(download);
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
      r.content_length = webkit_uri_response_get_content_length(response);
      SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
      const char* coding =
          headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
      r.content_encoding = coding ? coding : "";
    }
  }

  WebKitWebContext* context_;
  std::vector<EngineReport> reports_;
};

struct DownloadLog {
  std::vector<platform::DownloadEvent> events;
  std::size_t finished() const {
    return std::count_if(events.begin(), events.end(), [](const auto& e) {
      return e.kind == platform::DownloadEvent::Kind::finished;
    });
  }
  const platform::DownloadEvent& last() const { return events.back(); }
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& file : saved_files()) fs::remove(file);
    platform::WindowDesc desc;
    desc.label = "dl";
    desc.url = "index.html";
    desc.on_download = [this](platform::Window&, platform::DownloadEvent& event) {
      log.events.push_back(event);
      return true;
    };
    auto built = g_app->build_window(std::move(desc));
    ASSERT_TRUE(built.ok()) << built.error();
    window = built.value();
    ASSERT_TRUE(
        wait_until([&] { return eval_json(window, "document.readyState") == "\"complete\""; }));
  }
  void TearDown() override {
    if (auto* web = dynamic_cast<platform::gtk::WebWindow*>(window.get()); web && web->alive())
      gtk_widget_destroy(GTK_WIDGET(web->toplevel()));
    wait_until([] { return !g_app->get_window("dl"); });
  }

  // Clicks a download link of the page to the server's `path` and waits until the layer has
  // reported the end of `count` downloads in all.
  void download(const std::string& path, std::size_t count = 1) {
    const std::string script =
        "(function(){ const a = document.createElement('a'); a.href = '" + g_server->url(path) +
        "'; a.download = ''; document.body.appendChild(a); a.click(); return 0; })()";
    ASSERT_TRUE(eval_json(window, script).has_value());
    ASSERT_TRUE(wait_until([&] { return log.finished() == count; }));
  }

  platform::WindowHandle window;
  DownloadLog log;
};

// Each body as the engine reports it, and as the layer then reports it to the handler. The
// engine emits "failed" for every body that ends early, except a Content-Length body on a
// connection announced to close: that one it reads to the end of the connection and calls
// complete. Without a content coding the layer still sees it against Content-Length; with one,
// Content-Length counts encoded bytes (more than the file when it does not compress), so
// comparing it with the file's size would fail complete downloads.
TEST_F(DownloadTest, OnlyDownloadsThatEndedEarlyFail) {
  const std::string full = noise(kNoiseBytes);
  struct Case {
    std::string path;
    // What the engine reports.
    bool engine_failed;
    std::string coding;
    bool body_complete;  // the engine received every decoded byte
    // What the layer makes of it.
    bool success;
    std::string content;  // of the saved file
  };
  const std::vector<Case> cases = {
      // Complete bodies, kept whole, though the encoded ones are longer than the file.
      {"/download/noise-gzip", false, "gzip", true, true, full},
      {"/download/noise-gzip?close", false, "gzip", true, true, full},
      {"/download/tiny-gzip", false, "gzip", true, true, "abc"},
      {"/download/noise-gzip-chunked", false, "gzip", true, true, full},
      {"/download/noise", false, "", true, true, full},
      // Ended early, reported by the engine.
      {"/download/noise-short", true, "", false, false, ""},
      {"/download/noise-chunked-short", true, "", false, false, ""},
      {"/download/noise-gzip-short", true, "gzip", false, false, ""},
      {"/download/noise-gzip-chunked-short", true, "gzip", false, false, ""},
      // Ended early, reported complete by the engine, short of Content-Length.
      {"/download/noise-short?close", false, "", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const auto& file : saved_files()) fs::remove(file);
    log.events.clear();
    EngineWatch engine;
    download(c.path);

    ASSERT_EQ(engine.reports().size(), 1u);
    const EngineReport& r = engine.reports()[0];
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.failed, c.engine_failed);
    EXPECT_EQ(r.content_encoding, c.coding);
    if (c.body_complete) {
      EXPECT_EQ(r.received, c.content.size());
      if (!c.coding.empty() && r.content_length > 0) {
        EXPECT_GT(r.content_length, r.received) << "Content-Length counts encoded bytes";
      }
    } else {
      EXPECT_LT(r.received, kNoiseBytes);
    }

    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].kind, platform::DownloadEvent::Kind::started);
    EXPECT_EQ(log.last().success, c.success);
    if (c.success) {
      ASSERT_TRUE(log.last().path.has_value());
      EXPECT_EQ(log.last().path, log.events[0].path);
      EXPECT_EQ(read_file(*log.last().path), c.content);
    } else {
      EXPECT_FALSE(log.last().path.has_value());
      EXPECT_TRUE(saved_files().empty()) << "a partial file was left";
    }
  }
}

// The one body that ends early with nothing to tell it from a complete one: gzip, short of its
// Content-Length, on a connection announced to close. The engine calls it complete and the
// sizes cannot be compared, so it is kept as saved. Should the engine one day report it, this
// test says so.
TEST_F(DownloadTest, EngineReportsAGzipBodyCutShortOnAClosingConnectionAsComplete) {
  EngineWatch engine;
  download("/download/noise-gzip-short?close");
  ASSERT_EQ(engine.reports().size(), 1u);
  EXPECT_FALSE(engine.reports()[0].failed);
  EXPECT_LT(engine.reports()[0].received, kNoiseBytes);
  EXPECT_TRUE(log.last().success);
}

// A name of 254 bytes fits the file system but not the engine's "<name>.wkdownload"; one of 404
// fits nowhere. Both are saved under a shortened name that keeps the extension, and a second
// download of the same file gets a free variant of it.
TEST_F(DownloadTest, NamesTooLongForTheFileSystemAreShortened) {
  std::string start;
  for (int i = 0; i < 50; ++i) start += "ف";
  for (std::string path : {"/download/long-name", "/download/longer-name"}) {
    SCOPED_TRACE(path);
    log.events.clear();
    for (const auto& file : saved_files()) fs::remove(file);
    download(path, 1);
    download(path, 2);
    std::vector<std::string> names;
    for (const auto& event : log.events) {
      if (event.kind != platform::DownloadEvent::Kind::finished) continue;
      ASSERT_TRUE(event.success);
      ASSERT_TRUE(event.path.has_value());
      EXPECT_EQ(event.path->parent_path(), g_home / "Downloads");
      std::string name = event.path->filename().string();
      EXPECT_LE(name.size(), kNameLimit);
      EXPECT_TRUE(platform::is_valid_utf8(name));
      EXPECT_EQ(name.rfind(start, 0), 0u) << "the name keeps its start: " << name;
      EXPECT_EQ(read_file(*event.path).rfind("%PDF-1.4 long", 0), 0u);
      names.push_back(name);
    }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".pdf");
    EXPECT_EQ(names[1].substr(names[1].size() - 8), " (1).pdf");
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_home = layer_test::use_private_home();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  auto server = std::make_unique<layer_test::LocalServer>();
  g_server = server.get();

  auto builder = platform::new_app_builder();
  platform::AppConfig config;
  config.identifier = "org.ombelune.downloads-test";
  config.assets = std::make_shared<layer_test::MapAssets>(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>downloads</title><body></body>"}});
  config.content_security_policy = "default-src * 'unsafe-inline'";
  layer_test::run_tests_with_app(*builder, config, g_app, g_home, [&] { server.reset(); });
}
