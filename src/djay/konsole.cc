/*
 * Prints, for one title after another, the titles that followed it at past gigs. konsole_main
 * loads the transition memory once and then enters the replay or the live loop; both pass their
 * titles to zeige, which gets its list from vorschlaege. The memory is not reloaded, so plays
 * stored during a run count only in the next one. The stop flag is checked between titles and
 * during waits, not in the middle of a database read.
 */
#include "djay/konsole.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "djay/bridge.h"
#include "djay/verbindung.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::djay {
namespace {

// Terminal escape sequences for bold, dim and reset. They are written to any stream, so captured
// output contains them too.
constexpr std::string_view FETT = "\x1b[1m";
constexpr std::string_view MATT = "\x1b[2m";
constexpr std::string_view ZURUECK = "\x1b[0m";

// Waits `sek` seconds in short steps; false when `stopp` was set meanwhile.
bool warte(double sek, const std::atomic<bool>& stopp) {
  using Uhr = std::chrono::steady_clock;
  // The steady clock keeps the wait independent of changes to the system time. A negative length
  // counts as 0.
  const auto ende = Uhr::now() + std::chrono::duration_cast<Uhr::duration>(
                                     std::chrono::duration<double>(std::max(0.0, sek)));
  for (;;) {
    // Checked before the deadline, so even a wait of 0 seconds notices the flag.
    if (stopp) return false;
    auto jetzt = Uhr::now();
    if (jetzt >= ende) return true;
    // Short steps bound how late a stop is noticed. The last step is cut to the time left: 0.25 s
    // is twelve steps of 20 ms and one of about 10 ms.
    std::this_thread::sleep_for(
        std::min<Uhr::duration>(ende - jetzt, std::chrono::milliseconds(20)));
  }
}

// Accepts a value only if strtod consumes all of it. "2s" stops at the s and "inf" is not finite,
// so both leave the default in place; "0" is valid and makes the loop run without a pause.
std::optional<double> sekunden_aus(const konfig::Umgebung& umgebung, std::string_view name) {
  auto v = umgebung(name);
  if (!v || v->empty()) return std::nullopt;
  char* ende = nullptr;
  double d = std::strtod(v->c_str(), &ende);
  if (ende == v->c_str() || *ende != '\0' || !std::isfinite(d) || d < 0) return std::nullopt;
  return d;
}

// Returns the exit status as well, so both modes can end with a single return statement.
int beendet(std::ostream& aus) {
  aus << "\nKelvo Bridge beendet.\n" << std::flush;
  return 0;
}

// The test run: the linked gig with the most titles, shown title by title.
int replay(const Konsole& k, const keys::Gedaechtnis& g, std::ostream& aus, std::ostream& fehler,
           const std::atomic<bool>& stopp) {
  // Filled inside the block below, so the connection is closed before the slow, timed output
  // starts.
  std::string session, event_nr, occasion, kunde;
  std::vector<std::pair<std::string, std::string>> titel;
  {
    store::Db db = store::Db::lesen(k.kelvo_db);
    auto st = db.prepare(
        "SELECT session_uuid, event_nr, occasion, kunde FROM event_link "
        "ORDER BY track_count DESC LIMIT 1");
    // No row means no linked gig, which ends the replay with status 1.
    if (!st.step()) {
      fehler << "Fehler: keine verknuepfte Session in " << k.kelvo_db
             << " (event_link ist leer) - der Testlauf braucht einen Auftrag mit Spielverlauf.\n";
      return 1;
    }
    session = st.text_oder_leer(0);
    event_nr = st.text_oder_leer(1);
    occasion = st.text_oder_leer(2);
    kunde = st.text_oder_leer(3);
    auto t = db.prepare("SELECT artist, title FROM play WHERE session_uuid = ? ORDER BY position");
    t.bind(1, std::string_view(session));
    while (t.step()) titel.emplace_back(t.text_oder_leer(0), t.text_oder_leer(1));
  }
  aus << "\n=== TESTLAUF (Replay) · Auftrag #" << event_nr << " · " << occasion << " · " << kunde
      << " · " << titel.size() << " Titel ===\n"
      << "    (simuliert einen Live-Abend - beweist Erkennung -> Vorschlag ohne djay)\n"
      << std::flush;
  // The heading gives the gig's full length, but at most REPLAY_TITEL titles are shown: for a gig
  // of 30 it says 30 and 12 follow.
  for (std::size_t i = 0; i < titel.size() && i < REPLAY_TITEL; ++i) {
    if (stopp) return beendet(aus);
    zeige(aus, titel[i].first, titel[i].second, g.folgt, g.gesamt, "Replay");
    if (!warte(k.replay_pause, stopp)) return beendet(aus);
  }
  aus << "\n=== Replay fertig. Genau so laeuft es live, nur dass der Titel aus djay kommt. ===\n"
      << std::flush;
  return 0;
}

// The live mode: shows the newest title of djay (and of every further
// program), then every new one.
int live(const Konsole& k, const keys::Gedaechtnis& g, std::ostream& aus,
         const std::atomic<bool>& stopp) {
  std::string namen = k.djay ? "djay Pro" : "";
  // Joins the names with " und ": djay and one program called Mixxx give "djay Pro und Mixxx".
  for (const auto& q : k.weitere) namen += (namen.empty() ? "" : " und ") + q.name;
  // The cast drops the fraction, so an interval of 0.25 is announced as 0s.
  aus << "\nBeobachte " << namen << " …  (alle " << static_cast<long>(k.poll)
      << "s, Strg+C beendet)\n"
      << std::flush;
  // Stays -1 while djay's history is empty, so the first title logged later counts as new.
  std::int64_t zuletzt = -1;
  if (k.djay) {
    // Outside any try block here, so a failure at this first opening leaves the function and ends
    // the run with status 1. The same failure inside the loop costs only one look.
    store::Db db = djay_verbindung(k.djay_db, BUSY_BRIDGE);
    if (auto n = neuester_titel(db)) {
      zeige(aus, n->artist, n->title, g.folgt, g.gesamt, "djay, zuletzt");
      zuletzt = n->rowid;
    }
  }
  // Per further program the mark of the title shown last; "" before any.
  std::vector<std::string> marken(k.weitere.size());
  // Remembers per program whether its current outage has been reported.
  std::vector<bool> gestoert(k.weitere.size(), false);
  // Looks once at each further program. `erste` changes only the label: the first look shows a
  // title that may be old, later ones show it as live.
  auto weitere = [&](bool erste) {
    for (std::size_t i = 0; i < k.weitere.size(); ++i) {
      const KonsolenQuelle& q = k.weitere[i];
      try {
        auto n = q.neuester();
        // Cleared by every successful read, even without a new title, so the next outage is
        // reported again.
        gestoert[i] = false;
        // A program showing no title keeps its old mark, so the same title with the same mark is
        // not printed again when it reappears.
        if (!n || n->marke == marken[i]) continue;
        marken[i] = n->marke;
        zeige(aus, n->artist, n->title, g.folgt, g.gesamt,
              q.name + (erste ? ", zuletzt" : " LIVE"));
      } catch (const std::exception& e) {
        // One line per outage, not one per look.
        if (!gestoert[i])
          aus << "   (" << q.name << " gerade nicht lesbar: " << e.what() << ")\n" << std::flush;
        gestoert[i] = true;
      }
    }
  };
  weitere(true);
  while (warte(k.poll, stopp)) {
    if (k.djay) {
      try {
        // Opened anew for each look, so no connection to djay's database is held during the wait.
        store::Db db = djay_verbindung(k.djay_db, BUSY_BRIDGE);
        auto n = neuester_titel(db);
        // Tests for a different rowid, not a larger one, so a newest row with a smaller rowid is
        // shown too.
        if (n && n->rowid != zuletzt) {
          zuletzt = n->rowid;
          zeige(aus, n->artist, n->title, g.folgt, g.gesamt, "djay LIVE");
        }
      } catch (const std::exception& e) {
        // djay may be mid-update or briefly locked: the next turn tries again.
        aus << "   (djay gerade nicht lesbar: " << e.what() << ")\n" << std::flush;
      }
    }
    // Reached even after djay failed, because that exception has been caught above.
    weitere(false);
  }
  return beendet(aus);
}

}  // namespace

