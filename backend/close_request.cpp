// The close request of the main window and the quit-confirmation overlay it shows.
#include <array>
#include <string>

#include "backend/backend_control.h"
#include "platform/text/json.h"
#include "platform/text/text_replace.h"
#include "platform/threads.h"
#include "shell/shell.h"

namespace backend {

// The overlay template, compiled in from backend/quit_overlay.js.
extern const std::string_view kQuitOverlayTemplate;

namespace {

constexpr std::size_t kTextCount = 11;
using OverlayTexts = std::array<std::string_view, kTextCount>;

// Filled in this order, one placeholder per text.
constexpr std::array<std::string_view, kTextCount> kTextPlaceholders = {
    "__TITRE__", "__TEXTE__",  "__RESTER__", "__FERMER__", "__EN_COURS__", "__PUCE1__",
    "__PUCE2__", "__ETAPE1__", "__ETAPE2__", "__ETAPE3__", "__DIR__"};

constexpr OverlayTexts kFrench{
    "Fermer Ombelune ?",
    "Vos données sont enregistrées. La base de données sera arrêtée proprement avant la fermeture.",
    "Rester dans Ombelune",
    "Fermer Ombelune",
    "Fermeture en toute sécurité…",
    "Tout est enregistré",
    "Arrêt sécurisé de la base",
    "Enregistrement des dernières modifications",
    "Arrêt de la base de données",
    "Fermeture de l’application",
    "ltr",
};
constexpr OverlayTexts kEnglish{
    "Close Ombelune?",
    "Your data is saved. The database will be shut down cleanly before closing.",
    "Stay in Ombelune",
    "Close Ombelune",
    "Closing safely…",
    "Everything is saved",
    "Safe database shutdown",
    "Saving the latest changes",
    "Stopping the database",
    "Closing the application",
    "ltr",
};
constexpr OverlayTexts kArabic{
    "إغلاق Ombelune؟",
    "بياناتك محفوظة. ستتوقف قاعدة البيانات بشكل سليم قبل الإغلاق.",
    "البقاء في Ombelune",
    "إغلاق Ombelune",
    "جارٍ الإغلاق الآمن…",
    "كل شيء محفوظ",
    "إيقاف آمن لقاعدة البيانات",
    "حفظ آخر التغييرات",
    "إيقاف قاعدة البيانات",
    "إغلاق التطبيق",
    "rtl",
};
// The window shows nothing on this renderer: the program starts again on another, the backend
// stopped first as for a restart it asks for.
void restart_to_draw(const platform::AppHandle& app) {
  auto control = app->state<BackendControl>();
  if (!control || QUITTING.exchange(true)) return;
  platform::spawn_detached([app, control] { restart_after_backend_request(app, control); });
}

}  // namespace

std::string quit_overlay_script(std::string_view language) {
  const OverlayTexts& texts = language == "ar" ? kArabic : language == "en" ? kEnglish : kFrench;
  std::string script(kQuitOverlayTemplate);
  const auto fill = [&script](std::string_view placeholder, std::string_view value) {
    script = platform::replace_all(script, placeholder, platform::json_string_literal(value));
  };
  for (std::size_t i = 0; i < kTextCount; ++i) fill(kTextPlaceholders[i], texts[i]);
  fill("__QUITTER__", shell::kQuitTitle);
  fill("__URL_QUITTER__", shell::QUIT_SENTINEL_URL);
  fill("__ACCUEIL__", shell::kHomePath);
  return script;
}

void on_main_window_event(const platform::AppHandle& app, const platform::WindowHandle& main_window,
                          const platform::WindowEvent& event) {
  if (event.kind == platform::WindowEvent::Kind::drawing_failed) return restart_to_draw(app);
  if (event.kind != platform::WindowEvent::Kind::close_requested) return;
  // The window never closes by itself while the backend runs: the quit goes through the
  // overlay's confirmation and the safe close.
  if (event.prevent_close != nullptr) *event.prevent_close = true;
  if (QUITTING.load()) return;
  const std::string script = quit_overlay_script(shell::interface_language());
  // Without a way to ask, close safely rather than not at all.
  if (!main_window->eval(script)) begin_safe_close(*app);
}

}  // namespace backend
