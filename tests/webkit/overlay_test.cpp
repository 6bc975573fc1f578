// The quit-confirmation overlay in a real WebKit view.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/backend_control.h"
#include "support/view_harness.h"

namespace {

using viewtest::TestView;

const char* const kPage =
    "<!doctype html><html><head><title>Tableau</title></head>"
    "<body style=\"margin:0;font-family:sans-serif\"><h1>Tableau de bord</h1>"
    "<p>Contenu de la page.</p></body></html>";

std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

struct Language {
  const char* code;
  const char* dir;
  const char* titre;
  const char* texte;
  const char* rester;
  const char* fermer;
  const char* en_cours;
  const char* puce1;
  const char* puce2;
  const char* etapes[3];
};

const Language kLanguages[] = {
    {"fr",
     "ltr",
     "Fermer Ombelune ?",
     "Vos données sont enregistrées. La base de données sera arrêtée proprement avant la "
     "fermeture.",
     "Rester dans Ombelune",
     "Fermer Ombelune",
     "Fermeture en toute sécurité…",
     "Tout est enregistré",
     "Arrêt sécurisé de la base",
     {"Enregistrement des dernières modifications", "Arrêt de la base de données",
      "Fermeture de l’application"}},
    {"en",
     "ltr",
     "Close Ombelune?",
     "Your data is saved. The database will be shut down cleanly before closing.",
     "Stay in Ombelune",
     "Close Ombelune",
     "Closing safely…",
     "Everything is saved",
     "Safe database shutdown",
     {"Saving the latest changes", "Stopping the database", "Closing the application"}},
    {"ar",
     "rtl",
     "إغلاق Ombelune؟",
     "بياناتك محفوظة. ستتوقف قاعدة البيانات بشكل سليم قبل الإغلاق.",
     "البقاء في Ombelune",
     "إغلاق Ombelune",
     "جارٍ الإغلاق الآمن…",
     "كل شيء محفوظ",
     "إيقاف آمن لقاعدة البيانات",
     {"حفظ آخر التغييرات", "إيقاف قاعدة البيانات", "إغلاق التطبيق"}},
};

// True once no finite animation or transition runs in the page any more.
const char* const kSettled =
    "document.getAnimations().every(function (a) { return a.playState !== 'running' ||"
    " a.effect.getComputedTiming().iterations === Infinity; })";

class Overlay : public ::testing::Test {
 protected:
  // Both are checked at the call: a test must not go on in a page that is not there.
  ::testing::AssertionResult load(const std::string& uri = "http://127.0.0.1:8765/factures/") {
    if (view.load_html(kPage, uri)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page did not load: " << uri;
  }
  ::testing::AssertionResult show(const std::string& language = "fr") {
    TestView::Outcome outcome = view.run(backend::quit_overlay_script(language));
    if (outcome.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outcome.error;
  }
  // From here on the page's timers run only when the test says so, each one in turn.
  void hold_timers() {
    view.exec(
        "window.heldTimers = []; window.setTimeout = function (f, ms) {"
        " heldTimers.push({f: f, ms: ms}); return heldTimers.length; };");
  }
  // Runs the held timer with the shortest delay, as the page would have; its delay, or -1 when
  // none is held.
  int run_next_timer() {
    return std::stoi(view.json(
        "(function () { if (heldTimers.length === 0) { return -1; } var next = 0;"
        " heldTimers.forEach(function (t, i) { if (t.ms < heldTimers[next].ms) { next = i; } });"
        " var t = heldTimers.splice(next, 1)[0]; t.f(); return t.ms; })()"));
  }
  // Returns after the page has drawn two more frames: by then a navigation that the page asked
  // for before has reached the view.
  bool two_frames_later() {
    view.exec(
        "window.frames2 = false; requestAnimationFrame(function () {"
        " requestAnimationFrame(function () { frames2 = true; }); });");
    return view.wait_for("frames2");
  }
  std::string text(const std::string& selector) {
    return view.json("document.querySelector(" + js(selector) + ").textContent");
  }
  std::string attr(const std::string& selector, const std::string& name) {
    return view.json("document.querySelector(" + js(selector) + ").getAttribute(" + js(name) + ")");
  }
  // Dispatches a keydown to the focused element; answers whether its default was prevented.
  std::string key(const std::string& key, bool shift = false) {
    return view.json(
        "(function () { var e = new KeyboardEvent('keydown', {key: " + js(key) +
        ", shiftKey: " + (shift ? "true" : "false") +
        ", bubbles: true, cancelable: true}); (document.activeElement || document.body)"
        ".dispatchEvent(e); return e.defaultPrevented; })()");
  }
  std::string focused_class() { return view.json("document.activeElement.className"); }
  int overlays() {
    return std::stoi(view.json("document.querySelectorAll('#omb-quitter').length"));
  }
  int styles() {
    return std::stoi(view.json("document.querySelectorAll('#omb-quitter-style').length"));
  }

  TestView view{900, 700};
};

TEST_F(Overlay, TextsDirectionAndStructureInEachLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.code);
    ASSERT_TRUE(load());
    ASSERT_TRUE(show(l.code));
    EXPECT_EQ(attr("#omb-quitter", "dir"), js(l.dir));
    EXPECT_EQ(text("#omq-titre"), js(l.titre));
    EXPECT_EQ(view.json("document.querySelector('#omq-titre').tagName"), js("H2"));
    EXPECT_EQ(text("#omq-texte"), js(l.texte));
    EXPECT_EQ(view.json("document.querySelector('#omq-texte').tagName"), js("P"));
    EXPECT_EQ(text(".omq-puces .p1"), js(l.puce1));
    EXPECT_EQ(text(".omq-puces .p2"), js(l.puce2));
    EXPECT_EQ(text("button.omq-rester span"), js(l.rester));
    EXPECT_EQ(text("button.omq-fermer span"), js(l.fermer));
    EXPECT_EQ(attr(".omq-attente", "aria-label"), js(l.en_cours));
    EXPECT_EQ(view.json("Array.from(document.querySelectorAll('.omq-attente li'), function (li) {"
                        " return li.lastChild.textContent; })"),
              nlohmann::json(std::vector<std::string>(l.etapes, l.etapes + 3)).dump());
    // The accessible name of the step list is never visible text.
    EXPECT_EQ(view.json("document.getElementById('omb-quitter').textContent.indexOf(" +
                        js(l.en_cours) + ")"),
              "-1");
    EXPECT_EQ(focused_class(), js("omq-rester"));
  }
}

TEST_F(Overlay, IdsRolesAndIcons) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show());
  EXPECT_EQ(view.json("document.getElementById('omb-quitter').parentNode === document.body"),
            "true");
  EXPECT_EQ(view.json("document.getElementById('omb-quitter-style').parentNode === document.head"),
            "true");
  EXPECT_EQ(attr(".omq-carte", "role"), js("alertdialog"));
  EXPECT_EQ(attr(".omq-carte", "aria-modal"), js("true"));
  EXPECT_EQ(attr(".omq-carte", "aria-labelledby"), js("omq-titre"));
  EXPECT_EQ(attr(".omq-carte", "aria-describedby"), js("omq-texte"));
  EXPECT_EQ(attr(".omq-halo", "aria-hidden"), js("true"));
  EXPECT_EQ(attr(".omq-icone", "aria-hidden"), js("true"));
  EXPECT_EQ(attr(".omq-attente", "aria-live"), js("polite"));
  EXPECT_EQ(attr("button.omq-rester", "type"), js("button"));
  EXPECT_EQ(attr("button.omq-fermer", "type"), js("button"));
  EXPECT_EQ(view.json("document.querySelectorAll('.omq-attente .omq-pt[aria-hidden=true]').length"),
            "3");
  // Icons: power in the tile (white) and on the close button, checks, house.
  const std::string paths =
      "(function (s) { return Array.from(document.querySelectorAll(s + ' path'), function (p) {"
      " return p.getAttribute('d'); }).join('|'); })";
  EXPECT_EQ(view.json(paths + "('.omq-icone svg')"), js("M12 2v10|M18.4 6.6a9 9 0 1 1-12.8 0"));
  EXPECT_EQ(attr(".omq-icone svg", "stroke"), js("#fff"));
  EXPECT_EQ(view.json(paths + "('.omq-fermer svg')"), js("M12 2v10|M18.4 6.6a9 9 0 1 1-12.8 0"));
  EXPECT_EQ(view.json(paths + "('.omq-rester svg')"),
            js("m3 10 9-7 9 7v10a1 1 0 0 1-1 1h-5v-6H9v6H4a1 1 0 0 1-1-1z"));
  EXPECT_EQ(view.json(paths + "('.omq-puces svg')"), js("M20 6 9 17l-5-5|M20 6 9 17l-5-5"));
  EXPECT_EQ(attr(".omq-puces svg", "stroke-width"), js("2.5"));
  EXPECT_EQ(attr(".omq-rester svg", "viewBox"), js("0 0 24 24"));
  // Look: above the page but below the progress card, steps hidden until closing.
  EXPECT_EQ(view.json("getComputedStyle(document.getElementById('omb-quitter')).zIndex"),
            js("2147483646"));
  EXPECT_EQ(view.json("getComputedStyle(document.getElementById('omb-quitter')).position"),
            js("fixed"));
  EXPECT_EQ(view.json("getComputedStyle(document.querySelector('.omq-attente')).display"),
            js("none"));
  EXPECT_EQ(view.json("getComputedStyle(document.querySelector('.omq-carte')).width"), js("460px"));
  const std::string sheet = view.json("document.getElementById('omb-quitter-style').textContent");
  for (const char* part : {"prefers-reduced-motion", "@keyframes omq-fond", "@keyframes omq-carte",
                           "@keyframes omq-tour", "@keyframes omq-pouls", "max-width:420px"})
    EXPECT_NE(sheet.find(part), std::string::npos) << part;
}

