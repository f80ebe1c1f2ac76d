/*
 * The command line of the back office: administers DJ accounts, publishes signed bundles, imports
 * bookings and starts the server. A call first reads the settings out of the arguments, then
 * checks the command and its argument count, and only then opens and migrates the database. Each
 * command is one branch that works on that store and returns the exit code. Problems are thrown
 * from wherever they are found and turned into a message and a code in one place, haupt: 2 for a
 * wrong call, 1 for a failed one.
 */
#include "verdano/befehle.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

#include "base/bundle.h"
#include "base/signatur.h"
#include "base/zeit.h"
#include "verdano/buchungen.h"
#include "verdano/einstellungen.h"
#include "verdano/server.h"
#include "verdano/sicherheit.h"
#include "verdano/speicher.h"

namespace fs = std::filesystem;

namespace kelvo::verdano {
namespace {

// Marks a mistake in the call or its input, which ends with exit code 2; other failures end with
// 1.
struct Falsch : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The store keeps seconds while utc_text takes microseconds.
std::string datum(Sekunden s) { return utc_text(s * 1000000); }

// Returns the exception and leaves the throw to the caller, so the compiler sees that the branch
// ends there.
std::runtime_error unbekannt(const std::string& name) {
  return std::runtime_error("Den DJ " + name + " gibt es nicht.");
}

// The password from standard input (one line, the line break dropped), or a
// generated one that is printed once.
std::string passwort_von(const Aufruf& a, bool von_stdin, const std::string& name) {
  if (von_stdin) {
    std::string pw;
    std::getline(*a.ein, pw);
    // getline drops only the line feed; the carriage return of a CRLF line would otherwise become
    // part of the password.
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    if (pw.size() < 8) throw Falsch("Das Passwort braucht mindestens 8 Zeichen.");
    return pw;
  }
  // Only the hash is stored later, so the password cannot be shown again.
  std::string pw = neues_passwort();
  *a.aus << "Passwort fuer " << name << " (wird nur jetzt gezeigt): " << pw << "\n";
  return pw;
}

std::string lies_datei(const std::string& pfad) {
  // Binary mode keeps the bytes exact; a bundle's version is the digest of these bytes.
  std::ifstream in(pfad, std::ios::binary);
  if (!in) throw std::runtime_error("nicht lesbar: " + pfad);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the archive is a bundle signed with the key: unpacked into a
// temporary folder and its MANIFEST checked as the app checks it.
bool bundle_signiert(const std::string& archiv, const std::string& schluessel) {
  std::string vorlage = (fs::temp_directory_path() / "verdano-bundle-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so from here on vorlage holds the real folder's
  // path.
  if (!mkdtemp(vorlage.data())) throw std::runtime_error("kein temporaerer Ordner");
  bool gut = false;
  try {
    bundle::entpacke(archiv, vorlage);
    gut = bundle::manifest_gueltig(vorlage, schluessel);
  } catch (const std::exception&) {
    // An archive that cannot be unpacked counts as unsigned and does not end the command with an
    // error of its own.
    gut = false;
  }
  std::error_code ec;
  // Runs on both outcomes; the error code form keeps a failed cleanup from hiding the result.
  fs::remove_all(vorlage, ec);
  return gut;
}

// Bookings of an import file: a JSON list of objects with datum, occasion,
// kunde, ort, kontakt, ankunft (texts), gaeste (a number) and plan (an
// object), each checked as the pages check a booking. All or none.
std::vector<Buchung> buchungen_aus_json(const std::string& text, const std::string& datei) {
  // Parsing without exceptions gives a discarded value for broken JSON, which is no array either,
  // so both mistakes get the same message.
  const Json liste = Json::parse(text, nullptr, false);
  if (!liste.is_array()) throw Falsch(datei + ": keine JSON-Liste von Buchungen");
  std::vector<Buchung> out;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    // Counted from 1 for the reader: the first object is "Buchung 1".
    const std::string wo = datei + ": Buchung " + std::to_string(i + 1) + ": ";
    const Json& o = liste[i];
    if (!o.is_object()) throw Falsch(wo + "kein Objekt");
    Buchung b;
    // Each pair links a JSON key to the member it fills, so the six texts share one check. A new
    // text field needs only another pair.
    for (auto [name, ziel] : {std::pair{"datum", &b.datum}, std::pair{"occasion", &b.occasion},
                              std::pair{"kunde", &b.kunde}, std::pair{"ort", &b.ort},
                              std::pair{"kontakt", &b.kontakt}, std::pair{"ankunft", &b.ankunft}}) {
      auto it = o.find(name);
      // A missing key and an explicit null both leave the member's default.
      if (it == o.end() || it->is_null()) continue;
      if (!it->is_string()) throw Falsch(wo + name + " ist kein Text");
      *ziel = it->get<std::string>();
    }
    if (auto g = o.find("gaeste"); g != o.end() && !g->is_null()) {
      // 80 is accepted; 80.0 is a floating-point number in JSON terms and is refused, as is the
      // text "80".
      if (!g->is_number_integer()) throw Falsch(wo + "gaeste ist keine ganze Zahl");
      b.gaeste = g->get<std::int64_t>();
    }
    if (auto p = o.find("plan"); p != o.end() && !p->is_null()) b.plan = *p;
    // Returns a message when something is wrong and nothing when the booking is fine. Throwing
    // here drops the whole list before any booking has been stored.
    if (auto g = pruefe_buchung(b)) throw Falsch(wo + *g);
    out.push_back(std::move(b));
  }
  return out;
}

void hilfe(std::ostream& o) {
  o << "Aufruf: verdano BEFEHL [Argumente] [--einstellung wert]...\n\n"
       "Befehle:\n"
       "  serve                                   der Server des Back-Office\n"
       "  dj-anlegen NAME [ANZEIGENAME] [--passwort-stdin]\n"
       "  passwort NAME [--passwort-stdin]\n"
       "  sperren NAME | entsperren NAME\n"
       "  liste\n"
       "  tokens-widerrufen NAME\n"
       "  bundle-veroeffentlichen DATEI\n"
       "  buchungen-importieren NAME DATEI       Buchungen aus einer JSON-Liste anlegen\n"
       "  pruefen\n"
       "  migrieren\n"
       "  einstellungen\n\n"
       "Einstellungen (--name wert, Umgebung VERDANO_NAME, Datei --conf / VERDANO_CONF):\n";
  // Taken from the settings table itself, so a new setting appears in the help without a change
  // here.
  for (const auto& s : alle_einstellungen())
    o << "  --" << std::left << std::setw(16) << s.name << s.bedeutung << "\n";
}

int fuehre_aus(const Aufruf& a) {
  // A copy, because the call is constant and reading the settings takes their options out of the
  // list.
  std::vector<std::string> args = a.args;
  const Einstellungen e = lies_einstellungen(args, a.umgebung);
  bool passwort_stdin = false;
  std::vector<std::string> w;
  for (const auto& x : args) {
    // The flag may stand anywhere and is taken out here, so it does not count as an argument
    // below.
    if (x == "--passwort-stdin")
      passwort_stdin = true;
    else
      w.push_back(x);
  }
  if (w.empty() || w[0] == "hilfe" || w[0] == "--hilfe") {
    // A call without a command is a mistake: help goes to the error stream with code 2. Help that
    // was asked for goes to the output with code 0.
    hilfe(w.empty() ? *a.err : *a.aus);
    return w.empty() ? 2 : 0;
  }
  const std::string befehl = w[0];
  // Command and number of arguments are checked before the database is
  // opened, so a wrong call touches (or creates) nothing.
  static const std::map<std::string, std::pair<std::size_t, std::size_t>> ARGUMENTE = {
      {"einstellungen", {0, 0}},     {"serve", {0, 0}},
      {"migrieren", {0, 0}},         {"dj-anlegen", {1, 2}},
      {"passwort", {1, 1}},          {"sperren", {1, 1}},
      {"entsperren", {1, 1}},        {"liste", {0, 0}},
      {"tokens-widerrufen", {1, 1}}, {"bundle-veroeffentlichen", {1, 1}},
      {"pruefen", {0, 0}},           {"buchungen-importieren", {2, 2}}};
  // The pair holds the least and the greatest number of arguments after the command: dj-anlegen
  // with {1, 2} takes a name and perhaps a display name. The subtraction below cannot wrap, since
  // w holds at least the command.
  const auto zahl = ARGUMENTE.find(befehl);
  if (zahl == ARGUMENTE.end()) throw Falsch("unbekannter Befehl " + befehl);
  if (w.size() - 1 < zahl->second.first || w.size() - 1 > zahl->second.second)
    throw Falsch(befehl + ": falsche Zahl an Argumenten");

  // Answered before the database is opened, so the settings can be looked at even when it cannot
  // be reached. The database setting may carry a password, which is taken out before printing.
  if (befehl == "einstellungen") {
    for (const auto& s : alle_einstellungen()) {
      std::string wert = s.zeige(e);
      if (std::string(s.name) == "datenbank") wert = ohne_passwort(wert);
      *a.aus << s.name << " = " << wert << "\n";
    }
    return 0;
  }

  // The bookings' evenings are local times of this zone; set once, before
  // any thread starts.
  if (!e.zeitzone.empty()) {
    // The name becomes part of a path, so it must not leave the zone folder: "Europe/Berlin"
    // passes, "../x" and "/x" do not. An unknown zone is refused here because tzset reports no
    // error and the times would silently be wrong.
    if (e.zeitzone.find("..") != std::string::npos || e.zeitzone.front() == '/' ||
        !std::filesystem::is_regular_file("/usr/share/zoneinfo/" + e.zeitzone))
      throw Falsch("zeitzone: unbekannte Zeitzone " + e.zeitzone);
    ::setenv("TZ", e.zeitzone.c_str(), 1);
    ::tzset();
  }

  auto sp = oeffne_speicher(e.datenbank, SpeicherOptionen{e.pool, e.warte_ms});
  // Runs for every command from here on, so each finds the current schema; the command migrieren
  // has only to report it.
  sp->migriere();

  if (befehl == "serve") {
    // The memory cost is held in bytes, and shifting by 20 gives MiB: 67108864 becomes 64.
    std::cerr << "verdano: Datenbank " << ohne_passwort(e.datenbank) << ", Argon2id "
              << e.passwort.ops << " Durchgaenge, " << (e.passwort.mem >> 20) << " MiB"
              << std::endl;
    return serve(e, *sp);
  }
  if (befehl == "migrieren") {
    *a.aus << "Schema aktuell (" << sp->art() << ").\n";
    return 0;
  }
  if (befehl == "dj-anlegen") {
    const std::string& name = w[1];
    if (name.empty() || name.size() > e.max_text) throw Falsch("Der Name ist leer oder zu lang.");
    const std::string anzeige = w.size() > 2 ? w[2] : name;
    // An existing name fails before a password is generated and shown.
    if (sp->anmeldedaten(name)) throw KontoGibtEs("Den DJ " + name + " gibt es schon.");
    const std::string pw = passwort_von(a, passwort_stdin, name);
    const auto id = sp->dj_anlegen(name, anzeige, passwort_hash(pw, e.passwort), jetzt_utc());
    *a.aus << "DJ " << name << " angelegt (dj_id " << id << ").\n";
    return 0;
  }
  if (befehl == "passwort") {
    // The DJ must exist before a password is generated and shown.
    if (!sp->anmeldedaten(w[1])) throw unbekannt(w[1]);
    const std::string pw = passwort_von(a, passwort_stdin, w[1]);
    // Checked again because the account can disappear between the lookup above and this write.
    if (!sp->passwort_setzen(w[1], passwort_hash(pw, e.passwort))) throw unbekannt(w[1]);
    *a.aus << "Passwort von " << w[1] << " geaendert.\n";
    return 0;
  }
  if (befehl == "sperren" || befehl == "entsperren") {
    if (!sp->sperren(w[1], befehl == "sperren")) throw unbekannt(w[1]);
    *a.aus << "DJ " << w[1] << (befehl == "sperren" ? " gesperrt.\n" : " entsperrt.\n");
    return 0;
  }
  if (befehl == "tokens-widerrufen") {
    // None means that the DJ does not exist; 0 means a known DJ without tokens and is a success.
    auto n = sp->tokens_widerrufen(w[1]);
    if (!n) throw unbekannt(w[1]);
    *a.aus << *n << " Token von " << w[1] << " widerrufen.\n";
    return 0;
  }
  if (befehl == "liste") {
    *a.aus << "dj_id\tname\tanzeige\tgesperrt\ttokens\tzuletzt\tsessions\ttitel\tangelegt\n";
    for (const auto& k : sp->konten())
      *a.aus << k.id << "\t" << k.name << "\t" << k.anzeige << "\t" << (k.gesperrt ? "ja" : "nein")
             << "\t" << k.tokens << "\t" << (k.zuletzt ? datum(*k.zuletzt) : "-") << "\t"
             << k.sessions << "\t" << k.titel << "\t" << datum(k.angelegt) << "\n";
    return 0;
  }
  if (befehl == "bundle-veroeffentlichen") {
    const std::string archiv = lies_datei(w[1]);
    // Checked before storing, so a bundle signed with another key is never offered to the
    // programs.
    if (!bundle_signiert(archiv, e.code_schluessel)) {
      *a.err << "verdano: " << w[1]
             << " ist kein mit dem eingestellten Schluessel signiertes Bundle; nicht "
                "veroeffentlicht.\n";
      return 1;
    }
    // The same digest that code_holen computes over the download, so the archive must be stored
    // byte for byte.
    const std::string version = bundle::md5_hex(archiv);
    sp->bundle_ablegen(version, archiv, jetzt_utc());
    *a.aus << "Bundle " << version << " veroeffentlicht.\n";
    return 0;
  }
  if (befehl == "buchungen-importieren") {
    const auto d = sp->anmeldedaten(w[1]);
    if (!d) throw unbekannt(w[1]);
    // The whole file is read and checked before the first booking is created.
    const auto neu = buchungen_aus_json(lies_datei(w[2]), w[2]);
    Buchungen b(*sp);
    for (const auto& x : neu) b.anlegen(d->id, x, jetzt_utc());
    *a.aus << neu.size() << " Buchungen fuer " << w[1] << " angelegt.\n";
    return 0;
  }
  if (befehl == "pruefen") {
    auto befunde = sp->pruefen();
    for (const auto& b : befunde) *a.aus << b << "\n";
    if (befunde.empty()) *a.aus << "Alles stimmig.\n";
    // Findings give exit code 1, so a script can react without reading the text.
    return befunde.empty() ? 0 : 1;
  }
  // Reached only when a command stands in ARGUMENTE but has no branch above; a new command needs
  // both.
  throw Falsch("unbekannter Befehl " + befehl);
}

}  // namespace

// No standard exception leaves this function. The order of the handlers matters: std::exception
// has to come last, or it would catch the wrong calls too and give them code 1.
int haupt(const Aufruf& a) {
  try {
    return fuehre_aus(a);
  } catch (const Falsch& e) {
    *a.err << "verdano: " << e.what() << "\n";
    return 2;
  } catch (const std::invalid_argument& e) {
    *a.err << "verdano: " << e.what() << "\n";
    return 2;
  } catch (const KontoGibtEs& e) {
    *a.err << "verdano: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    *a.err << "verdano: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kelvo::verdano
