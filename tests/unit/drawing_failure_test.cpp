// The message of a main window that can never draw: its language, and the process's end and the
// renderer it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"

namespace {

using End = platform::DrawingFailure::End;
using Renderer = platform::DrawingFailure::Renderer;

// The title is the product name, the kind is a warning with no OK/Cancel labels, and both the end
// and the renderer are filled into the French text.
TEST(CannotDrawMessage, FrenchTextInFull) {
  const platform::MessageDialog m =
      shell::cannot_draw_message({End::crashed, Renderer::gpu}, {"fr_FR"});
  EXPECT_EQ(m.title, "Ombelune Desktop");
  EXPECT_EQ(m.kind, platform::MessageDialog::Kind::warning);
  EXPECT_FALSE(m.ok_cancel_labels);
  EXPECT_EQ(m.text,
            "Le contenu de la fenêtre n'a pas pu être dessiné : le processus d'affichage s'est "
            "arrêté avant la première page (arrêt brutal). Rendu essayé : accéléré par la carte "
            "graphique (GPU). Fermez la fenêtre pour quitter Ombelune.");
}

// The language as the update texts choose it: the first name's first two letters.
TEST(CannotDrawMessage, LanguageEndAndRenderer) {
  struct Case {
    std::vector<std::string> languages;
    platform::DrawingFailure failure;
    std::vector<std::string> says;
  };
  // "FR_ca" still picks French, so the two letters are compared without regard to case. "de" first
  // gives English even with "fr" after it. An empty list or the one-letter "f" falls back to
  // English.
  const std::vector<Case> cases = {
      {{"fr"},
       {End::memory_exceeded, Renderer::cpu},
       {"n'a pas pu être dessiné", "(limite de mémoire dépassée)", "processeur (CPU)"}},
      {{"FR_ca", "en"},
       {End::ended_by_program, Renderer::gpu},
       {"n'a pas pu être dessiné", "(arrêté par le programme)", "(GPU)"}},
      {{"en_GB"},
       {End::crashed, Renderer::cpu},
       {"The window's content could not be drawn", "(crash)", "processor (CPU)"}},
      {{"de", "fr"},
       {End::memory_exceeded, Renderer::gpu},
       {"could not be drawn", "(memory limit exceeded)", "graphics card (GPU)"}},
      {{},
       {End::ended_by_program, Renderer::cpu},
       {"could not be drawn", "(ended by the program)"}},
      {{"f"}, {End::crashed, Renderer::gpu}, {"could not be drawn"}},
      {{"ar_MA"},
       {End::crashed, Renderer::cpu},
       {"تعذّر رسم محتوى النافذة", "(توقف مفاجئ)", "رسم بالمعالج (CPU)"}},
  };
  for (const Case& c : cases) {
    const std::string text = shell::cannot_draw_message(c.failure, c.languages).text;
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    // No language may leave an unfilled `{` placeholder in its text.
    EXPECT_EQ(text.find('{'), std::string::npos) << "a placeholder left: " << text;
  }
}

}  // namespace
