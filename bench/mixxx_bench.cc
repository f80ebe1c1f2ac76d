// Figures for the Mixxx readers (printed beside their goals, never
// asserted), on a generated library of 100,000 titles with a history of
// 20,000 entries in 200 set logs:
// - the catalogue step: katalog_schreiben into a fresh learned database;
// - one live read: verbindung + neuester_titel + letzte_titel +
//   session_titel, as the service polls it.
//
//   build/<dir>/bin/bench_mixxx [runs of the live read]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/zeit.h"
#include "mixxx/katalog.h"
#include "mixxx/verlauf.h"
#include "tests/support/mixxx_schreiber.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvo;
using Uhr = std::chrono::steady_clock;

constexpr int TITEL = 100000;
constexpr int SETS = 200, JE_SET = 100;
// 2025-09-01 20:00:00 UTC
constexpr Mikros ABEND = 1756756800LL * 1000000;

const char* const GENRES[] = {"House",     "Deep House", "Techno", "Hip-Hop",  "R&B", "Pop",
                              "Afrobeats", "Reggaeton",  "Rock",   "Schlager", "",    "Disco"};

// Writes the titles first and keeps the ids the writer returns, because the set log entries refer
// to the titles by them.
void erzeuge(const std::string& pfad) {
  mixxx::test::MixxxSchreiber w(pfad);
  w.beginne();
  std::vector<std::int64_t> ids;
  ids.reserve(TITEL);
  for (int i = 0; i < TITEL; ++i) {
    mixxx::test::Track t;
    t.artist = "Artist Nummer " + std::to_string(i % 20000);
    t.title = "Ein Titel Nummer " + std::to_string(i) + (i % 7 == 0 ? " (Extended Mix)" : "");
    // Two in a hundred without tempo, one hidden by the user.
    t.bpm = i % 50 == 0 ? 0.0 : 90.0 + (i * 37 % 5000) / 100.0;
    // Every fifth title has key id 0 and the text "8A"; the others have an id from 1 to 24 and no
    // text, since i % 25 is 0 only for multiples of 5. Both ways of giving a key are thus covered.
    t.key_id = i % 5 == 0 ? 0 : i % 25;
    t.key = i % 5 == 0 ? "8A" : "";
    t.genre = GENRES[i % 12];
    // Even titles get a year as text, every second one of them as a full date: title 2 has "1962",
    // title 4 "1964-05-01". Odd titles get none here.
    if (i % 2 == 0) t.year = std::to_string(1960 + i % 65) + (i % 4 == 0 ? "-05-01" : "");
    t.pfad = "/home/dj/Musik/Artist " + std::to_string(i % 20000) + "/Titel " + std::to_string(i) +
             ".mp3";
    t.deleted = i % 100 == 1;
    ids.push_back(w.track(t));
  }
  for (int s = 0; s < SETS; ++s) {
    auto log = w.set_log("2025-" + std::to_string(s));
    for (int i = 0; i < JE_SET; ++i) {
      // One set per day, one entry every four minutes: entry 2 of set 1 lies 86,880 s after ABEND.
      // Mikros is applied before multiplying so that the sum is not computed in int.
      const Mikros zeit = ABEND + (Mikros(s) * 86400 + Mikros(i) * 240) * 1000000;
      // No title occurs twice within a set, because 104729 shares no factor with 100,000. Entry 1
      // of set 1 is title 12648. Titles marked as deleted are not left out: set 79 begins with
      // title 25601.
      w.eintrag(log, ids[(s * 7919 + i * 104729) % TITEL], utc_text(zeit));
    }
  }
  w.beende();
}

double ms_seit(Uhr::time_point a) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - a).count();
}

// Needs at least one value. The callers pass 5 catalogue runs and at least 10 live reads.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int laeufe = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const fs::path dir = fs::temp_directory_path() / ("bench_mixxx_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string mixxx = (dir / "mixxxdb.sqlite").string();
  auto a = Uhr::now();
  erzeuge(mixxx);
  std::printf("Erzeugt in %.1f s: %d Titel, %d Verlaufseintraege in %d Set-Logs (%.0f MB)\n",
              ms_seit(a) / 1000, TITEL, SETS * JE_SET, SETS,
              static_cast<double>(fs::file_size(mixxx)) / 1e6);

  std::vector<double> katalog;
  std::string zeilen;
  for (int i = 0; i < 5; ++i) {
    // A new file name for each of the five runs, so that every run starts from an empty database
    // and none merely updates existing rows.
    const std::string kelvo = (dir / ("kelvo" + std::to_string(i) + ".db")).string();
    std::ostringstream aus;
    a = Uhr::now();
    mixxx::katalog_schreiben(kelvo, mixxx, aus);
    katalog.push_back(ms_seit(a));
    zeilen = aus.str();
  }
  std::printf("%s", zeilen.c_str());
  std::printf(
      "Katalog in eine frische Datenbank: Median %.0f ms, bester %.0f ms aus 5   "
      "(Ziel: < 1000 ms)\n",
      median(katalog), *std::min_element(katalog.begin(), katalog.end()));

  std::vector<double> live;
  std::size_t gelesen = 0;
  for (int i = 0; i < laeufe; ++i) {
    a = Uhr::now();
    // Opened anew in each round, so the cost of connecting is part of the figure. The connection
    // closes at the end of the round, after the time has been taken.
    store::Db db = mixxx::verbindung(mixxx);
    auto neu = mixxx::neuester_titel(db);
    auto letzte = mixxx::letzte_titel(db, 8);
    auto set = mixxx::session_titel(db);
    live.push_back(ms_seit(a));
    // Using the results gives the reads a visible effect and supplies the average printed at the
    // end, which is an integer division and so rounded down.
    gelesen += (neu ? 1 : 0) + letzte.size() + set.size();
  }
  std::vector<double> sortiert = live;
  std::sort(sortiert.begin(), sortiert.end());
  // With the default of 2,000 reads the 99th percentile is the value at index 1980 of the sorted
  // times.
  std::printf(
      "Live-Lesung (verbindung + neuester_titel + letzte_titel + session_titel): "
      "Median %.3f ms, p99 %.3f ms aus %d   (Ziel: Median < 2 ms)\n",
      median(live), sortiert[sortiert.size() * 99 / 100], laeufe);
  std::printf("  (%zu Titel je Lesung)\n", gelesen / static_cast<std::size_t>(laeufe));
  fs::remove_all(dir);
  return 0;
}
