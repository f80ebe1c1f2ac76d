/*
 * Fetches the bookings over HTTP, checks the complete answer into plain structs and only then
 * opens the database to replace the three tables. cmd_buchungen drives the steps: hole gets the
 * body, lies_antwort turns it into Buchungen, schreibe stores it, and the occasion profile is
 * rebuilt from the stored rows. Problems before the write travel as Abbruch, whose text becomes
 * the answer's fehler. auto_buchungen wraps the same run for the start of the app and prints what
 * went wrong.
 */
#include "sync/buchungen.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/text.h"
#include "base/zeit.h"
#include "gigs/anlass.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::sync {
namespace {

// A fetch that ends before anything is written; the text is the answer's
// `fehler`.
struct Abbruch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Adds the opening words and the final full stop, so callers pass a bare fragment: "play fehlt"
// becomes "Antwort unlesbar: play fehlt."
[[noreturn]] void unlesbar(const std::string& was) {
  throw Abbruch("Antwort unlesbar: " + was + ".");
}

Json fehler(const std::string& text) { return Json{{"ok", false}, {"fehler", text}}; }

struct EventKontext {
  std::int64_t event_id = 0;
  // An empty optional stands for JSON null and is stored as SQL NULL; an empty text stays an empty
  // text.
  std::optional<std::string> datum, occasion, kunde, ort, kontakt;
  std::optional<std::int64_t> gaeste;
  std::optional<std::string> ankunft, plan_json;
};

struct EventLink {
  std::string session_uuid;
  std::int64_t event_nr = 0;
  std::optional<std::string> occasion, kunde;
  std::int64_t track_count = 0;
};

struct Play {
  std::string session_uuid;
  std::int64_t position = 0;
  std::optional<std::string> artist, title, played_at;
};

struct Buchungen {
  std::vector<EventKontext> kontext;
  std::vector<EventLink> links;
  std::vector<Play> plays;
};

// One row of a list of the answer. Every field the route names must be there;
// where a failure is reported, the list, the row (counted from 1) and the
// field are named.
class Zeile {
 public:
  // Keeps a reference to the row, so the parsed answer must outlive this object. Index 1 of
  // event_kontext gives the prefix "event_kontext, Zeile 2: ". Both members are set before the
  // body runs, so falsch can already be used here.
  Zeile(const Json& j, const char* liste, std::size_t index)
      : j_(j), wo_(std::string(liste) + ", Zeile " + std::to_string(index + 1) + ": ") {
    if (!j.is_object()) falsch("kein Objekt");
  }

  [[noreturn]] void falsch(const std::string& was) const { unlesbar(wo_ + was); }

