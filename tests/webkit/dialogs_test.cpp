// Message dialogs on a real display: asked for from worker threads, found among the toplevel
// windows by their role, answered programmatically, their answers checked.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/facilities.h"
#include "support/engine.h"

namespace {

using engine_test::run_until;
using platform::MessageDialog;

// Only visible toplevels carrying this role count as dialogs of the layer, so other windows the
// process shows are never picked up.
constexpr const char* kRole = "ombelune-message-dialog";

// Walks a fresh list of all toplevels and keeps the visible ones with the role; the list itself is
// freed, but the windows in it are not unreferenced, as GTK requires.
std::vector<GtkWidget*> our_dialogs() {
  std::vector<GtkWidget*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* role = gtk_window_get_role(w);
    // A window without a role gives null, which is checked first because building a std::string
    // from null is undefined.
    if (role != nullptr && std::string(role) == kRole && gtk_widget_get_visible(GTK_WIDGET(w))) {
      found.push_back(GTK_WIDGET(w));
    }
  }
  g_list_free(all);
  return found;
}

// Runs the main loop until exactly one of the dialogs is visible, so two open at once keep it
// waiting as well; if run_until returns without that, the result stays null.
GtkWidget* wait_for_dialog() {
  GtkWidget* dialog = nullptr;
  run_until([&] {
    auto all = our_dialogs();
    if (all.size() == 1) dialog = all[0];
    return dialog != nullptr;
  });
  return dialog;
}

std::string button_label(GtkWidget* dialog, gint response) {
  GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  // An empty label stands for "no button with that response", which keeps the string construction
  // away from null.
  return b ? gtk_button_get_label(GTK_BUTTON(b)) : "";
}

std::string message_text(GtkWidget* dialog) {
  gchar* text = nullptr;
  // g_object_get hands back a copy of the string, so it is copied into the result and then freed;
  // a dialog without text gives "".
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

GtkMessageType message_type(GtkWidget* dialog) {
  // Zero-initialised so a failed property read still leaves a defined value.
  GtkMessageType type{};
  g_object_get(dialog, "message-type", &type, nullptr);
  return type;
}

enum class Action { ok, cancel, window_closed, enter_key, escape_key };

// Answers the dialog the way a user would, as far as GTK can tell.
void answer(GtkWidget* dialog, Action action) {
  switch (action) {
    case Action::ok:
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case Action::cancel:
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      break;
    case Action::window_closed: {
      // What the window manager's close button delivers.
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      // The window is referenced because gdk_event_free releases the event's window along with the
      // event.
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
      event->any.send_event = TRUE;
      // Dispatching straight through gtk_main_do_event makes GTK handle the delete as if the
      // window manager had sent it, which the dialog turns into its delete response.
      gtk_main_do_event(event);
      gdk_event_free(event);
      break;
    }
    case Action::enter_key:
    case Action::escape_key: {
      GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
      event->key.send_event = TRUE;
      event->key.keyval = action == Action::enter_key ? GDK_KEY_Return : GDK_KEY_Escape;
      // Key bindings look at the hardware key code, so give the one of that key.
      GdkKeymapKey* keys = nullptr;
      gint n_keys = 0;
      // Only the first keymap entry for the keyval is used; with none, the keycode and group stay
      // 0 and only the keyval is left for bindings to match.
      if (gdk_keymap_get_entries_for_keyval(
              gdk_keymap_get_for_display(gtk_widget_get_display(dialog)), event->key.keyval, &keys,
              &n_keys) &&
          n_keys > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
      }
      g_free(keys);
      // The default seat's keyboard is set as the event's device, so the event carries a keyboard
      // source as one typed on the display would.
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(dialog));
      gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
      gtk_main_do_event(event);
      gdk_event_free(event);
      break;
    }
  }
}

