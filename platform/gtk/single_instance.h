// Single instance without a session bus: a lock file held by the running instance and a UNIX
// socket beside it on which a second launch hands over its arguments and working folder.
//
// Both lie in $XDG_RUNTIME_DIR when it is the user's own private folder, else in
// <cache folder>/<identifier>/instance, made for the user alone: "<identifier>.lock" and
// "<identifier>.sock". Never in a shared folder, where another user could take the lock first.
//
// The hand-over is one JSON object, sent whole and ended by the sender closing its side:
// {"args": [...], "cwd": "..."}, and, when the launcher gave this launch a token to raise a
// window with, "xdg_activation_token" (Wayland) and/or "desktop_startup_id" (X11). A receiver
// ignores fields it does not know, and takes a token that is not a short printable ASCII text as
// none, so launches of older and newer builds hand over to each other.
//
// A desktop lets a program raise its window only for the user's own action: the launcher's
// token says which one. What GTK 3.24.38 does on Wayland, seen in mutter 43's protocol log:
// - gtk_window_present alone asks for a token of its own (set_serial with the last input serial
//   it saw, 0 when it saw none) and activates with it; mutter ignores that activation, and the
//   window stays behind (or minimised).
// - gdk_wayland_display_set_startup_notification_id(display, token): the next gtk_window_present
//   activates with that token instead, once (xdg_activation_v1.activate(token, surface)); mutter
//   then raises the window and gives it the keyboard. This is what the program does.
// - gtk_window_set_startup_id(window, token) on a shown window activates with the token at once
//   too, but the gtk_window_present that must follow it (to show a hidden window) then asks for
//   and sends a token of its own besides: two more requests for nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace platform::gtk {

// The token a launcher gave this launch for raising a window: empty where none was given.
struct ActivationToken {
  std::string xdg_activation;  // XDG_ACTIVATION_TOKEN (Wayland)
  std::string startup_id;      // DESKTOP_STARTUP_ID (X11 startup notification)
  bool empty() const { return xdg_activation.empty() && startup_id.empty(); }
};

// Reads the launcher's token from the environment and removes it, as launchers expect: it is
// this launch's alone, never a child's or a restarted program's. Call before GTK starts, which
// takes DESKTOP_STARTUP_ID for itself. A value that is no token counts as none.
ActivationToken take_activation_token();

// What a second launch hands over.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  ActivationToken token;
};

class SingleInstance {
 public:
  using Handoff = std::function<void(Handover handover)>;
  virtual ~SingleInstance() = default;

  // For the first instance: the lock and a listener on the default GLib main context whose
  // hand-overs run `on_handoff` on the main loop. For a second launch: hands over `args`, the
  // working folder and `token`, and returns no instance (nullptr); the caller then ends with
  // code 0.
  // An error when neither the runtime folder nor `cache_folder` offers a private place for the
  // lock: the caller must not go on, or two instances could run on the same data.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& identifier,
                                                         const std::vector<std::string>& args,
                                                         const ActivationToken& token,
                                                         Handoff on_handoff,
                                                         const std::filesystem::path& cache_folder);

  // Gives up the lock and the socket, so that a restarted process becomes the first instance.
  // Callable from any thread; idempotent.
  virtual void release() = 0;
};

}  // namespace platform::gtk
