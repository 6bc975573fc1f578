// The initialization script that every window of the shell runs in its main frame.
#include <string>

#include "config/app_context.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr std::string_view kHead = "window.__OMBELUNE_DESKTOP__ = Object.freeze({ version: ";
constexpr std::string_view kMiddle = ", edition: 'locale', plateforme: 'windows', langue: ";
// The class on the root element, and a window.close that never closes the main window: a page
// there goes back, or home, while a script-opened pop-up really closes.
constexpr std::string_view kTail =
    " });document.addEventListener('DOMContentLoaded', function () { "
    "document.documentElement.classList.add('app-windows'); });(function () { var fermer = "
    "window.close.bind(window); window.close = function () {if (window.opener) { return fermer(); "
    "}if (history.length > 1) { history.back(); } else { location.href = '";
constexpr std::string_view kEnd = "'; } }; })();";

}  // namespace

std::string desktop_init_script() {
  // Neither the version, a language value nor the home path holds a character that needs
  // escaping.
  std::string script(kHead);
  script += '"';
  script += config::kVersion;
  script += '"';
  script += kMiddle;
  script += '"';
  script += interface_language();
  script += '"';
  script += kTail;
  script += kHomePath;
  script += kEnd;
  return script;
}

}  // namespace shell
