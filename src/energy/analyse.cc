/*
 * Measures the energy of djay's local titles and stores a raw value and a level from 1 to 10 for
 * each. analysiere chooses the titles, worker threads decode and measure them, and the calling
 * thread writes the results in list order within one transaction. A level is a rank among all
 * measured titles, so normalisieren has to run after new raw values are stored and sets every
 * level again. The database stays with the calling thread; workers hand over their results through
 * the slots of Messer.
 */
#include "energy/analyse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/meldung.h"
#include "base/plattform.h"
#include "base/umgebung.h"
#include "base/zahl.h"
#include "base/zeit.h"
#include "djay/pfade.h"
#include "keys/schluessel.h"
#include "store/schema.h"

namespace kelvo::energy {
namespace {

using Uhr = std::chrono::steady_clock;

// Plays per title key from `play`; when several (artist, title) groups share
// a key, the group read last counts. Empty when the table cannot be read.
std::unordered_map<std::string, long> spielzahlen(store::Db& db) {
  std::unordered_map<std::string, long> zahlen;
  try {
    auto st = db.prepare("SELECT artist, title, COUNT(*) FROM play GROUP BY artist, title");
    while (st.step()) zahlen[keys::nkey(st.text_oder_leer(0), st.text_oder_leer(1))] = *st.ganz(2);
  } catch (const store::DbFehler& e) {
    melde("Spielzahlen uebersprungen", e.what());
    // Drops the counts read before the error too, so the order of work does not rest on half a
    // table. The run goes on with 0 plays for every title.
    zahlen.clear();
  }
  return zahlen;
}

std::string dauer_text(double sekunden) {
  // Rounding comes before the split into units, so 59.6 s gives 1:00 and not 0:60. Likewise 3725 s
  // gives 1:02:05, and a negative time 0:00.
  long s = std::lround(std::max(0.0, sekunden));
  char puffer[32];
  if (s >= 3600)
    std::snprintf(puffer, sizeof puffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(puffer, sizeof puffer, "%ld:%02ld", s / 60, s % 60);
  return puffer;
}

// Progress of a run on the error stream: a bar redrawn in place on a
// terminal, one line per title otherwise (logs stay readable).
class Fortschritt {
 public:
  Fortschritt(std::ostream* aus, bool terminal, std::size_t gesamt)
      : aus_(aus), terminal_(terminal), gesamt_(gesamt), anfang_(Uhr::now()) {}

  void titel(std::size_t nr, const std::string& key, bool gemessen) {
    if (!aus_ || gesamt_ == 0) return;
    double vergangen = std::chrono::duration<double>(Uhr::now() - anfang_).count();
    // Average time per finished title, times the titles left: 3 of 12 done after 60 s makes 20 s
    // each and 180 s to go. nr counts from 1, since it is the divisor.
    double rest = vergangen / static_cast<double>(nr) * static_cast<double>(gesamt_ - nr);
    if (terminal_) {
      constexpr int BREITE = 30;
      // Integer division rounds down: 7 of 20 titles fill 210 / 20 = 10 of 30 places, and the bar
      // is full only at the last title. The blanks printed after the time cover what a longer
      // earlier line left behind.
      int voll = static_cast<int>(BREITE * nr / gesamt_);
      *aus_ << "\r  Energie [" << std::string(voll, '#') << std::string(BREITE - voll, '.') << "] "
            << nr << "/" << gesamt_ << "  noch ~" << dauer_text(rest) << "   "
            << (nr == gesamt_ ? "\n" : "") << std::flush;
    } else {
      *aus_ << "Energie " << nr << "/" << gesamt_ << ": " << key
            << (gemessen ? "" : " (keine Messung)") << "\n"
            << std::flush;
    }
  }

 private:
  std::ostream* aus_;
  bool terminal_;
  std::size_t gesamt_;
  Uhr::time_point anfang_;
};

// Measures the titles of a list on worker threads; the caller takes the
// results in list order. Joins its workers when destroyed (also when the
// caller leaves with an error, after the running measurements finish).
class Messer {
 public:
  Messer(const PfadListe& titel, const Dekoder& dekoder, unsigned threads)
      : titel_(titel), dekoder_(dekoder), ergebnisse_(titel.size()), fertig_(titel.size()) {
    // A value of 0 asks for one worker per hardware thread, and as that number may be reported as
    // 0, at least one is used. There are never more workers than titles, so an empty list starts
    // none.
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    n = static_cast<unsigned>(std::min<std::size_t>(n, titel.size()));
    // Workers start in the constructor's body because they use the mutex, the condition variable
    // and the result slots at once, and all members exist by then.
    for (unsigned i = 0; i < n; ++i) arbeiter_.emplace_back([this] { arbeite(); });
  }
  ~Messer() {
    // Has to be set before joining: each worker then finishes the title in hand and takes no
    // other. Otherwise leaving early would wait for the whole list.
    stopp_ = true;
    for (auto& t : arbeiter_) t.join();
  }
  Messer(const Messer&) = delete;
  Messer& operator=(const Messer&) = delete;

  // The measurement of title i, waiting until it is done.
  std::optional<Messung> hole(std::size_t i) {
    std::unique_lock<std::mutex> sperre(mutex_);
    // The condition is tested under the lock before the first wait, so a result that was ready
    // earlier is found without a new signal.
    bereit_.wait(sperre, [&] { return static_cast<bool>(fertig_[i]); });
    // The result is moved out, so each index may be fetched only once.
    return std::move(ergebnisse_[i]);
  }

 private:
  void arbeite() {
    for (;;) {
      // The atomic increment gives each index to exactly one worker, in list order, so the titles
      // at the front are begun first.
      std::size_t i = naechster_++;
      if (i >= titel_.size() || stopp_) return;
      std::optional<Messung> m;
      try {
        m = energie_roh(titel_[i].second, START, DAUER, dekoder_);
      } catch (...) {
        // An exception leaving the thread would end the program. The slot must also still be
        // marked as done below, or hole would wait for it forever.
        m.reset();  // out of memory for this title: it is tried again next run
      }
      {
        std::lock_guard<std::mutex> sperre(mutex_);
        ergebnisse_[i] = std::move(m);
        fertig_[i] = 1;
      }
      bereit_.notify_all();
    }
  }

  // List and decoder are held by reference: both must outlive this object, and the list must not
  // change while workers read it.
  const PfadListe& titel_;
  const Dekoder& dekoder_;
  std::vector<std::optional<Messung>> ergebnisse_;
  std::vector<char> fertig_;
  std::atomic<std::size_t> naechster_{0};
  std::atomic<bool> stopp_{false};
  std::mutex mutex_;
  std::condition_variable bereit_;
  std::vector<std::thread> arbeiter_;
};

}  // namespace

std::optional<Messung> energie_roh(const std::string& pfad, int start, int dauer,
                                   const Dekoder& dekoder) {
  auto samples = dekodiere(dekoder.programm, pfad, start, dauer, dekoder.zeitlimit);
  if (!samples) return std::nullopt;
  // A title that ends soon after the start offset yields too few samples, so it is decoded again
  // without an offset. The second result replaces the first and must still reach MIN_SAMPLES. A
  // decoding that fails outright is not repeated.
  if (samples->size() < MIN_SAMPLES_ERSTER) {
    samples = dekodiere(dekoder.programm, pfad, std::nullopt, dauer, dekoder.zeitlimit);
    if (!samples) return std::nullopt;
  }
  if (samples->size() < MIN_SAMPLES) return std::nullopt;
  return messe(*samples);
}

void tabelle(store::Db& db) { store::lege_an(db, store::Tabelle::track_energie); }

// Spreads the ranks evenly over 1 to 10, whatever the distances between the values. For 0.2, 0.9,
// 0.5, 0.5 the sorted order is 0, 2, 3, 1, and rank / 3 * 9 + 1 gives 1, 4, 7, 10, so the result
// is 1, 10, 4, 7. Equal values thus get different levels, the earlier one the lower.
std::vector<int> stufen(const std::vector<double>& roh) {
  const std::size_t n = roh.size();
  std::vector<std::size_t> folge(n);
  for (std::size_t i = 0; i < n; ++i) folge[i] = i;
  std::stable_sort(folge.begin(), folge.end(),
                   [&](std::size_t a, std::size_t b) { return roh[a] < roh[b]; });
  // At least 1, so that a single title does not divide by zero; it gets level 1. With three titles
  // the middle one comes to 1 / 2 * 9 + 1 = 5.5 and is rounded to 6.
  const double teiler = static_cast<double>(std::max<std::size_t>(1, n > 0 ? n - 1 : 0));
  std::vector<int> stufe(n);
  for (std::size_t r = 0; r < n; ++r) {
    // nearbyint rounds exact halves to even in the default rounding mode.
    double s = std::nearbyint(static_cast<double>(r) / teiler * 9 + 1);
    stufe[folge[r]] = static_cast<int>(std::clamp(s, 1.0, 10.0));
  }
  return stufe;
}

void normalisieren(store::Db* db, const std::string& kelvo_db) {
  // Declared outside the branch so that a connection opened here lives until the function returns,
  // as db points to it.
  std::optional<store::Db> eigene;
  if (!db) {
    eigene.emplace(store::Db::schreiben(kelvo_db, store::BUSY_ENERGIE));
    db = &*eigene;
  }
  tabelle(*db);
  std::vector<std::string> keys;
  std::vector<double> roh;
  {
    // All raw values are read before the first update, since a rank needs the whole set. The
    // condition on roh also guarantees a value for the dereference below.
    auto st = db->prepare("SELECT nkey, roh FROM track_energie WHERE roh IS NOT NULL");
    while (st.step()) {
      keys.push_back(st.text_oder_leer(0));
      roh.push_back(*st.real(1));
    }
  }
  if (keys.empty()) return;
  std::vector<int> stufe = stufen(roh);
  {
    // One transaction for all updates keeps levels from the old and the new ranking from being
    // stored side by side.
    store::Transaktion t(*db);
    auto st = db->prepare("UPDATE track_energie SET stufe = ? WHERE nkey = ?");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // SQLite accepts new bindings only after the statement has been reset from its last step.
      st.reset();
      st.bind(1, static_cast<std::int64_t>(stufe[i])).bind(2, std::string_view(keys[i]));
      st.step();
    }
    t.commit();
  }
}

PfadListe djay_pfade(const std::string& djay_db) {
  auto karte = djay::pfad_map(djay_db);
  PfadListe liste(karte.begin(), karte.end());
  // The map has no fixed order; sorting by key makes the list, and later the order among titles
  // with equal plays, repeatable.
  std::sort(liste.begin(), liste.end());
  return liste;
}

Lauf lauf_aus(const konfig::Einstellungen& e, const std::optional<std::string>& suchpfad) {
  Lauf l;
  l.kelvo_db = e.db;
  // The path is copied into the callback, which therefore does not depend on the settings object.
  // djay's database is read only when analysiere calls it.
  l.pfade = [djay_db = e.bibliotheken.pfad("djay")] { return djay_pfade(djay_db); };
  l.dekoder.programm = ffmpeg_programm(e.ffmpeg, suchpfad);
  return l;
}

Ergebnis analysiere(int limit, bool nur_neue, const Lauf& lauf) {
  store::Db db = store::Db::schreiben(lauf.kelvo_db, store::BUSY_ENERGIE);
  tabelle(db);

  std::set<std::string> vorhanden;
  if (nur_neue) {
    // Titles without a measurement never get a row, so they are tried again in the next run.
    auto st = db.prepare("SELECT nkey FROM track_energie");
    while (st.step()) vorhanden.insert(st.text_oder_leer(0));
  }
  const auto zahlen = spielzahlen(db);

  const PfadListe alle = lauf.pfade();
  PfadListe titel;
  for (const auto& t : alle)
    if (!vorhanden.count(t.first)) titel.push_back(t);
  auto plays = [&](const std::string& key) {
    auto it = zahlen.find(key);
    return it == zahlen.end() ? 0L : it->second;
  };
  // The stable sort puts the most played titles first and keeps the incoming order among equal
  // counts. It has to precede the cut to limit, which then removes the least played.
  std::stable_sort(titel.begin(), titel.end(),
                   [&](const auto& a, const auto& b) { return plays(a.first) > plays(b.first); });
  if (titel.size() > static_cast<std::size_t>(std::max(0, limit)))
    titel.resize(static_cast<std::size_t>(std::max(0, limit)));

  const std::string stand = lokal_stempel();
  Ergebnis e;
  // Counts all titles that lauf.pfade delivers, not just those chosen for this run.
  e.gesamt = static_cast<long>(alle.size());

  Fortschritt fortschritt(lauf.fortschritt, lauf.terminal, titel.size());
  {
    // The transaction also spans the measuring, so other connections see the new values only after
    // the commit at the end.
    store::Transaktion t(db);
    // A replaced row loses its old level, because that belonged to the old raw value;
    // normalisieren fills it in after the commit.
    auto schreibe = db.prepare(
        "INSERT OR REPLACE INTO track_energie (nkey, roh, stufe, quelle, stand) "
        "VALUES (?, ?, NULL, 'audio', ?)");
    Messer messer(titel, lauf.dekoder, lauf.threads);
    for (std::size_t i = 0; i < titel.size(); ++i) {
      auto m = messer.hole(i);
      if (m) {
        schreibe.reset();
        schreibe.bind(1, std::string_view(titel[i].first))
            .bind_real(2, m->roh)
            .bind(3, std::string_view(stand));
        schreibe.step();
        ++e.analysiert;
      }
      // Called for titles without a measurement as well, so that the progress reaches its end.
      fortschritt.titel(i + 1, titel[i].first, m.has_value());
    }
    t.commit();
  }
  normalisieren(&db, lauf.kelvo_db);
  return e;
}

std::optional<int> limit_aus(std::string_view text) {
  // Only ASCII white space around the number is cut.
  constexpr std::string_view LEER = " \t\n\r\f\v";
  const std::size_t a = text.find_first_not_of(LEER);
  if (a == std::string_view::npos) return std::nullopt;
  // For two blanks, "12" and a line feed, the first and last kept positions are 2 and 3, which
  // gives 3 - 2 + 1 = 2 characters.
  const std::string_view t = text.substr(a, text.find_last_not_of(LEER) - a + 1);
  auto n = ganze_zahl(t, {.max_ziffern = BELIEBIG_VIELE,
                          .kleinste = std::numeric_limits<int>::min(),
                          .groesste = std::numeric_limits<int>::max()});
  if (!n) return std::nullopt;
  // The limits passed above are those of int, so the cast does not change the number.
  return static_cast<int>(*n);
}

}  // namespace kelvo::energy
