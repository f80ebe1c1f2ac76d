#include "verdano/einstellungen.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "base/bundle.h"
#include "base/text.h"
#include "base/zahl.h"

namespace kelvo::verdano {
namespace {

std::int64_t zahl(const std::string& name, const std::string& text, std::int64_t min,
                  std::int64_t max) {
  auto v = ganze_zahl(text);
  if (!v || *v < min || *v > max)
    throw std::invalid_argument(name + ": ganze Zahl von " + std::to_string(min) + " bis " +
                                std::to_string(max) + " erwartet, nicht \"" + text + "\"");
  return *v;
}

template <class T>
Einstellung ganz(const char* name, const char* bedeutung, T Einstellungen::*feld, std::int64_t min,
                 std::int64_t max) {
  return {name, bedeutung,
          [=](Einstellungen& e, const std::string& t) {
            e.*feld = static_cast<T>(zahl(name, t, min, max));
          },
          [=](const Einstellungen& e) { return std::to_string(e.*feld); }};
}

Einstellung text(const char* name, const char* bedeutung, std::string Einstellungen::*feld) {
  return {name, bedeutung, [=](Einstellungen& e, const std::string& t) { e.*feld = t; },
          [=](const Einstellungen& e) { return e.*feld; }};
}

std::string variable(const std::string& name) {
  std::string v = "VERDANO_";
  for (char c : name)
    v.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return v;
}

std::vector<std::pair<std::string, std::string>> lies_datei(const std::string& pfad) {
  std::ifstream in(pfad);
  if (!in) throw std::invalid_argument("Konfiguration nicht lesbar: " + pfad);
  std::vector<std::pair<std::string, std::string>> out;
  std::string zeile;
  int nr = 0;
  while (std::getline(in, zeile)) {
    ++nr;
    const std::string z = trim(zeile);
    if (z.empty() || z[0] == '#') continue;
    auto gleich = z.find('=');
    if (gleich == std::string::npos)
      throw std::invalid_argument(pfad + ":" + std::to_string(nr) + ": NAME=Wert erwartet");
    std::string wert = trim(z.substr(gleich + 1));
    if (wert.size() >= 2 && (wert.front() == '"' || wert.front() == '\'') &&
        wert.back() == wert.front())
      wert = wert.substr(1, wert.size() - 2);
    out.emplace_back(trim(z.substr(0, gleich)), wert);
  }
  return out;
}

}  // namespace

const std::vector<Einstellung>& alle_einstellungen() {
  static const std::vector<Einstellung> liste = {
      text("datenbank", "SQLite-Datei oder PostgreSQL-URI (postgresql://…)",
           &Einstellungen::datenbank),
      text("adresse", "Adresse, an die der Server bindet", &Einstellungen::adresse),
      ganz("port", "Port (0: ein freier)", &Einstellungen::port, 0, 65535),
      ganz("threads", "Anfragen gleichzeitig", &Einstellungen::threads, 1, 256),
      ganz("warteschlange", "angenommene Verbindungen, die auf einen Thread warten",
           &Einstellungen::warteschlange, 1, 100000),
      ganz("max-body", "groesster Anfrage-Koerper in Bytes", &Einstellungen::max_body, 1024,
           std::int64_t{1} << 32),
      ganz("max-sessions", "Sessions je Upload", &Einstellungen::max_sessions, 1, 10000000),
      ganz("max-titel", "Titel je Session", &Einstellungen::max_titel, 1, 1000000),
      ganz("max-text", "Bytes je Textfeld", &Einstellungen::max_text, 16, 1000000),
      ganz("lese-timeout", "Sekunden fuer das Lesen einer Anfrage", &Einstellungen::lese_timeout_s,
           1, 3600),
      ganz("pool", "PostgreSQL-Verbindungen je Prozess", &Einstellungen::pool, 1, 1000),
      ganz("warte-ms", "Wartezeit auf die Datenbank in Millisekunden", &Einstellungen::warte_ms, 1,
           600000),
      ganz("mindest-djs", "gemeinsame Uebergaenge: von so vielen DJs gemacht",
           &Einstellungen::mindest_djs, 1, 1000000),
      ganz("hoechstens", "gemeinsame Uebergaenge: die so vielen haeufigsten",
           &Einstellungen::hoechstens, 0, 10000000),
      text("code-schluessel", "oeffentlicher Ed25519-Schluessel der Logik-Bundles (hex)",
           &Einstellungen::code_schluessel),
      text("tls-zertifikat", "TLS-Zertifikat (PEM); mit tls-schluessel spricht der Server HTTPS",
           &Einstellungen::tls_zertifikat),
      text("tls-schluessel", "privater TLS-Schluessel (PEM)", &Einstellungen::tls_schluessel),
      {"passwort-ops", "Argon2id: Durchgaenge je Passwort-Hash",
       [](Einstellungen& e, const std::string& t) {
         e.passwort.ops = static_cast<unsigned long long>(zahl("passwort-ops", t, 1, 100));
       },
       [](const Einstellungen& e) { return std::to_string(e.passwort.ops); }},
      {"passwort-mem", "Argon2id: Speicher je Passwort-Hash in KiB",
       [](Einstellungen& e, const std::string& t) {
         e.passwort.mem = static_cast<std::size_t>(zahl("passwort-mem", t, 8, 4 << 20)) << 10;
       },
       [](const Einstellungen& e) { return std::to_string(e.passwort.mem >> 10); }},
      ganz("versuche", "fehlgeschlagene Anmeldungen je Minute, je Konto und je Adresse",
           &Einstellungen::versuche, 1, 100000),
      {"proxys", "Reverse-Proxys (Adressen, mit Komma), deren X-Forwarded-For zaehlt",
       [](Einstellungen& e, const std::string& t) {
         e.proxys.clear();
         std::size_t a = 0;
         while (a <= t.size()) {
           const std::size_t komma = std::min(t.find(',', a), t.size());
           if (auto x = trim(std::string_view(t).substr(a, komma - a)); !x.empty())
             e.proxys.push_back(x);
           a = komma + 1;
         }
       },
       [](const Einstellungen& e) {
         std::string s;
         for (const auto& p : e.proxys) s += (s.empty() ? "" : ",") + p;
         return s;
       }},
      {"zugriffslog", "eine Zeile je Anfrage auf stderr (1 oder 0)",
       [](Einstellungen& e, const std::string& t) {
         e.zugriffslog = zahl("zugriffslog", t, 0, 1) == 1;
       },
       [](const Einstellungen& e) { return std::string(e.zugriffslog ? "1" : "0"); }},
      text("oeffentliche-url",
           "Adresse, mit der Kunden-Links beginnen (https://…; leer: die Adresse im Browser des "
           "DJs)",
           &Einstellungen::oeffentliche_url),
      text("zeitzone", "Zeitzone der Buchungsdaten, z. B. Europe/Berlin (leer: die des Systems)",
           &Einstellungen::zeitzone),
      ganz("sitzung-stunden", "Stunden, die eine Anmeldung im Browser gilt",
           &Einstellungen::sitzung_stunden, 1, 24 * 90),
  };
  return liste;
}

Einstellungen lies_einstellungen(
    std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& umgebung) {
  Einstellungen e;
  e.code_schluessel = bundle::EINGEBAUTER_SCHLUESSEL;
  const auto& liste = alle_einstellungen();
  auto setze = [&](const std::string& name, const std::string& wert, const std::string& quelle) {
    for (const auto& s : liste)
      if (name == s.name) return s.setze(e, wert);
    throw std::invalid_argument(quelle + ": unbekannte Einstellung " + name);
  };

  // Options first apart, so that --conf is known before the file is read.
  std::optional<std::string> conf = umgebung("VERDANO_CONF");
  std::vector<std::pair<std::string, std::string>> optionen;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0 || a == "--passwort-stdin") {
      rest.push_back(a);
      continue;
    }
    std::string name = a.substr(2), wert;
    if (auto gleich = name.find('='); gleich != std::string::npos) {
      wert = name.substr(gleich + 1);
      name.resize(gleich);
    } else {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " braucht einen Wert");
      wert = args[++i];
    }
    if (name == "conf")
      conf = wert;
    else
      optionen.emplace_back(name, wert);
  }

  if (conf && !conf->empty()) {
    for (const auto& [name, wert] : lies_datei(*conf)) {
      bool bekannt = false;
      for (const auto& s : liste)
        if (name == variable(s.name)) {
          s.setze(e, wert);
          bekannt = true;
        }
      if (!bekannt && name != "VERDANO_CONF")
        throw std::invalid_argument(*conf + ": unbekannte Einstellung " + name);
    }
  }
  for (const auto& s : liste)
    if (auto w = umgebung(variable(s.name)); w && !w->empty()) s.setze(e, *w);
  for (const auto& [name, wert] : optionen) setze(name, wert, "--" + name);
  if (e.tls_zertifikat.empty() != e.tls_schluessel.empty())
    throw std::invalid_argument("tls-zertifikat und tls-schluessel gehoeren zusammen");
  args = rest;
  return e;
}

std::string ohne_passwort(const std::string& datenbank) {
  std::string s = datenbank;
  // postgresql://user:password@host/… — the password sits between the
  // first ":" after the scheme and the "@".
  const auto schema = s.find("://");
  if (schema == std::string::npos) return s;
  const auto at = s.find('@', schema + 3);
  const auto doppel = s.find(':', schema + 3);
  if (at != std::string::npos && doppel != std::string::npos && doppel < at)
    s = s.substr(0, doppel + 1) + "***" + s.substr(at);
  // …?password=… as a query parameter.
  for (auto p = s.find("password="); p != std::string::npos; p = s.find("password=", p + 1)) {
    const auto ende = std::min(s.find('&', p), s.size());
    s = s.substr(0, p + 9) + "***" + s.substr(ende);
  }
  return s;
}

}  // namespace kelvo::verdano
