// Message dialogs on the GTK main loop. Callers may be on any thread: each dialog is queued to
// the main loop, shown there without an owner window and without blocking it, and its answer
// goes back through a callback (on a new thread) or a future (for a waiting worker).
#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "platform/base/fatal.h"
#include "platform/gtk/facilities.h"
#include "platform/threads.h"

namespace platform::gtk {
namespace {

// Tests and tools find our dialogs by this window role (WM_WINDOW_ROLE on X11).
constexpr const char* kDialogRole = "ombelune-message-dialog";

struct Pending {
  MessageDialog dialog;
  std::function<void(bool ok)> answer;  // called exactly once, on the main thread
  bool shown = false;  // from then on the dialog's "response" handler owns the record
  bool answered = false;

  void give(bool ok) {
    if (answered) return;
    answered = true;
    answer(ok);
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Only the OK-role button says yes; closing the window or pressing Escape says no.
  pending->give(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the dialog's handlers go away, whichever way it was destroyed.
void on_handler_gone(gpointer data, GClosure*) {
  auto* pending = static_cast<Pending*>(data);
  pending->give(false);
  delete pending;
}

void add_button(GtkDialog* dialog, const std::string& label, gint response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);  // labels are shown as written
}

gboolean present_dialog(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->shown = true;
  const MessageDialog& d = pending->dialog;
  const GtkMessageType type =
      d.kind == MessageDialog::Kind::warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = d.ok_cancel_labels ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK;
  GtkWidget* widget =
      gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, buttons, "%s", d.text.c_str());
  GtkDialog* dialog = GTK_DIALOG(widget);
  if (d.ok_cancel_labels) {
    add_button(dialog, d.ok_cancel_labels->second, GTK_RESPONSE_CANCEL);
    add_button(dialog, d.ok_cancel_labels->first, GTK_RESPONSE_OK);
  }
  // Enter answers with the OK-role button, whatever the theme makes the default.
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK)) {
    gtk_widget_grab_focus(ok);
  }
  gtk_window_set_title(GTK_WINDOW(widget), d.title.c_str());
  gtk_window_set_role(GTK_WINDOW(widget), kDialogRole);
  gtk_widget_set_name(widget, kDialogRole);
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  g_signal_connect_data(widget, "response", G_CALLBACK(on_response), pending, &on_handler_gone,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(widget));
  return G_SOURCE_REMOVE;
}

// Queues the dialog to the main loop; `answer` runs there once. A dialog that never got shown
// (its source dropped) answers no.
void post(const MessageDialog& dialog, std::function<void(bool ok)> answer) {
  auto* pending = new Pending{dialog, std::move(answer)};
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &present_dialog, pending, [](gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (p->shown) return;
    p->give(false);
    delete p;
  });
}

class GtkDialogs final : public Dialogs {
 public:
  bool show_blocking(const MessageDialog& dialog) override {
    if (g_main_context_is_owner(g_main_context_default())) {
      fatal("a blocking dialog was asked for on the main thread");
    }
    auto promise = std::make_shared<std::promise<bool>>();
    auto answer = promise->get_future();
    post(dialog, [promise](bool ok) { promise->set_value(ok); });
    return answer.get();
  }

  void show(const MessageDialog& dialog, std::function<void(bool ok)> on_answer) override {
    post(dialog, [on_answer = std::move(on_answer)](bool ok) {
      if (!on_answer) return;
      spawn_detached([on_answer, ok] { on_answer(ok); }, "failed to spawn a dialog thread");
    });
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace platform::gtk