keys::Gedaechtnis lade_gedaechtnis(const std::string& pfad) {
  keys::Gedaechtnis g;
  store::Db db = store::Db::lesen(pfad);
  // The order is essential: transitions come from neighbouring rows, so each session's rows must
  // be together and in playing order.
  auto st = db.prepare(
      "SELECT session_uuid, position, artist, title FROM play "
      "WHERE session_uuid IN (SELECT session_uuid FROM event_link) "
      "ORDER BY session_uuid, position");
  // Has no value before the first row, which therefore has no predecessor.
  std::optional<std::string> session;
  std::string vorher_key, vorher_title;
  while (st.step()) {
    std::string sid = st.text_oder_leer(0);
    std::string artist = st.text_oder_leer(2), title = st.text_oder_leer(3);
    std::string key = keys::anzeige_key(artist, title);
    ++g.gesamt[key];
    // A change of session breaks the chain, so the last title of one gig is not linked to the
    // first of the next. Titles A, B, A, B in one session give A the follower B with count 2 and B
    // the follower A with count 1.
    if (session && *session == sid && vorher_title != title) {
      auto& liste = g.folgt[vorher_key];
      auto it = std::find_if(liste.begin(), liste.end(),
                             [&](const keys::Folger& f) { return f.key == key; });
      if (it == liste.end())
        liste.push_back({key, 1});
      else
        ++it->n;
    }
    // Runs for every row, also when no transition was counted. The moves must come last, because
    // key and title are still needed above.
    session = std::move(sid);
    vorher_key = std::move(key);
    vorher_title = std::move(title);
  }
  // Sorting waits until the counts are final; vorschlaege merely takes the front of each list.
  keys::sortiere_folger(g);
  return g;
}

