/*
 * Fetches online facts for catalogue titles that have none stored yet, several at a time, and
 * saves them in catalogue order. anreichern_schnell picks the jobs, a GeordneterPool runs
 * hole_eine for them on worker threads, and the calling thread takes the results one by one and is
 * the only one to use the write connection. A slow title therefore delays saving of those behind
 * it, but not their fetching. anreichern_schnell_main checks the arguments and turns exceptions
 * into an exit code.
 */
#include "online/anreichern_schnell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/meldung.h"
#include "keys/schluessel.h"
#include "online/entdecken.h"

namespace kelvo::online {
namespace {

// Runs jobs on a fixed number of threads and hands the results out in the
// order of the jobs: a result that is ready early waits for those before it.
template <class Job, class Ergebnis>
class GeordneterPool {
 public:
  // Keeps a reference to jobs, so the vector must outlive the pool and stay unchanged. The threads
  // start in the body, once every member they use is initialised. No more threads than jobs are
  // made: 8 threads for 3 jobs become 3, and an empty list starts none.
  GeordneterPool(const std::vector<Job>& jobs, int faeden, Ergebnis (*arbeit)(const Job&))
      : jobs_(jobs), arbeit_(arbeit), fertig_(jobs.size()), ergebnisse_(jobs.size()) {
    const int n = std::max(1, std::min<int>(faeden, static_cast<int>(jobs.size())));
    for (int i = 0; i < n && !jobs.empty(); ++i) faeden_.emplace_back([this] { laufe(); });
  }
  // Also reached when saving raises in the caller's loop. Jobs already running are finished and
  // waited for, while jobs not yet begun are left undone.
  ~GeordneterPool() {
    stop_ = true;
    for (auto& f : faeden_) f.join();
  }

  // The result of job i; blocks until it is there.
  Ergebnis nimm(std::size_t i) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return fertig_[i] != 0; });
    // Moves the result out, so each index may be taken only once.
    return std::move(ergebnisse_[i]);
  }

 private:
  void laufe() {
    for (;;) {
      if (stop_) return;
      // The atomic counter gives each index to exactly one thread; a thread that draws one past
      // the end is finished.
      const std::size_t i = naechster_.fetch_add(1);
      if (i >= jobs_.size()) return;
      // Runs without the lock, so the threads work side by side. An exception that left arbeit_
      // would end the whole program, since it would escape the thread's function.
      Ergebnis e = arbeit_(jobs_[i]);
      {
        std::lock_guard<std::mutex> l(mu_);
        ergebnisse_[i] = std::move(e);
        fertig_[i] = 1;
      }
      cv_.notify_all();
    }
  }

  const std::vector<Job>& jobs_;
  Ergebnis (*arbeit_)(const Job&);
  std::atomic<std::size_t> naechster_{0};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<char> fertig_;
  std::vector<Ergebnis> ergebnisse_;
  std::vector<std::thread> faeden_;
};

}  // namespace

// Runs on the pool's threads and touches no database; the fields copied from the job let the
// caller save the result without looking the job up again.
AuftragErgebnis hole_eine(const Auftrag& a) {
  AuftragErgebnis r;
  r.nkey = a.nkey;
  r.artist = a.artist;
  r.title = a.title;
  r.camelot = a.keyidx ? keys::camelot(a.keyidx) : std::nullopt;
  r.bpm = tempo_gerundet(a.bpm);
  try {
    r.info = track_info(a.artist, a.title);
    if (!r.info.jahr) {
      // Deezer is asked only when track_info gave no year, and a year of 0 counts as none.
      std::optional<int> dz = deezer_jahr(a.artist, a.title);
      if (dz && *dz != 0) {
        r.info.jahr = dz;
        r.info.jahr_quelle = "deezer";
      }
    }
  } catch (const std::exception& e) {
    // The title is then stored without facts.
    melde("Online-Fakten uebersprungen", e.what());
    // Also drops facts gathered before the failure, for example when track_info succeeded and the
    // Deezer request raised.
    r.info = Info{};
  }
  return r;
}

void anreichern_schnell(long anzahl, int worker, std::ostream& aus, const std::string& pfad) {
  if (!hat_schluessel()) {
    aus << "Kein Last.fm-Schluessel.\n";
    return;
  }
  using Uhr = std::chrono::steady_clock;
  const auto start = Uhr::now();

  const Katalog kat = lade_katalog(pfad);
  store::Db con = con_schreib(pfad);
  std::unordered_set<std::string> vorhanden;
  {
    auto st = con.prepare("SELECT nkey FROM online_info");
    while (st.step()) vorhanden.insert(st.text_oder_leer(0));
  }

  std::vector<Auftrag> jobs;
  for (const auto& [nk, e] : kat.reihe()) {
    // Counts only accepted titles, so skipped ones do not use up the limit; an anzahl of 0 or less
    // selects nothing.
    if (static_cast<long>(jobs.size()) >= anzahl) break;
    if (vorhanden.count(nk) || e.artist.empty() || e.title.empty()) continue;
    jobs.push_back({nk, e.bpm, e.keyidx, e.artist, e.title});
  }
  aus << "Anzureichern: " << jobs.size() << " Titel, " << worker << " Faeden\n" << std::flush;

  long gespeichert = 0, mit_jahr = 0, mit_hoerer = 0;
  auto sekunden = [&] { return std::chrono::duration<double>(Uhr::now() - start).count(); };
  {
    // The block ends the pool, and so joins its threads, before the closing summary is written.
    GeordneterPool<Auftrag, AuftragErgebnis> pool(jobs, worker, &hole_eine);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      AuftragErgebnis r = pool.nimm(i);
      speichern(con, r.nkey, r.artist, r.title, r.info, r.camelot, r.bpm);
      ++gespeichert;
      if (r.info.jahr) ++mit_jahr;
      if (r.info.hoerer && *r.info.hoerer != 0) ++mit_hoerer;
      if (gespeichert % 100 == 0) {
        char rate[32];
        // The divisor is at least one second, so 100 titles in half a second show as 100.0/s and a
        // tiny elapsed time cannot inflate the rate.
        std::snprintf(rate, sizeof rate, "%.1f",
                      static_cast<double>(gespeichert) / std::max(sekunden(), 1.0));
        aus << "  " << gespeichert << "/" << jobs.size() << "  Jahr " << mit_jahr << "  Hoerer "
            << mit_hoerer << "  (" << rate << "/s)\n"
            << std::flush;
      }
    }
  }
  aus << "Fertig: " << gespeichert << " Titel in " << static_cast<long>(std::nearbyint(sekunden()))
      << "s | mit Jahr " << mit_jahr << " | mit Hoerer " << mit_hoerer << "\n"
      << std::flush;
}

int anreichern_schnell_main(const std::vector<std::string>& args, std::ostream& aus,
                            std::ostream& err) {
  long anzahl = SCHNELL_ANZAHL;
  long worker = WORKER;
  // A missing argument takes the default, while one that gives no number leaves the optional empty
  // and leads to the usage text and exit code 2. Exceptions from the run itself end with 1.
  std::optional<long> a = args.size() > 0 ? argument_zahl(args[0]) : std::optional<long>(anzahl);
  std::optional<long> w = args.size() > 1 ? argument_zahl(args[1]) : std::optional<long>(worker);
  if (args.size() > 2 || !a || !w || *w < 1 || *w > 256) {
    err << "Aufruf: anreichern_schnell [Anzahl] [Faeden]\n";
    return 2;
  }
  try {
    anreichern_schnell(*a, static_cast<int>(*w), aus);
  } catch (const std::exception& e) {
    err << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kelvo::online
