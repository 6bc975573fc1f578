// Folders of the test program's own, so that the program's web context, which keeps its data
// under the user's XDG folders, and the language file under PROGRAMDATA stay inside the test.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagetest {

// Points XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and PROGRAMDATA at a temporary folder,
// removed at exit. Call first thing in main(): GLib reads these once.
void use_private_folders();

// The main() of a page test program: private folders first, then GTK, then every test.
int run_page_tests(int argc, char** argv);

// The language file Ombelune/langue.txt with `content`; nothing: no file.
void set_language_file(const std::optional<std::string>& content);

}  // namespace pagetest
