// The backend output reader beside a page that does not answer: it reads on to the end of the
// output, and once the page answers again it ends where every line would have taken it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <thread>

#include "backend/backend_control.h"
#include "platform/os/process.h"
#include "support/layer_program.h"

namespace {

using layer_test::eval_json;
using layer_test::wait_until;

// Hooks that keep every call they run.
constexpr char kHookPage[] =
    "<!doctype html><title>hooks</title><script>window.appels = [];"
    "['etape', 'erreur', 'pret'].forEach(function (h) {"
    " window[h] = function (t) { appels.push(h + ':' + t); }; });</script>";
// Busy far beyond the reading of the whole output; the test waits for its end, no more.
constexpr char kBusy[] = "var fin = Date.now() + 15000; while (Date.now() < fin) {} 'libre'";
constexpr int kLines = 20000;

std::string protocol_text() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "ETAPE " + std::to_string(i) + "\n";
    if (i == kLines / 3) text += "ERREUR première\n";
    if (i == 2 * kLines / 3) text += "ERREUR seconde\n";
  }
  return text + "PRET\n";  // no base: nothing to navigate to
}

class BusyPage : public layer_test::WindowTest {};

TEST_F(BusyPage, ReaderReadsOnAndThePageEndsWhereEveryLineWouldHaveTakenIt) {
  auto window = open("principale", "hooks.html");
  ASSERT_TRUE(window);
  auto* view = layer_test::view_of(window);

  auto busy_over = std::make_shared<std::atomic<bool>>(false);
  webkit_web_view_evaluate_javascript(
      view, kBusy, -1, nullptr, nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        auto* over = static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
        **over = true;
        delete over;
      },
      new std::shared_ptr<std::atomic<bool>>(busy_over));
  // The page is busy once it no longer answers a script sent after the loop.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([fd = fds[1]] {
    const std::string text = protocol_text();
    platform::write_all(fd, text);
    close(fd);
  });
  backend::QUITTING.store(true);  // the end of this output is expected
  std::atomic<bool> read_all{false};
  std::atomic<bool> read_while_busy{false};
  std::thread reader([&, fd = fds[0]] {
    backend::read_backend_output(
        backend::ReaderStart{layer_test::app(), backend::make_backup_channel().sender,
                             std::make_shared<backend::BackendControl>(), platform::UniqueFd(fd)});
    read_while_busy = !*busy_over;
    read_all = true;
  });
  EXPECT_TRUE(wait_until([&] { return read_all.load(); }));
  reader.join();
  writer.join();
  EXPECT_TRUE(read_while_busy) << "the reader waited for the page";

  ASSERT_TRUE(wait_until([&] { return busy_over->load(); }));
  ASSERT_TRUE(
      wait_until([&] { return eval_json(window, "appels[appels.length - 1]") == "\"pret:\""; }));
  // The last step, the last error, "pret" last; each hook's calls in the order written, at
  // most one per line.
  EXPECT_EQ(eval_json(window,
                      "appels.filter(function (a) { return a.indexOf('etape:') === 0; })"
                      ".pop()"),
            "\"etape:" + std::to_string(kLines - 1) + "\"");
  EXPECT_EQ(eval_json(window,
                      "appels.filter(function (a) { return a.indexOf('erreur:') === 0; })"
                      ".pop()"),
            "\"erreur:seconde\"");
  EXPECT_EQ(eval_json(window,
                      "appels.filter(function (a) { return a.indexOf('etape:') === 0; })"
                      ".every(function (a, i, all) { return i === 0 ||"
                      " +a.slice(6) > +all[i - 1].slice(6); })"),
            "true");
  EXPECT_EQ(eval_json(window, "appels.filter(function (a) { return a === 'pret:'; }).length"), "1");
  EXPECT_EQ(eval_json(window, "appels.length <= " + std::to_string(kLines + 3)), "true");
}

}  // namespace

int main(int argc, char** argv) {
  return layer_test::run_layer_program(argc, argv, [] {
    return std::map<std::string, std::string>{{"/hooks.html", kHookPage}};
  });
}
