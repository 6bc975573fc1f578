// The main window whose content can never be drawn: a native message and a line on stderr say
// why, instead of a grey window that says nothing. Its close then ends the program as always.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/locale.h"
#include "platform/text/text_replace.h"
#include "shell/shell.h"

namespace shell {

namespace {

// One table per language, chosen as the update texts are: by the user's first preferred
// user-interface language.
struct DrawingTexts {
  std::string_view title;
  // The two placeholders are filled by cannot_draw_message, each by its own replace_all pass.
  std::string_view text;  // {fin}: how the process ended; {rendu}: the renderer tried
  std::string_view crashed;
  std::string_view memory_exceeded;
  std::string_view ended_by_program;
  std::string_view gpu;
  std::string_view cpu;
};

// The three tables differ only in language, and each text holds both {fin} and {rendu}.
constexpr DrawingTexts kFrench{
    .title = "Ombelune Desktop",
    .text =
        "Le contenu de la fenêtre n'a pas pu être dessiné : le processus d'affichage s'est "
        "arrêté avant la première page ({fin}). Rendu essayé : {rendu}. Fermez la fenêtre "
        "pour quitter Ombelune.",
    .crashed = "arrêt brutal",
    .memory_exceeded = "limite de mémoire dépassée",
    .ended_by_program = "arrêté par le programme",
    .gpu = "accéléré par la carte graphique (GPU)",
    .cpu = "dessin par le processeur (CPU)",
};
constexpr DrawingTexts kEnglish{
    .title = "Ombelune Desktop",
    .text =
        "The window's content could not be drawn: the display process ended before the first "
        "page ({fin}). Renderer tried: {rendu}. Close the window to quit Ombelune.",
    .crashed = "crash",
    .memory_exceeded = "memory limit exceeded",
    .ended_by_program = "ended by the program",
    .gpu = "accelerated by the graphics card (GPU)",
    .cpu = "drawn by the processor (CPU)",
};
constexpr DrawingTexts kArabic{
    .title = "Ombelune Desktop",
    .text =
        "تعذّر رسم محتوى النافذة: توقفت عملية العرض قبل الصفحة الأولى ({fin}). طريقة العرض "
        "التي جُرّبت: {rendu}. أغلق النافذة للخروج من Ombelune.",
    .crashed = "توقف مفاجئ",
    .memory_exceeded = "تجاوز حد الذاكرة",
    .ended_by_program = "أوقفها البرنامج",
    .gpu = "مسرّعة ببطاقة الرسوميات (GPU)",
    .cpu = "رسم بالمعالج (CPU)",
};

// English for english and for any value the switch does not return from, so every language gets a
// table.
const DrawingTexts& drawing_texts_for(const std::vector<std::string>& languages) {
  switch (platform::ui_language_of(languages)) {
    case platform::UiLanguage::arabic:
      return kArabic;
    case platform::UiLanguage::french:
      return kFrench;
    case platform::UiLanguage::english:
      break;
  }
  return kEnglish;
}

}  // namespace

// Chooses the table, then the end and renderer words, and fills them into the text; the title and
// warning kind are the same in every language.
platform::MessageDialog cannot_draw_message(const platform::DrawingFailure& failure,
                                            const std::vector<std::string>& languages) {
  using End = platform::DrawingFailure::End;
  // The reference names a table with static storage, so t stays valid for the whole function.
  const DrawingTexts& t = drawing_texts_for(languages);
  // memory_exceeded and ended_by_program have their own words; every other end reads as a crash.
  const std::string_view end = failure.end == End::memory_exceeded    ? t.memory_exceeded
                               : failure.end == End::ended_by_program ? t.ended_by_program
                                                                      : t.crashed;
  // The CPU renderer gets the cpu words; any other renderer gets the gpu words.
  const std::string_view renderer =
      failure.renderer == platform::DrawingFailure::Renderer::cpu ? t.cpu : t.gpu;
  // For example, the English text with a memory end and the CPU renderer reads "...before the
  // first page (memory limit exceeded). Renderer tried: drawn by the processor (CPU)."
  std::string text = platform::replace_all(t.text, "{fin}", end);
  text = platform::replace_all(text, "{rendu}", renderer);
  platform::MessageDialog message;
  message.title = std::string(t.title);
  message.text = std::move(text);
  message.kind = platform::MessageDialog::Kind::warning;
  return message;
}

// Builds the message for the user's preferred languages, writes it to stderr first, then shows it
// with no answer handler.
void on_cannot_draw(platform::App& app, const platform::DrawingFailure& failure) {
  platform::MessageDialog message =
      cannot_draw_message(failure, platform::preferred_ui_languages());
  std::fprintf(stderr, "%s: %s\n", message.title.c_str(), message.text.c_str());
  // The flush puts the line out before the dialog is shown.
  std::fflush(stderr);
  // An empty callback: the dialog's answer changes nothing.
  app.dialogs().show(message, {});
}

}  // namespace shell