TEST(Dialogs, BlockingDialogFromAWorkerGivesTheChosenAnswer) {
  // two_buttons picks an info dialog with OK and Cancel labels, otherwise a warning with only OK;
  // expected is what show_blocking should return for the action.
  struct Case {
    const char* name;
    bool two_buttons;
    Action action;
    bool expected;
  };
  const Case cases[] = {
      {"OK-role button", true, Action::ok, true},
      {"Cancel-role button", true, Action::cancel, false},
      {"closed by the window manager", true, Action::window_closed, false},
      {"Enter picks the OK-role button", true, Action::enter_key, true},
      {"Escape is not OK", true, Action::escape_key, false},
      {"single OK button", false, Action::ok, true},
      {"single OK button, Enter", false, Action::enter_key, true},
      {"single OK button, window closed", false, Action::window_closed, false},
  };
  auto dialogs = platform::gtk::make_gtk_dialogs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDialog d;
    d.title = "Mise à jour d'Ombelune Desktop";
    d.text = "La version {v} est disponible.\nInstaller maintenant ?";
    d.kind = c.two_buttons ? MessageDialog::Kind::info : MessageDialog::Kind::warning;
    if (c.two_buttons) d.ok_cancel_labels = std::make_pair("Installer", "Plus_tard");

    // done is atomic because the main thread polls it while the worker is still inside
    // show_blocking; result is only read after the join.
    std::atomic<bool> done{false};
    std::optional<bool> result;
    std::thread worker([&] {
      result = dialogs->show_blocking(d);
      done = true;
    });
    // The main thread has to run the loop itself here, since the worker is blocked until the
    // dialog is answered.
    GtkWidget* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), d.title);
    EXPECT_EQ(message_text(dialog), d.text);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    if (c.two_buttons) {
      EXPECT_EQ(message_type(dialog), GTK_MESSAGE_INFO);
      EXPECT_EQ(button_label(dialog, GTK_RESPONSE_OK), "Installer");
      EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "Plus_tard");
    } else {
      EXPECT_EQ(message_type(dialog), GTK_MESSAGE_WARNING);
      EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK), nullptr);
      EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL),
                nullptr);
    }
    // Checked before answering, so a show_blocking that returned early would fail here.
    EXPECT_FALSE(done.load());  // the worker waits for the user
    answer(dialog, c.action);
    // The loop has to run again for the response to reach the worker; joining first would wait
    // forever.
    ASSERT_TRUE(run_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result, c.expected);
    // After the answer no dialog of the layer may stay visible, or the next case's wait for
    // exactly one would hang.
    EXPECT_TRUE(run_until([] { return our_dialogs().empty(); }));
  }
}

TEST(Dialogs, NonBlockingAnswerRunsOnAThreadOfItsOwn) {
  auto dialogs = platform::gtk::make_gtk_dialogs();
  const auto main_thread = std::this_thread::get_id();
  struct Answer {
    std::atomic<bool> arrived{false};
    bool ok = false;
    std::thread::id thread;
  };
  Answer first, second;
  auto record = [](Answer& a) {
    return [&a](bool ok) {
      a.ok = ok;
      a.thread = std::this_thread::get_id();
      a.arrived = true;
    };
  };
  // Asked for from the main thread and from a worker; both stay open side by side.
  dialogs->show({"Téléchargement", "Fichier enregistré :\n/tmp/facture.pdf",
                 MessageDialog::Kind::info, std::make_pair("Ouvrir le fichier", "Fermer")},
                record(first));
  // Joined at once: show returns without waiting, so the worker thread ends while its dialog stays
  // open.
  std::thread([&] {
    dialogs->show({"Téléchargement", "Le téléchargement a échoué.", MessageDialog::Kind::warning,
                   std::nullopt},
                  record(second));
  }).join();
  ASSERT_TRUE(run_until([] { return our_dialogs().size() == 2; }));

  GtkWidget* saved = nullptr;
  GtkWidget* failed = nullptr;
  for (GtkWidget* d : our_dialogs()) {
    (message_type(d) == GTK_MESSAGE_INFO ? saved : failed) = d;
  }
  ASSERT_TRUE(saved && failed);
  answer(failed, Action::ok);
  ASSERT_TRUE(run_until([&] { return second.arrived.load(); }));
  EXPECT_TRUE(second.ok);
  EXPECT_FALSE(first.arrived.load());  // answering one leaves the other alone
  EXPECT_EQ(our_dialogs().size(), 1u);

  answer(saved, Action::ok);
  ASSERT_TRUE(run_until([&] { return first.arrived.load(); }));
  EXPECT_TRUE(first.ok);
  // Both answers must have been delivered on some thread other than the one running the tests.
  EXPECT_NE(first.thread, main_thread);
  EXPECT_NE(second.thread, main_thread);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK is initialised before the test flags are parsed, and both before any test creates a
  // window.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
