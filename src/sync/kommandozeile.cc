#include "sync/kommandozeile.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/json.h"
#include "base/text.h"
#include "konfig/konfig.h"
#include "sync/buchungen.h"
#include "sync/client.h"
#include "sync/upload.h"

namespace kelvo::sync {
namespace {

bool ist_befehlswort(const std::string& s) {
  return std::find(std::begin(BEFEHLSWOERTER), std::end(BEFEHLSWOERTER), s) !=
         std::end(BEFEHLSWOERTER);
}

Json eingabe_objekt() {
  if (::isatty(STDIN_FILENO)) return Json::object();
  try {
    std::ostringstream s;
    s << std::cin.rdbuf();
    std::string text = trim(utf8_ohne_fehler(s.str()));
    if (text.empty()) return Json::object();
    Json j = Json::parse(text);
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

}  // namespace

int steuere(const Umfeld& u, const std::string& wort) {
  Json antwort;
  try {
    konfig::Konfig k = konfig::lade_conf(u.conf);
    if (wort == "status") antwort = cmd_status(u, k);
    else if (wort == "login") antwort = cmd_login(u, k, eingabe_objekt());
    else if (wort == "setpfad") antwort = cmd_setpfad(u, eingabe_objekt());
    else if (wort == "abmelden") antwort = cmd_abmelden(u);
    else if (wort == "upload") antwort = cmd_upload(u, k);
    else if (wort == "buchungen") antwort = cmd_buchungen(u, k);
    else antwort = Json{{"ok", false}, {"fehler", "unbekannter Befehl: " + wort}};
  } catch (const std::exception& e) {
    antwort = Json{{"ok", false}, {"fehler", e.what()}};
  }
  std::cout << json_text(antwort) << std::endl;
  return 0;
}

int haupt(const std::vector<std::string>& args) {
  const Umfeld u = Umfeld::aus(konfig::lies_einstellungen(konfig::prozess_umgebung(), {.bibliotheken = false}));
  if (!args.empty() && ist_befehlswort(args.front())) return steuere(u, args.front());
  auto hat = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  try {
    konfig::Konfig k = konfig::lade_conf(u.conf);
    if (hat("--anmelden")) return anmelden(u, k) ? 0 : 1;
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
