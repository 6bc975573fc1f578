// The update progress card: a self-contained script that finds, creates and updates the card
// element in whatever page the main window shows.
#include "updates/progress_card.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/base/fatal.h"
#include "shell/shell.h"

namespace updates {

namespace {

// Built with the DOM rather than markup, so a page whose policy forbids inline style
// attributes still gets a styled card (style properties set from script are not blocked).
constexpr std::string_view kCardFunction =
    "(function(t,p,d){var c=document.getElementById('omb-maj');if(!c){"
    "var e=function(m,s){var x=document.createElement('div');if(m){x.setAttribute(m,'');}"
    "if(s){x.style.cssText=s;}return x;};"
    "c=e('','position:fixed;z-index:2147483647;inset-inline-end:20px;bottom:20px;width:360px;"
    "max-width:calc(100vw - 40px);box-sizing:border-box;padding:14px 16px;border-radius:14px;"
    "background:#1f2937;color:#fff;font:600 13px \"Segoe UI\",Tahoma,sans-serif;"
    "box-shadow:0 18px 40px rgba(0,0,0,.35)');"
    "c.id='omb-maj';c.setAttribute('role','status');c.setAttribute('aria-live','polite');"
    "var r=e('','margin-top:9px;height:7px;border-radius:9px;background:rgba(255,255,255,.18);"
    "overflow:hidden');"
    "r.appendChild(e('data-b','height:100%;width:0;border-radius:9px;background:#01A9F2;"
    "transition:width .25s'));"
    "c.appendChild(e('data-t',''));c.appendChild(r);"
    "c.appendChild(e('data-d','margin-top:7px;font-weight:400;font-size:12px;opacity:.85'));"
    "(document.body||document.documentElement).appendChild(c);}"
    "c.querySelector('[data-t]').textContent=t;var b=c.querySelector('[data-b]');"
    "if(p<0){b.style.width='100%';b.style.opacity='.6';}"
    "else{b.style.width=p+'%';b.style.opacity='1';}"
    "c.querySelector('[data-d]').textContent=d;}";

constexpr std::string_view kHideScript =
    "(function(){var b=document.getElementById('omb-maj');if(b){b.remove();}})();";

// Not printable: controls, format characters, surrogates, private use, unassigned code points,
// and separators other than the plain space; combining marks are written as escapes as well.
bool needs_code_point_escape(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return true;
    case U_SPACE_SEPARATOR:
      return c != 0x20;
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  char digits[8];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, c, 16);
  if (error != std::errc()) platform::fatal("code point does not format");
  out += "\\u{";
  out.append(digits, end);
  out += '}';
}

bool is_ascii_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

std::string quoted_script_string(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // bytes that are not UTF-8
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        // "\0" before a digit would read as an octal escape.
        if (i < length && is_ascii_digit(s[i]))
          out += "\\u{0}";
        else
          out += "\\0";
        break;
      default:
        if (needs_code_point_escape(c))
          append_code_point_escape(out, c);
        else
          out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string script_number(double value) {
  // Values that JSON cannot write are still valid script.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char digits[400];
  auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  if (error != std::errc()) platform::fatal("number does not format");
  return std::string(digits, end);
}

}  // namespace

std::string progress_card_script(std::string_view text, double percent, std::string_view detail) {
  std::string script(kCardFunction);
  script += ")(";
  script += quoted_script_string(text);
  script += ',';
  script += script_number(percent);
  script += ',';
  script += quoted_script_string(detail);
  script += ");";
  return script;
}

void show_update_progress(platform::App& app, std::string_view text, double percent,
                          std::string_view detail) {
  platform::WindowHandle window = app.get_window(std::string(shell::kMainLabel));
  if (!window) return;
  window->eval(progress_card_script(text, percent, detail));
}

void hide_update_progress(platform::App& app) {
  platform::WindowHandle window = app.get_window(std::string(shell::kMainLabel));
  if (!window) return;
  window->eval(std::string(kHideScript));
}

}  // namespace updates
