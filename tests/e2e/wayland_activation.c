/* A Wayland client that asks the compositor for an activation token the way a launcher does
 * (xdg_activation_v1): it shows a small window, which takes the keyboard, and on the first key
 * pressed in it asks for a token tied to that key's serial and to its own surface. It prints
 * "shown" once its window is on screen, then the token on a line of its own, and stays (its
 * window keeps the keyboard) until it is killed or its standard input closes. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// Side of the square window in pixels. At four bytes per XRGB8888 pixel, the buffer is 64*4 = 256
// bytes a row and 256*64 = 16384 bytes in all.
enum { SIZE = 64 };

// Every listener gets this through its user-data pointer. main zero-fills it, so each global
// pointer stays null until the registry offers that global, and each flag starts at 0.
struct state {
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct wl_seat* seat;
  struct wl_keyboard* keyboard;
  struct xdg_wm_base* wm_base;
  struct xdg_activation_v1* activation;
  struct wl_surface* surface;
  // Set by the first configure, so the buffer is attached and "shown" is printed only once even if
  // the compositor sends more configures.
  int configured;
  // Set on the first key press, so at most one token is ever requested, whatever keys come later.
  int asked;
  int done;
};

// Each setup or connection failure ends the process with status 1 and the reason on standard
// error, so whatever drives this helper sees a nonzero exit.
static void fail(const char* what) {
  fprintf(stderr, "wayland_activation: %s\n", what);
  exit(1);
}

// The surface needs a buffer before the window can appear. Every byte is set through a temporary
// mapping that is unmapped before the pool is made; the memfd keeps the pixels, and it is shared
// with the compositor through the pool.
static struct wl_buffer* grey_buffer(struct wl_shm* shm) {
  const int stride = SIZE * 4, bytes = stride * SIZE;
  int fd = memfd_create("activation-helper", MFD_CLOEXEC);
  // ftruncate gives the memfd its 16384 bytes before it is mapped. Either call failing leaves no
  // memory to share, so both end the run the same way.
  if (fd < 0 || ftruncate(fd, bytes) != 0) fail("no shared memory");
  void* data = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) fail("no shared memory");
  memset(data, 0x80, bytes);
  munmap(data, bytes);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
  struct wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, SIZE, SIZE, stride, WL_SHM_FORMAT_XRGB8888);
  // Destroying the pool does not end buffers already made from it, so only the buffer needs to be
  // kept.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// The compositor's answer to the committed token request. The token is flushed at once because
// standard output to a pipe is block-buffered, and the reader is waiting for that line.
static void token_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
  struct state* s = data;
  printf("%s\n", text);
  fflush(stdout);
  xdg_activation_token_v1_destroy(token);
  s->done = 1;
}
static const struct xdg_activation_token_v1_listener token_listener = {token_done};

// Only the first press counts: a release (pressed 0) or any later key returns here. The token is
// tied to this press's serial on this seat and to this window's surface. The listener is added
// before the commit, so the done event cannot arrive with nobody listening.
static void key(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t time, uint32_t k,
                uint32_t pressed) {
  (void)kb, (void)time, (void)k;
  struct state* s = data;
  if (!pressed || s->asked) return;
  s->asked = 1;
  struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(s->activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, s);
  xdg_activation_token_v1_set_serial(token, serial, s->seat);
  xdg_activation_token_v1_set_surface(token, s->surface);
  xdg_activation_token_v1_commit(token);
}
// The compositor hands over a keymap descriptor that is never used, because key codes are never
// looked up, so it is closed to avoid leaking one descriptor per keymap.
static void keymap(void* d, struct wl_keyboard* kb, uint32_t format, int32_t fd, uint32_t size) {
  (void)d, (void)kb, (void)format, (void)size;
  close(fd);
}
static void enter(void* d, struct wl_keyboard* kb, uint32_t serial, struct wl_surface* surface,
                  struct wl_array* keys) {
  (void)d, (void)kb, (void)serial, (void)surface, (void)keys;
}
static void leave(void* d, struct wl_keyboard* kb, uint32_t serial, struct wl_surface* surface) {
  (void)d, (void)kb, (void)serial, (void)surface;
}
static void modifiers(void* d, struct wl_keyboard* kb, uint32_t serial, uint32_t depressed,
                      uint32_t latched, uint32_t locked, uint32_t group) {
  (void)d, (void)kb, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}
static void repeat_info(void* d, struct wl_keyboard* kb, int32_t rate, int32_t delay) {
  (void)d, (void)kb, (void)rate, (void)delay;
}
// libwayland calls these handlers by position, so their order must follow the wl_keyboard event
// order. The empty handlers still have to be present for events this client ignores.
static const struct wl_keyboard_listener keyboard_listener = {keymap, enter,     leave,
                                                              key,    modifiers, repeat_info};

// Capabilities can be announced more than once. The null check keeps a single keyboard object with
// a single listener.
static void seat_capabilities(void* data, struct wl_seat* seat, uint32_t caps) {
  struct state* s = data;
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
    s->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(s->keyboard, &keyboard_listener, s);
  }
}
static void seat_name(void* d, struct wl_seat* seat, const char* name) {
  (void)d, (void)seat, (void)name;
}
static const struct wl_seat_listener seat_listener = {seat_capabilities, seat_name};

// xdg_wm_base requires each ping to be answered with its own serial. A client that does not answer
// can be treated as unresponsive.
static void ping(void* d, struct xdg_wm_base* base, uint32_t serial) {
  (void)d;
  xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {ping};

// Each configure must be acknowledged before the next commit. The first configure is the earliest
// point the window may get content, so the buffer attach, the commit and "shown" happen only then.
static void surface_configure(void* data, struct xdg_surface* xdg_surface, uint32_t serial) {
  struct state* s = data;
  xdg_surface_ack_configure(xdg_surface, serial);
  if (s->configured) return;
  s->configured = 1;
  wl_surface_attach(s->surface, grey_buffer(s->shm), 0, 0);
  wl_surface_commit(s->surface);
  printf("shown\n");
  fflush(stdout);
}
static const struct xdg_surface_listener xdg_surface_listener = {surface_configure};

// Binds each needed global at a fixed version. Only the seat branch checks for an earlier bind, so
// the first seat offered is kept, which matches the single keyboard this client watches.
static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)version;
  struct state* s = data;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    s->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    s->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && !s->seat) {
    s->seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    wl_seat_add_listener(s->seat, &seat_listener, s);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    s->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(s->wm_base, &wm_base_listener, s);
  } else if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    s->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}
static void global_remove(void* d, struct wl_registry* r, uint32_t name) {
  (void)d, (void)r, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void) {
  struct state s = {0};
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) fail("cannot connect to the compositor");
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &s);
  // One roundtrip delivers every global present at connection time, so the required ones can be
  // checked straight after it.
  wl_display_roundtrip(display);
  if (!s.compositor || !s.shm || !s.seat || !s.wm_base) fail("a global is missing");
  if (!s.activation) fail("the compositor has no xdg_activation_v1");

  // The role, title and app id are set before the first commit. That commit carries no buffer; it
  // is what asks the compositor for the first configure.
  s.surface = wl_compositor_create_surface(s.compositor);
  struct xdg_surface* xdg_surface = xdg_wm_base_get_xdg_surface(s.wm_base, s.surface);
  xdg_surface_add_listener(xdg_surface, &xdg_surface_listener, &s);
  struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg_surface);
  xdg_toplevel_set_title(toplevel, "activation helper");
  xdg_toplevel_set_app_id(toplevel, "activation-helper");
  wl_surface_commit(s.surface);

  // The compositor's events and the end of standard input, whichever comes.
  struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
  while (1) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    // Sends queued requests, such as a pong or the token commit, before possibly blocking in poll.
    wl_display_flush(display);
    // A signal interrupting poll is not fatal; the loop simply continues.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) fail("poll");
    // Each successful prepare_read must be paired with either read_events or cancel_read, which is
    // why the else branch exists.
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) != 0) fail("the compositor went away");
    } else {
      wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) fail("the compositor went away");
    // A hangup, end of file or a read error on standard input ends the loop; any bytes actually
    // read are discarded.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  // Disconnecting after the loop ends the window and the keyboard focus it held.
  wl_display_disconnect(display);
  return 0;
}