std::vector<keys::Folger> vorschlaege(const GeordneteMap<std::vector<keys::Folger>>& folgt,
                                      const GeordneteMap<long>& /*gesamt*/, std::string_view artist,
                                      std::string_view title, std::size_t n) {
  const std::string key = keys::anzeige_key(artist, title);
  const std::vector<keys::Folger>* liste = folgt.finde(key);
  if (!liste || liste->empty()) {
    liste = nullptr;
    const std::string norm = keys::norm_gedaechtnis(key);
    // The fallback normalises every key until one matches, so it costs a pass over the map, and
    // only the first match is used even if others have more followers.
    for (const auto& [k, l] : folgt)
      if (keys::norm_gedaechtnis(k) == norm) {
        liste = &l;
        break;
      }
  }
  if (!liste) return {};
  // Copies at most as many entries as exist: with n of 5 and three followers the result has three.
  return std::vector<keys::Folger>(
      liste->begin(), liste->begin() + static_cast<std::ptrdiff_t>(std::min(n, liste->size())));
}

void zeige(std::ostream& aus, std::string_view artist, std::string_view title,
           const GeordneteMap<std::vector<keys::Folger>>& folgt, const GeordneteMap<long>& gesamt,
           std::string_view quelle) {
  aus << "\n" << FETT << "▶ JETZT";
  if (!quelle.empty()) aus << " · " << quelle;
  aus << ":" << ZURUECK << " " << keys::anzeige_key(artist, title) << "\n";
  // Leaves n at its default, so a block lists at most five titles.
  auto liste = vorschlaege(folgt, gesamt, artist, title);
  if (liste.empty()) {
    aus << "   (noch kein bewaehrter Anschluss in deinem Gedaechtnis)\n";
  } else {
    aus << "   " << MATT << "Kelvo Music schlaegt vor:" << ZURUECK << "\n";
    for (std::size_t i = 0; i < liste.size(); ++i) {
      aus << "     " << i + 1 << ". " << liste[i].key << "   (" << liste[i].n << "× danach)";
      if (liste[i].n >= 2) aus << "  ✓ bewaehrt";
      aus << "\n";
    }
  }
  aus << std::flush;
}

Konsole konsole_einstellungen(const konfig::Einstellungen& e, const konfig::Umgebung& umgebung) {
  // Sets the first two members by position, so their order in Konsole matters; the rest keep their
  // defaults unless a valid interval is found below.
  Konsole k{e.db, e.bibliotheken.pfad("djay")};
  if (auto p = sekunden_aus(umgebung, "KELVO_BRIDGE_POLL")) k.poll = *p;
  if (auto p = sekunden_aus(umgebung, "KELVO_BRIDGE_PAUSE")) k.replay_pause = *p;
  return k;
}

int konsole_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& fehler,
                 const std::atomic<bool>& stopp, const Konsole& k) {
  // Covers loading and both modes, so any standard exception they let through becomes one error
  // line and status 1.
  try {
    const keys::Gedaechtnis g = lade_gedaechtnis(k.kelvo_db);
    // The first number counts distinct display keys, not plays; the second counts those with at
    // least one recorded follower.
    aus << "Kelvo Bridge bereit · Gedaechtnis: " << g.gesamt.size() << " Titel, " << g.folgt.size()
        << " mit bekanntem Anschluss\n"
        << std::flush;
    // The option may stand anywhere among the arguments; others are ignored.
    if (std::find(args.begin(), args.end(), "--replay") != args.end())
      return replay(k, g, aus, fehler, stopp);
    return live(k, g, aus, stopp);
  } catch (const std::exception& e) {
    fehler << "Fehler: " << e.what() << "\n" << std::flush;
    return 1;
  }
}

}  // namespace kelvo::djay
