/*
 * Turns the program's arguments into an exit code along two paths. haupt hands a command word in
 * first place to steuere, which loads the configuration, calls the matching function and prints
 * its answer as JSON. Other calls take the console path, which logs in when asked to or when it
 * has no token, and uploads unless only the login was wanted. An answer with ok false still ends
 * steuere with 0; broken standard input ends it with 1.
 */
#include "sync/kommandozeile.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "base/json.h"
#include "base/text.h"
#include "konfig/konfig.h"
#include "quellen/programme.h"
#include "sync/buchungen.h"
#include "sync/client.h"
#include "sync/upload.h"

namespace kelvo::sync {
namespace {

bool ist_befehlswort(const std::string& s) {
  return std::find(std::begin(BEFEHLSWOERTER), std::end(BEFEHLSWOERTER), s) !=
         std::end(BEFEHLSWOERTER);
}

// Standard input that is neither empty nor a JSON object.
struct EingabeFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The JSON object on standard input; an empty object for a terminal or empty
// input. Raises EingabeFehler for anything else.
Json eingabe_objekt() {
  // Without this check a call typed by hand would wait until the user ends the input.
  if (::isatty(STDIN_FILENO)) return Json::object();
  std::ostringstream s;
  s << std::cin.rdbuf();
  // Trimming comes before the empty check, so input of blanks and newlines alone counts as empty.
  std::string text = trim(utf8_ohne_fehler(s.str()));
  if (text.empty()) return Json::object();
  Json j;
  try {
    j = Json::parse(text);
  } catch (const std::exception& e) {
    throw EingabeFehler(std::string("Eingabe ist kein gueltiges JSON: ") + e.what());
  }
  if (!j.is_object()) throw EingabeFehler("Eingabe ist kein JSON-Objekt");
  return j;
}

}  // namespace

int steuere(const Umfeld& u, const std::string& wort) {
  Json antwort;
  try {
    // Loaded before the word is looked at, so an unreadable configuration gives ok false whatever
    // the word, setpfad included.
    konfig::Konfig k = konfig::lade_conf(u.conf);
    // Only login and setpfad read standard input; the other words do not wait for a pipe the
    // caller leaves open.
    if (wort == "status")
      antwort = cmd_status(u, k);
    else if (wort == "login")
      antwort = cmd_login(u, k, eingabe_objekt());
    else if (wort == "setpfad")
      antwort = cmd_setpfad(u, eingabe_objekt());
    else if (wort == "abmelden")
      antwort = cmd_abmelden(u);
    else if (wort == "upload")
      antwort = cmd_upload(u, k);
    else if (wort == "buchungen")
      antwort = cmd_buchungen(u, k);
    else
      antwort = Json{{"ok", false}, {"fehler", "unbekannter Befehl: " + wort}};
  } catch (const EingabeFehler& e) {
    // A caller that sent something broken learns it from the exit code too.
    std::cout << json_text(Json{{"ok", false}, {"fehler", e.what()}}) << std::endl;
    std::cerr << "rirovizova_sync " << wort << ": " << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    antwort = Json{{"ok", false}, {"fehler", e.what()}};
  }
  std::cout << json_text(antwort) << std::endl;
  return 0;
}

int haupt(const std::vector<std::string>& args) {
  const Umfeld u =
      Umfeld::aus(quellen::einstellungen(konfig::prozess_umgebung(), {.bibliotheken = false}));
  if (!args.empty() && ist_befehlswort(args.front())) return steuere(u, args.front());
  auto hat = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  try {
    konfig::Konfig k = konfig::lade_conf(u.conf);
    if (hat("--anmelden")) return anmelden(u, k) ? 0 : 1;
    // A missing and an empty token both lead to the login.
    std::string token = k.gesetzt("verdano", "token").value_or("");
    if (token.empty()) {
      auto t = anmelden(u, k);
      if (!t) return 1;
      token = *t;
    }
    return konsolen_upload(u, k, token, hat("--zeigen"));
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace kelvo::sync
