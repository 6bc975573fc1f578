// The application shell: entry, assembly, main window, navigation policy, pop-ups, downloads,
// page hooks, desktop init script and interface language.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/url/url.h"

namespace shell {

inline constexpr std::string_view kMainLabel = "principale";
inline constexpr std::string_view kPopupLabelPrefix = "fenetre-";
inline constexpr std::string_view kQuitTitle = "__ombelune_quitter__";
// Written as the URL parser serializes it: the navigation handler compares whole texts.
inline constexpr std::string_view QUIT_SENTINEL_URL = "https://quitter.ombelune.invalid/";
// The web application's home page, a path on the backend's origin.
inline constexpr std::string_view kHomePath = "/dashboard/";

inline std::atomic<std::uint64_t> POPUP_COUNTER{0};

// Entry and assembly.
[[noreturn]] void run();
void on_second_instance(const platform::AppHandle& app, std::vector<std::string> args,
                        std::string cwd);
platform::Status setup_app(platform::App& app);

// The main window can never draw its content: the message that says why, in the first of
// `languages` that has texts (as the update texts choose), and its showing, also on stderr.
platform::MessageDialog cannot_draw_message(const platform::DrawingFailure& failure,
                                            const std::vector<std::string>& languages);
void on_cannot_draw(platform::App& app, const platform::DrawingFailure& failure);

// Page hooks, init script, language. The hooks are the functions the startup page defines on
// `window`, by name.
namespace hook {
inline constexpr std::string_view kPret = "pret";
inline constexpr std::string_view kEtape = "etape";
inline constexpr std::string_view kErreur = "erreur";
inline constexpr std::string_view kFermeture = "fermeture";
}  // namespace hook
std::string page_hook_script(std::string_view hook, std::string_view text);
void call_page_hook(platform::App& app, std::string_view hook, std::string_view text);
std::string desktop_init_script();
// langue.txt in the folder Ombelune of the program-data folder: PROGRAMDATA when it is set and
// valid UTF-8, otherwise /var/lib.
std::filesystem::path language_file();
std::string interface_language();

// Navigation policy and titles.
bool is_internal_url(const platform::Url& url);
void open_externally(platform::App& app, const platform::Url& url);
bool on_main_navigation(const platform::AppHandle& app, const platform::Url& url);
// True for an address of the application; any other is handed to the system and refused.
bool route_navigation(platform::App& app, const platform::Url& url);
void on_main_title_changed(platform::Window& window, const std::string& title);
// The window's title follows the page's document title.
void show_page_title(platform::Window& window, const std::string& title);

// Pop-up windows and downloads.
platform::NewWindowDecision on_new_window(const platform::AppHandle& app, const platform::Url& url,
                                          platform::NewWindowRequest& request);
bool on_download(platform::Window& window, platform::DownloadEvent& event);

}  // namespace shell
