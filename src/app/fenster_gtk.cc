// The Linux window: GTK 3 with WebKitGTK 4.1, built as a module of its own
// (libkelvo_fenster_gtk.so) that the app loads at run time.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/fenster.h"

namespace {

// Defines window.kelvo in every page before its scripts run. Calls from the
// page travel as messages "<operation>:<id>"; the answer comes back through
// window.kelvo._antwort(id, value).
constexpr const char* BRIDGE_SCRIPT = R"JS(
(function () {
  const offen = new Map();
  let naechste = 0;
  window.kelvo = {
    imFenster: true,
    waehleOrdner() {
      return new Promise((aufloesen) => {
        const id = String(++naechste);
        offen.set(id, aufloesen);
        window.webkit.messageHandlers.kelvo.postMessage("waehle_ordner:" + id);
      });
    },
    _antwort(id, wert) {
      const f = offen.get(id);
      if (f) { offen.delete(id); f(wert); }
    },
  };
})();
)JS";

// A JavaScript string literal of a UTF-8 text (quotes, backslashes and
// control characters escaped; U+2028/U+2029 too, which end lines in JS).
std::string js_text(const std::string& s) {
  // Works byte by byte: other UTF-8 bytes pass through unchanged, since only ASCII characters and
  // one three-byte pattern need escaping.
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      g_snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      // U+2028 is E2 80 A8 in UTF-8 and U+2029 is E2 80 A9. The skip of two plus the loop's own
      // step passes all three bytes.
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The native folder chooser of the window; the path, or empty on cancel.
std::string waehle_ordner(GtkWindow* eltern) {
  GtkWidget* dlg = gtk_file_chooser_dialog_new(
      "Ordner waehlen", eltern, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Abbrechen",
      GTK_RESPONSE_CANCEL, "_Waehlen", GTK_RESPONSE_ACCEPT, nullptr);
  std::string pfad;
  // Blocks in a nested main loop until the DJ answers, so the window keeps drawing while the
  // page's promise stays pending.
  if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
    // GTK hands over a newly allocated string, which is copied and then released with g_free.
    if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))) {
      pfad = f;
      g_free(f);
    }
  }
  gtk_widget_destroy(dlg);
  return pfad;
}

// Lives on the stack of kelvo_fenster_zeigen and is passed to the message handler by address. That
// holds because the function stays in gtk_main while messages arrive.
struct Fenster {
  GtkWidget* fenster = nullptr;
  WebKitWebView* ansicht = nullptr;
};

// Answers one message from the page. Anything that is not a string or lacks the known prefix is
// dropped without an answer.
void nachricht(WebKitUserContentManager*, WebKitJavascriptResult* ergebnis, gpointer daten) {
  auto* f = static_cast<Fenster*>(daten);
  JSCValue* wert = webkit_javascript_result_get_js_value(ergebnis);
  if (!jsc_value_is_string(wert)) return;
  char* roh = jsc_value_to_string(wert);
  std::string text = roh ? roh : "";
  g_free(roh);
  const std::string praefix = "waehle_ordner:";
  if (text.rfind(praefix, 0) != 0) return;
  // The id is handed back as text, because the page's map uses string keys: "waehle_ordner:3"
  // gives "3".
  std::string id = text.substr(praefix.size());
  std::string pfad = waehle_ordner(GTK_WINDOW(f->fenster));
  // A cancelled dialog sends a bare null, a chosen folder a quoted literal, as in _antwort("3",
  // "/music"). The leading check skips the call on a page without the bridge.
  std::string js = "window.kelvo && window.kelvo._antwort(" + js_text(id) + ", " +
                   (pfad.empty() ? std::string("null") : js_text(pfad)) + ");";
  webkit_web_view_evaluate_javascript(f->ansicht, js.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

extern "C" int kelvo_fenster_zeigen(const char* titel, const char* url, int breite, int hoehe,
                                    int min_breite, int min_hoehe) {
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // process, so the caller can report it.
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  Fenster f;
  f.fenster = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(f.fenster), titel);
  gtk_window_set_default_size(GTK_WINDOW(f.fenster), breite, hoehe);
  GdkGeometry geo{};
  geo.min_width = min_breite;
  geo.min_height = min_hoehe;
  gtk_window_set_geometry_hints(GTK_WINDOW(f.fenster), nullptr, &geo, GDK_HINT_MIN_SIZE);

  WebKitUserContentManager* inhalte = webkit_user_content_manager_new();
  // Added before the first load so that the first page has the bridge too. Only the top frame gets
  // it, not embedded frames.
  webkit_user_content_manager_add_script(
      inhalte,
      webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // signal detail and the registered name must both be "kelvo", as in the script.
  g_signal_connect(inhalte, "script-message-received::kelvo", G_CALLBACK(nachricht), &f);
  webkit_user_content_manager_register_script_message_handler(inhalte, "kelvo");
  f.ansicht = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(inhalte));

  gtk_container_add(GTK_CONTAINER(f.fenster), GTK_WIDGET(f.ansicht));
  // Closing the window destroys it, which ends gtk_main below and lets this function return 0.
  g_signal_connect(f.fenster, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(f.ansicht, url);
  gtk_widget_show_all(f.fenster);
  gtk_main();
  return 0;
}