TEST_F(Overlay, SecondEvaluationOnlyRefocuses) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show("fr"));
  view.exec("document.querySelector('.omq-fermer').focus()");
  ASSERT_TRUE(
      show("ar"));  // the language file changed meanwhile: the shown overlay keeps its texts
  EXPECT_EQ(overlays(), 1);
  EXPECT_EQ(styles(), 1);
  EXPECT_EQ(focused_class(), js("omq-rester"));
  EXPECT_EQ(attr("#omb-quitter", "dir"), js("ltr"));
  EXPECT_EQ(text("#omq-titre"), js("Fermer Ombelune ?"));
  // One keydown listener: a Tab moves the focus once, not twice.
  EXPECT_EQ(key("Tab"), "true");
  EXPECT_EQ(focused_class(), js("omq-fermer"));
}

TEST_F(Overlay, KeyboardStaysOnTheTwoButtons) {
  ASSERT_TRUE(load());
  view.exec(
      "window.pageKeys = []; document.addEventListener('keydown', function (e) {"
      " pageKeys.push(e.key); });");
  ASSERT_TRUE(show());
  EXPECT_EQ(key("Tab"), "true");
  EXPECT_EQ(focused_class(), js("omq-fermer"));
  EXPECT_EQ(key("Tab"), "true");
  EXPECT_EQ(focused_class(), js("omq-rester"));
  EXPECT_EQ(key("Tab", true), "true");
  EXPECT_EQ(focused_class(), js("omq-fermer"));
  view.exec("document.body.focus(); document.activeElement.blur();");
  EXPECT_EQ(key("Tab", true), "true");
  EXPECT_EQ(focused_class(), js("omq-rester"));
  EXPECT_EQ(key("a"), "false");
  EXPECT_EQ(overlays(), 1);
  // The page's own handlers still see every key.
  EXPECT_EQ(view.json("pageKeys"), R"(["Tab","Tab","Tab","Tab","a"])");
}

