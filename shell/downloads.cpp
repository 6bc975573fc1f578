// Downloads: every download goes ahead; a finished one is reported in a dialog that never
// holds up the window.

#include <filesystem>
#include <string>

#include "platform/text/text_replace.h"
#include "platform/text/utf8.h"
#include "shell/shell.h"
#include "updates/updates.h"

namespace shell {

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
    // A "{f}" inside the path stays as it is.
    dialog.text =
        platform::replace_all(texts.file_saved, "{f}", platform::valid_utf8(event.path->native()));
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
