// Downloads: every download goes ahead; a finished one is reported in a dialog that never
// holds up the window.
#include <unicode/utf8.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/shell.h"
#include "updates/updates.h"

namespace shell {

namespace {

constexpr std::string_view kFilePlaceholder = "{f}";

// Bytes that are not UTF-8 become U+FFFD, one per maximal ill-formed subpart.
std::string displayed_path(const std::filesystem::path& path) {
  const std::string bytes = path.string();
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes, start, i - start);
  }
  return out;
}

// Every "{f}" of the template, scanned once: a "{f}" inside the path stays as it is.
std::string replace_placeholder(std::string_view templ, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = templ.find(kFilePlaceholder, from)) != std::string_view::npos;
       from = at + kFilePlaceholder.size()) {
    out.append(templ.substr(from, at - from));
    out.append(value);
  }
  out.append(templ.substr(from));
  return out;
}

}  // namespace

// The saved-file dialog's answer, on the dialog's own thread: open the file only when asked.
void run_saved_file_dialog(platform::App& app, const std::filesystem::path& path, bool open) {
  if (!open) return;
  // A file moved or deleted meanwhile, or with no application for its type: nothing to say.
  app.shell_open().open_path(path);
}

bool on_download(platform::Window& window, platform::DownloadEvent& event) {
  if (event.kind == platform::DownloadEvent::Kind::started) return true;

  platform::AppHandle app = window.app();
  if (!app) return true;
  const updates::UpdateTexts texts = updates::update_texts();

  if (event.success) {
    if (!event.path) return true;
    platform::MessageDialog dialog;
    dialog.title = std::string(texts.download);
    dialog.text = replace_placeholder(texts.file_saved, displayed_path(*event.path));
    dialog.kind = platform::MessageDialog::Kind::info;
    dialog.ok_cancel_labels.emplace(std::string(texts.open_file), std::string(texts.close));
    app->dialogs().show(
        dialog, [app, path = *event.path](bool ok) { run_saved_file_dialog(*app, path, ok); });
    return true;
  }

  platform::MessageDialog dialog;
  dialog.title = std::string(texts.download);
  dialog.text = std::string(texts.download_failed);
  dialog.kind = platform::MessageDialog::Kind::warning;
  app->dialogs().show(dialog, [](bool) {});
  return true;
}

}  // namespace shell
