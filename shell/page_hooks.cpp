// Page hooks: the only way the shell reaches a page is by evaluating a guarded call in it.
#include <string>

#include "platform/text/json.h"
#include "shell/shell.h"

namespace shell {

std::string page_hook_script(std::string_view hook, std::string_view text) {
  // The guard makes the call a no-op in a page that does not define the hook.
  std::string script = "window.";
  script += hook;
  script += " && window.";
  script += hook;
  script += "(";
  script += platform::json_string_literal(text);
  script += ")";
  return script;
}

void call_page_hook(platform::App& app, std::string_view hook, std::string_view text) {
  // Looked up afresh at every call: the main window may be gone by now.
  platform::WindowHandle window = app.get_window(std::string(kMainLabel));
  if (!window) return;
  // Evaluated in call order once the page has finished loading (its hooks exist by then); a
  // page that is busy or never answers holds back neither the caller nor memory.
  window->eval_latest(std::string(hook), page_hook_script(hook, text));
}

}  // namespace shell