TEST_F(Overlay, EscapeDismisses) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show());
  EXPECT_EQ(key("Escape"), "true");
  EXPECT_EQ(overlays(), 0);
  EXPECT_EQ(styles(), 0);
  // The listener went with it.
  EXPECT_EQ(key("Tab"), "false");
  EXPECT_EQ(key("Escape"), "false");
  EXPECT_TRUE(view.blocked_navigations().empty());
  // The next close request shows it again.
  ASSERT_TRUE(show());
  EXPECT_EQ(overlays(), 1);
}

TEST_F(Overlay, BackdropClickDismissesButNotACardClick) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show());
  view.exec("document.querySelector('.omq-carte').click()");
  view.exec("document.querySelector('#omq-texte').click()");
  EXPECT_EQ(overlays(), 1);
  view.exec("document.getElementById('omb-quitter').click()");
  EXPECT_EQ(overlays(), 0);
  EXPECT_EQ(styles(), 0);
}

TEST_F(Overlay, RealClickOnTheBackdropDismisses) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show());
  ASSERT_TRUE(
      view.wait_for("document.getElementById('omb-quitter') && "
                    "getComputedStyle(document.getElementById('omb-quitter')).opacity === '1'"));
  // A click in the top-left corner lands on the backdrop, outside the centred card.
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view.view()));
  ASSERT_NE(window, nullptr);
  view.exec(
      "window.clicks = 0; document.addEventListener('click', function () { clicks++; }, true);");
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = 10;
    event->button.y = 10;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_widget_event(GTK_WIDGET(view.view()), event);
    gdk_event_free(event);
  }
  EXPECT_TRUE(view.wait_for("clicks > 0"));
  EXPECT_TRUE(view.wait_for("!document.getElementById('omb-quitter')"));
}

