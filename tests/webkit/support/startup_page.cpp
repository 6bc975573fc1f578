/*
 * Helpers the startup-page tests share: opening the page, reading the progress bar back from the
 * DOM, and checking it against a per-frame model of how the bar advances. read_bar evaluates one
 * script that returns the fill width, the percentage text and aria-valuenow, and expect_drawn
 * compares these with BarModel's displayed value.
 */
#include "support/startup_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace pagetest {

std::unique_ptr<PageView> open_page(PageOptions options, std::string_view path) {
  auto page = std::make_unique<PageView>(std::move(options));
  page->load(path);
  return page;
}

PageOptions virtual_clock(std::string langue) {
  PageOptions o;
  o.langue = std::move(langue);
  o.virtual_time = true;
  return o;
}

Drawn read_bar(PageView& page) {
  nlohmann::json j = page.eval(
      "({ w: parseFloat(document.getElementById('remplissage').style.width || '0'),"
      "   p: document.getElementById('pourcent').textContent,"
      "   a: document.getElementById('barre').getAttribute('aria-valuenow') })");
  return {j["w"].get<double>(), j["p"].get<std::string>(), j["a"].get<std::string>()};
}

void BarModel::frame() {
  // The cap is 14 points above the step, never beyond 95. Below the step, each frame closes 12% of
  // the gap, at least 0.25; from 0 with a step of 6 that is +0.72. Past the step, it creeps 0.6%
  // of the gap to the cap.
  const double plafond = std::min(palier + 14, 95.0);
  if (affiche < palier)
    affiche += std::max((palier - affiche) * 0.12, 0.25);
  else if (affiche < plafond)
    affiche += (plafond - affiche) * 0.006;
}

void BarModel::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

void expect_drawn(PageView& page, const BarModel& model, const std::string& where) {
  const Drawn d = read_bar(page);
  // The width must match within 0.0051, while the text and aria value use the floor, so 5.99 reads
  // as "5 %" and "5".
  const int n = static_cast<int>(std::floor(model.affiche));
  EXPECT_NEAR(d.width, model.affiche, 0.0051) << where;
  EXPECT_EQ(d.percent, std::to_string(n) + " %") << where;
  EXPECT_EQ(d.valuenow, std::to_string(n)) << where;
}

std::string shown_panel(PageView& page) {
  return page.text(
      "['connexion', 'erreur', 'fermeture'].filter(function (id) {"
      "  return !document.getElementById(id).hidden; }).join(',')");
}

}  // namespace pagetest
