// Starts a program and watches its first window from outside, as the X server sees it: prints
// "pid N", then "mapped MS" when the window is mapped and "painted MS" when something other
// than the window's plain background colour is on screen (the page's own first paint, not the
// engine's load-finished), both in milliseconds since the program's process started. Then it
// waits for the program and exits with its status. The same probe serves the shell and the
// bare window, so their figures compare like with like.
//
// usage: first_paint_probe [--background RRGGBB] PROGRAM [ARGS...]   (needs DISPLAY; no window
// manager, so that the program's window is a child of the root window)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/os/process_age.h"

namespace {

// A pixel counts as painted when a channel is this far from the background.
constexpr int kTolerance = 6;
// ...and the page has painted when this share of the sampled pixels has.
constexpr double kPaintedShare = 0.005;
constexpr int kSampleStep = 4;

bool owned_by(Display* display, Window window, pid_t pid) {
  Atom property = XInternAtom(display, "_NET_WM_PID", True);
  if (property == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool owned = false;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    owned = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return owned;
}

bool painted(Display* display, Window window, unsigned long background) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  long samples = 0, differing = 0;
  for (int y = 0; y < attributes.height; y += kSampleStep)
    for (int x = 0; x < attributes.width; x += kSampleStep) {
      unsigned long pixel = XGetPixel(image, x, y);
      ++samples;
      for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((pixel >> shift) & 0xff);
        int b = static_cast<int>((background >> shift) & 0xff);
        if (std::abs(a - b) > kTolerance) {
          ++differing;
          break;
        }
      }
    }
  XDestroyImage(image);
  return samples > 0 && differing >= samples * kPaintedShare;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long background = 0x2b2b2b;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--background") == 0) {
    background = std::strtoul(argv[2], nullptr, 16);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: first_paint_probe [--background RRGGBB] PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  int damage_event, damage_error;
  if (!display || !XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "first_paint_probe: no display with the DAMAGE extension\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[first], argv + first);
    _exit(127);
  }
  std::printf("pid %d\n", child);
  std::fflush(stdout);

  Window window = None;
  Damage damage = None;
  bool done = false;
  auto report = [&](const char* what) {
    std::printf("%s %.0f\n", what, platform::ms_since_start(child));
    std::fflush(stdout);
  };
  while (!done) {
    while (!done && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      bool check = false;
      if (event.type == MapNotify && window == None &&
          owned_by(display, event.xmap.window, child)) {
        window = event.xmap.window;
        report("mapped");
        damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        check = true;  // the page may have painted before the damage object existed
      } else if (event.type == damage_event + XDamageNotify && window != None) {
        XDamageSubtract(display, damage, None, None);
        check = true;
      }
      if (check && painted(display, window, background)) {
        report("painted");
        done = true;
      }
    }
    if (done) break;
    int status;
    if (waitpid(child, &status, WNOHANG) == child) return 1;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  if (damage != None) XDamageDestroy(display, damage);
  XCloseDisplay(display);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