TEST_F(Overlay, StayGoesHomeUnlessAlreadyThere) {
  ASSERT_TRUE(load("http://127.0.0.1:8765/factures/12"));
  ASSERT_TRUE(show());
  view.exec("document.querySelector('.omq-rester').click()");
  EXPECT_EQ(overlays(), 0);
  EXPECT_EQ(styles(), 0);
  EXPECT_TRUE(view.wait_for_navigation("http://127.0.0.1:8765/dashboard/"));

  ASSERT_TRUE(load("http://127.0.0.1:8765/dashboard/"));
  ASSERT_TRUE(show());
  view.exec("document.querySelector('.omq-rester').click()");
  EXPECT_EQ(overlays(), 0);
  ASSERT_TRUE(two_frames_later());
  EXPECT_TRUE(view.blocked_navigations().empty());
}

TEST_F(Overlay, CloseShowsTheStepsAndEmitsBothMarkers) {
  ASSERT_TRUE(load());
  ASSERT_TRUE(show());
  hold_timers();
  view.exec("document.querySelector('.omq-fermer').click()");
  // At once: the closing state, the first step active and the title marker; the sentinel
  // navigation waits for a timer.
  EXPECT_EQ(view.json("document.getElementById('omb-quitter').className"), js("omq-en-cours"));
  EXPECT_EQ(view.json("document.title"), js("__ombelune_quitter__"));
  const std::string classes =
      "Array.from(document.querySelectorAll('.omq-attente li'), function (li) {"
      " return li.className; }).join(',')";
  EXPECT_EQ(view.json(classes), js("actif,,"));
  EXPECT_EQ(view.json("getComputedStyle(document.querySelector('.omq-attente')).display"),
            js("flex"));
  EXPECT_EQ(view.json("getComputedStyle(document.querySelector('.omq-boutons')).display"),
            js("none"));
  EXPECT_EQ(view.json("getComputedStyle(document.querySelector('.omq-puces')).display"),
            js("none"));
  EXPECT_TRUE(view.blocked_navigations().empty());

  // 250 ms after the title the sentinel navigation; the steps turn done 700 ms apart.
  EXPECT_EQ(run_next_timer(), 250);
  EXPECT_TRUE(view.wait_for_navigation("https://quitter.ombelune.invalid/"));
  EXPECT_EQ(view.json(classes), js("actif,,"));
  EXPECT_EQ(run_next_timer(), 700);
  EXPECT_EQ(view.json(classes), js("fait,actif,"));
  EXPECT_EQ(run_next_timer(), 700);
  EXPECT_EQ(view.json(classes), js("fait,fait,actif"));
  // No timer follows the third step.
  EXPECT_EQ(run_next_timer(), -1);

  // Closing: Escape and a backdrop click are swallowed, the overlay stays.
  EXPECT_EQ(key("Escape"), "true");
  EXPECT_EQ(key("Tab"), "true");
  view.exec("document.getElementById('omb-quitter').click()");
  EXPECT_EQ(overlays(), 1);
  EXPECT_EQ(view.json(classes), js("fait,fait,actif"));
  ASSERT_TRUE(two_frames_later());
  EXPECT_EQ(view.blocked_navigations().size(), 1u);
}

TEST_F(Overlay, WithoutHeadOrBodyGoesOnTheRootElement) {
  ASSERT_TRUE(load());
  view.exec(
      "document.documentElement.removeChild(document.body);"
      "document.documentElement.removeChild(document.head);");
  ASSERT_TRUE(show());
  EXPECT_EQ(view.json("document.getElementById('omb-quitter').parentNode === "
                      "document.documentElement"),
            "true");
  EXPECT_EQ(view.json("document.getElementById('omb-quitter-style').parentNode === "
                      "document.documentElement"),
            "true");
}

TEST(OverlayNarrow, ButtonsStackAtMost420PixelsWide) {
  TestView view(400, 700);
  ASSERT_TRUE(view.load_html(kPage, "http://127.0.0.1:8765/"));
  ASSERT_EQ(view.json("innerWidth"), "400");
  ASSERT_TRUE(view.run(backend::quit_overlay_script("fr")).ok);
  // Measured once the card's entrance (a scale) is over.
  ASSERT_TRUE(view.wait_for("document.querySelector('.omq-carte').getAnimations().length === 0"));
  const std::string rect =
      "(function (s) { var r = document.querySelector(s).getBoundingClientRect();"
      " return [Math.round(r.left), Math.round(r.top), Math.round(r.width)]; })";
  const auto stay = nlohmann::json::parse(view.json(rect + "('.omq-rester')"));
  const auto close = nlohmann::json::parse(view.json(rect + "('.omq-fermer')"));
  EXPECT_EQ(stay[0], close[0]);
  EXPECT_LT(stay[1], close[1]);  // stay above close
  EXPECT_EQ(stay[2], close[2]);
}

