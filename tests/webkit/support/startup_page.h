// What the startup page's test programs share: opening the page, the bar as the page drew it and
// the frame rule it must follow, and which panel shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/page_view.h"

namespace pagetest {

// A page loaded at `path` of the asset origin.
std::unique_ptr<PageView> open_page(PageOptions options = {}, std::string_view path = "/");

// Options for a page whose frames and timers run only when the test says so.
PageOptions virtual_clock(std::string langue = "fr");

// What the page last drew of its bar.
struct Drawn {
  double width = 0;  // per cent, from the fill's inline style
  std::string percent;
  std::string valuenow;
};

Drawn read_bar(PageView& page);

// The documented frame rule, to check the drawn values against.
struct BarModel {
  double affiche = 0;
  double palier = 6;
  void frame();
  void frames(int n);
};

// Expects the bar drawn as `model` says; `where` names the moment in a failure.
void expect_drawn(PageView& page, const BarModel& model, const std::string& where);

// The ids of the panels shown, comma-separated ("connexion", "erreur", "fermeture").
std::string shown_panel(PageView& page);

}  // namespace pagetest