  std::optional<std::int64_t> zahl_oder_null(const char* name, std::int64_t mindestens) const {
    const Json& f = wert(name);
    if (f.is_null()) return std::nullopt;
    // Floats and numbers in quotes are refused. An unsigned value above 9223372036854775807 also
    // counts as an integer in the JSON library, but would turn negative in the conversion to
    // int64, so it is stopped first.
    if (!f.is_number_integer() ||
        (f.is_number_unsigned() &&
         f.get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
      falsch(std::string(name) + " ist keine ganze Zahl");
    const auto v = f.get<std::int64_t>();
    if (v < mindestens)
      falsch(std::string(name) + " ist kleiner als " + std::to_string(mindestens));
    return v;
  }
  // For fields that must not be null; null gets the same message as a wrong type. Without a second
  // argument the full int64 range is allowed.
  std::int64_t zahl(const char* name,
                    std::int64_t mindestens = std::numeric_limits<std::int64_t>::min()) const {
    auto v = zahl_oder_null(name, mindestens);
    if (!v) falsch(std::string(name) + " ist keine ganze Zahl");
    return *v;
  }
  std::optional<std::string> text_oder_null(const char* name) const {
    const Json& f = wert(name);
    if (f.is_null()) return std::nullopt;
    if (!f.is_string()) falsch(std::string(name) + " ist kein Text");
    return f.get<std::string>();
  }
  // A session identifier: the key that ties the lists together, never empty.
  std::string schluessel(const char* name) const {
    auto t = text_oder_null(name);
    if (!t || t->empty()) falsch(std::string(name) + " fehlt oder ist leer");
    return *t;
  }

 private:
  // falsch does not return, so the pointer is followed only when the field exists. A missing field
  // is thereby an error even where null is allowed.
  const Json& wert(const char* name) const {
    const Json* f = vorhandenes_feld(j_, name);
    if (!f) falsch(std::string(name) + " fehlt");
    return *f;
  }

  const Json& j_;
  std::string wo_;
};

// "YYYY-MM-DD" with a month 1-12 and a day 1-31: the bookings are listed by
// this text, so it must sort as a date.
bool ist_datum(const std::string& t) {
  // Checking the length first keeps the fixed indexes below in range. "2026-09-12" gives monat 9
  // and tag 12, while "12.09.2026" already fails at the dashes. The day is not measured against
  // the length of its month.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int monat = (t[5] - '0') * 10 + (t[6] - '0');
  const int tag = (t[8] - '0') * 10 + (t[9] - '0');
  return monat >= 1 && monat <= 12 && tag >= 1 && tag <= 31;
}

// A plan the booking view can read: none, empty, or a JSON object as text.
bool ist_plan(const std::optional<std::string>& t) {
  if (!t || t->empty()) return true;
  // Text that does not parse ends in the catch; text such as "[1]" parses, but is an array and
  // gives false.
  try {
    return Json::parse(*t).is_object();
  } catch (const Json::exception&) {
    return false;
  }
}

const Json& liste(const Json& antwort, const char* name) {
  const Json* f = vorhandenes_feld(antwort, name);
  if (!f) unlesbar(std::string(name) + " fehlt");
  if (!f->is_array()) unlesbar(std::string(name) + " ist keine Liste");
  return *f;
}

// The whole answer checked and read; raises Abbruch at the first fault.
Buchungen lies_antwort(const Json& a) {
  // The shape is checked before ok, because the fields can only be looked up in an object. When ok
  // is not true, the back office's own text is passed on if it is a string.
  if (!a.is_object()) throw Abbruch("Antwort ist kein JSON-Objekt.");
  if (!ok_wahr(a)) {
    const Json& f = feld(a, "fehler");
    if (f.is_string()) throw Abbruch("Abruf fehlgeschlagen: " + f.get<std::string>());
    unlesbar("ok ist nicht true");
  }
  Buchungen b;
  // All three lists are looked up before a row is read, so a missing list is reported ahead of any
  // faulty row.
  const Json& kontext = liste(a, "event_kontext");
  const Json& links = liste(a, "event_link");
  const Json& plays = liste(a, "play");

  std::set<std::int64_t> ids;
  for (std::size_t i = 0; i < kontext.size(); ++i) {
    const Zeile z(kontext[i], "event_kontext", i);
    EventKontext e;
    e.event_id = z.zahl("event_id");
    // event_id is the table's primary key, so a repeated one would otherwise fail only at the
    // insert, without naming its row. With 7 in both rows, the message names row 2.
    if (!ids.insert(e.event_id).second)
      z.falsch("event_id " + std::to_string(e.event_id) + " kommt doppelt vor");
    e.datum = z.text_oder_null("datum");
    if (e.datum && !ist_datum(*e.datum)) z.falsch("datum ist kein Datum (JJJJ-MM-TT)");
    e.occasion = z.text_oder_null("occasion");
    e.kunde = z.text_oder_null("kunde");
    e.ort = z.text_oder_null("ort");
    e.kontakt = z.text_oder_null("kontakt");
    e.gaeste = z.zahl_oder_null("gaeste", 0);
    e.ankunft = z.text_oder_null("ankunft");
    e.plan_json = z.text_oder_null("plan_json");
    if (!ist_plan(e.plan_json)) z.falsch("plan_json ist kein JSON-Objekt");
    b.kontext.push_back(std::move(e));
  }

  std::set<std::string> sessions;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const Zeile z(links[i], "event_link", i);
    EventLink l;
    l.session_uuid = z.schluessel("session_uuid");
    // The same rule for the key of event_link: one session belongs to at most one booking.
    if (!sessions.insert(l.session_uuid).second)
      z.falsch("session_uuid " + l.session_uuid + " kommt doppelt vor");
    l.event_nr = z.zahl("event_nr");
    l.occasion = z.text_oder_null("occasion");
    l.kunde = z.text_oder_null("kunde");
    l.track_count = z.zahl("track_count", 0);
    b.links.push_back(std::move(l));
  }

  for (std::size_t i = 0; i < plays.size(); ++i) {
    // No check for duplicates here: a session recurs with each of its titles, and play has no
    // primary key.
    const Zeile z(plays[i], "play", i);
    Play p;
    p.session_uuid = z.schluessel("session_uuid");
    p.position = z.zahl("position", 1);
    p.artist = z.text_oder_null("artist");
    p.title = z.text_oder_null("title");
    // When the title ran, as the app uploaded it (UTC).
    p.played_at = z.text_oder_null("played_at");
    b.plays.push_back(std::move(p));
  }
  return b;
}

// Replaces the three tables' rows in one transaction; on any error nothing
// is committed and the error is raised.
void schreibe(const std::string& db_pfad, const Buchungen& b, const std::string& stempel) {
  store::Db db = store::Db::schreiben(db_pfad, store::BUSY_BUCHUNGEN);
  {
    // Table creation, deletes and inserts share one transaction, so another connection sees either
    // the old rows or the complete new ones.
    store::Transaktion t(db, store::Transaktion::Art::sofort);
    for (store::Tabelle t :
         {store::Tabelle::event_kontext, store::Tabelle::event_link, store::Tabelle::play}) {
      // The table must exist before the DELETE, which would fail on a database that never held
      // bookings.
      store::lege_an(db, t);
      db.exec("DELETE FROM " + std::string(store::name(t)));
    }
    // Prepared after the loop above, as SQLite can only compile an insert into an existing table.
    // The statements are declared after t and so are destroyed before it, ahead of any rollback.
    store::Stmt k = db.prepare(
        "INSERT INTO event_kontext (event_id, datum, occasion, kunde, ort, kontakt, gaeste, "
        "ankunft, plan_json, geladen_am) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const EventKontext& e : b.kontext) {
      // SQLite refuses to bind to a statement that has been stepped and not reset. Each of the ten
      // placeholders is then bound again, nulls included, so no value of the previous row carries
      // over.
      k.reset();
      k.bind(1, e.event_id).bind_opt(2, e.datum).bind_opt(3, e.occasion).bind_opt(4, e.kunde);
      k.bind_opt(5, e.ort).bind_opt(6, e.kontakt).bind_opt(7, e.gaeste).bind_opt(8, e.ankunft);
      k.bind_opt(9, e.plan_json).bind(10, stempel);
      k.step();
    }
    store::Stmt l = db.prepare(
        "INSERT INTO event_link (session_uuid, event_nr, occasion, kunde, track_count) "
        "VALUES (?, ?, ?, ?, ?)");
    for (const EventLink& e : b.links) {
      l.reset();
      l.bind(1, e.session_uuid).bind(2, e.event_nr).bind_opt(3, e.occasion);
      l.bind_opt(4, e.kunde).bind(5, e.track_count);
      l.step();
    }
    store::Stmt p = db.prepare(
        "INSERT INTO play (session_uuid, position, artist, title, played_at) "
        "VALUES (?, ?, ?, ?, ?)");
    for (const Play& e : b.plays) {
      p.reset();
      p.bind(1, e.session_uuid).bind(2, e.position).bind_opt(3, e.artist);
      p.bind_opt(4, e.title).bind_opt(5, e.played_at);
      p.step();
    }
    // Must stay the last step: an exception anywhere above leaves the scope without it, and the
    // deletes are undone.
    t.commit();
  }
}

// A token that can go into a header line: no blanks or control characters.
bool sendbar(const std::string& token) {
  // As a signed char, a byte from 0x80 up would be negative and count as a control character;
  // unsigned lets UTF-8 bytes pass. An empty token passes too, so the caller tests for that first.
  for (unsigned char c : token)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// The answer's `fehler` when the body is a JSON object that names one.
std::optional<std::string> fehler_im_body(const std::string& body) {
  // An error page need not be JSON; a parse failure then means no text, and the caller reports the
  // status alone.
  try {
    const Json j = Json::parse(utf8_ohne_fehler(body));
    const Json& f = feld(j, "fehler");
    if (f.is_string() && !f.get<std::string>().empty()) return f.get<std::string>();
  } catch (const Json::exception&) {
  }
  return std::nullopt;
}

// Fetches and checks the answer; raises Abbruch with the answer's `fehler`.
Buchungen hole(const std::string& adresse, const std::string& token) {
  HttpAntwort h;
  try {
    h = http_get(adresse, {{"X-Upload-Token", token}, {"Accept", "application/json"}},
                 BUCHUNGEN_TIMEOUT_S);
  } catch (const HttpVerbindungsfehler& e) {
    throw Abbruch(std::string("Backoffice nicht erreichbar: ") + e.what());
  }
  // Handled ahead of the general case so that the user is told to sign in again; the body's own
  // text is not used.
  if (h.status == 401 || h.status == 403)
    throw Abbruch("Abruf abgelehnt (" + std::to_string(h.status) + ") - evtl. neu anmelden.");
  if (h.status != 200) {
    std::string text = "Abruf fehlgeschlagen (HTTP " + std::to_string(h.status) + ")";
    // With status 500 and "Datenbank nicht erreichbar." this gives "Abruf fehlgeschlagen (HTTP
    // 500): Datenbank nicht erreichbar."; the full stop is added only when the body names no
    // reason.
    if (auto f = fehler_im_body(h.body)) throw Abbruch(text + ": " + *f);
    throw Abbruch(text + ".");
  }
  Json a;
  try {
    a = Json::parse(utf8_ohne_fehler(h.body));
  } catch (const Json::exception& e) {
    throw Abbruch(std::string("Antwort ist kein JSON: ") + e.what());
  }
  return lies_antwort(a);
}

}  // namespace

Json cmd_buchungen(const Umfeld& u, const konfig::Konfig& konfig) {
  try {
    // Trimming makes a token of blanks count as not signed in, and keeps a stray line end from
    // failing sendbar. These checks come before any request is sent.
    const std::string token = trim(konfig.gesetzt("verdano", "token").value_or(""));
    if (token.empty()) return fehler("Nicht angemeldet.");
    if (!sendbar(token)) return fehler("Token unbrauchbar - bitte neu anmelden.");
    if (u.db.empty()) return fehler("Keine gelernte Datenbank eingestellt.");
    const Buchungen b = hole(u.basis_url(konfig) + ROUTE_BUCHUNGEN, token);
    const std::string stempel = lokal_stempel();
    // A separate try lets the answer say that storing failed, not fetching; errors from hole reach
    // the outer catch with their text unchanged.
    try {
      schreibe(u.db, b, stempel);
    } catch (const std::exception& e) {
      return fehler(std::string("Buchungen nicht gespeichert: ") + e.what());
    }
    Json antwort{{"ok", true},
                 {"buchungen", b.kontext.size()},
                 {"sessions", b.links.size()},
                 {"titel", b.plays.size()},
                 {"anlass", 0}};
    // The bookings are committed by now, so a failure here keeps ok true, leaves anlass at 0 and
    // adds only the hint.
    try {
      antwort["anlass"] = gigs::anlass_lauf(u.db).titel;
    } catch (const std::exception& e) {
      antwort["hinweis"] = std::string("Anlass-Profil nicht erneuert: ") + e.what();
    }
    return antwort;
  } catch (const std::exception& e) {
    return fehler(e.what());
  }
}

void auto_buchungen(const Umfeld& u) {
  try {
    konfig::Konfig k = konfig::lade_conf(u.conf);
    // Tested here although cmd_buchungen does it too, since its "Nicht angemeldet." would be
    // printed at every start without a token.
    if (trim(k.gesetzt("verdano", "token").value_or("")).empty()) return;
    const Json a = cmd_buchungen(u, k);
    if (!ok_wahr(a)) {
      // Without a fehler field the whole answer is printed, so the line still says something.
      const Json* f = vorhandenes_feld(a, "fehler");
      std::cerr << "Buchungen: " << (f ? als_text(*f) : json_text(a)) << std::endl;
    } else if (const Json* h = vorhandenes_feld(a, "hinweis")) {
      std::cerr << "Buchungen: " << als_text(*h) << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "Buchungen: " << e.what() << std::endl;
  }
}

}  // namespace kelvo::sync