// The parts a person must see together, each with its box in the viewport and whether it is whole
// inside it; and whether anything in the overlay can scroll (the explanation aside).
const char* const kOverlayViewScript = R"JS((function () {
  var out = { whole: {}, boxes: {} };
  ['#omq-titre', '.omq-icone', '.omq-rester', '.omq-fermer', '.omq-attente li:nth-child(1)',
   '.omq-attente li:nth-child(2)', '.omq-attente li:nth-child(3)', '.omq-puces', '#omq-texte']
    .forEach(function (s) {
      var e = document.querySelector(s);
      if (!e.getClientRects().length) return;
      var r = e.getBoundingClientRect();
      out.boxes[s] = [r.left, r.top, r.right, r.bottom];
      out.whole[s] = r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 &&
                     r.bottom <= innerHeight + 0.5;
    });
  var fond = document.getElementById('omb-quitter');
  fond.scrollTop = 1e6;
  out.scrolls = fond.scrollTop > 0;
  fond.scrollTop = 0;
  return out;
})())JS";

// What a click in the middle of each button hits, with nothing scrolled first.
const char* const kButtonsHitScript = R"JS([".omq-rester", ".omq-fermer"].every(function (s) {
  var b = document.querySelector(s), r = b.getBoundingClientRect();
  return b.contains(document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}))JS";

// With the desktop's text scaled up the engine zooms the page: at the default window size the
// viewport is 290 CSS pixels high at 2. At every scale the overlay opens with its question, its
// icon and both buttons in view together, nothing scrolled, and the buttons are what a click there
// hits; the closing steps show whole too. The card stays centred, and where the viewport is high
// enough (text at 1.25) it keeps its full look: the tile above the question, the badges shown.
TEST(OverlayLargeText, QuestionAndButtonsInViewTogether) {
  for (const double scale : {1.25, 1.5, 1.75, 2.0}) {
    engine_test::TextScale text(scale);
    for (const char* language : {"fr", "ar"}) {
      const std::string name = std::string(language) + "-text" + std::to_string(scale).substr(0, 4);
      SCOPED_TRACE(name);
      TestView view(920, 580);
      ASSERT_TRUE(view.load_html(kPage, "http://127.0.0.1:8765/"));
      ASSERT_EQ(view.json("innerHeight"), std::to_string(static_cast<int>(580 / scale)));
      ASSERT_TRUE(view.run(backend::quit_overlay_script(language)).ok);
      ASSERT_TRUE(view.wait_for(kSettled));
      EXPECT_TRUE(view.screenshot(viewtest::artifacts_folder() + "/quit_overlay_" + name + ".png"));

      auto seen = nlohmann::json::parse(view.json(kOverlayViewScript));
      for (const char* part : {"#omq-titre", ".omq-icone", ".omq-rester", ".omq-fermer"})
        EXPECT_EQ(seen["whole"][part], true) << part << " at " << seen["boxes"][part];
      EXPECT_EQ(seen["scrolls"], false);
      EXPECT_EQ(view.json(kButtonsHitScript), "true");
      EXPECT_EQ(
          view.json("(function (r) { return Math.abs(r.top - (innerHeight - r.bottom)) < 1; })"
                    "(document.querySelector('.omq-carte').getBoundingClientRect())"),
          "true");
      if (scale < 1.3) {
        EXPECT_LE(seen["boxes"][".omq-icone"][3].get<double>(),
                  seen["boxes"]["#omq-titre"][1].get<double>());
        EXPECT_EQ(seen["whole"][".omq-puces"], true);
      }

      // Closing: the question and the three steps.
      view.exec("document.getElementById('omb-quitter').classList.add('omq-en-cours')");
      seen = nlohmann::json::parse(view.json(kOverlayViewScript));
      for (const char* part : {"#omq-titre", ".omq-attente li:nth-child(1)",
                               ".omq-attente li:nth-child(2)", ".omq-attente li:nth-child(3)"})
        EXPECT_EQ(seen["whole"][part], true) << part << " at " << seen["boxes"][part];
      EXPECT_EQ(seen["scrolls"], false);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return viewtest::run_view_tests(argc, argv); }
