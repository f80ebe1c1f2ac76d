// Speed of the service's live answers on a DJ library at full size: 100,000
// catalogue titles, 50,000 online facts, 20,000 occasion profiles, 20,000
// tag rows and a djay history of 200,000 items with a running set. Starts the
// real `backend` program, then measures /jetzt and /fuer over loopback with
// one and with eight clients (median, 99th percentile, requests per second),
// the service's resident memory and its start-up time to the bound port.
// Prints figures; nothing is asserted.
//
//   build/<dir>/bin/bench_engine [requests per client, default 200]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace {

using namespace kelvo;
using Uhr = std::chrono::steady_clock;
constexpr Mikros SEK = 1000000;

const char* GENRES[] = {"Afrobeat", "Hip Hop", "R&B", "Pop", "House", "Reggaeton",
                        "Dancehall", "Disco", "Rock", "Schlager", "Amapiano", "Trap"};
const char* FAMILIEN[] = {"afro", "rap", "rnb", "pop", "edm", "latin",
                          "reggae", "funk", "rock", "schlager", "afro", "rap"};
const char* REGIONEN[] = {"naija", "afrofrench", "congo", "latin", "dancehall", "deutsch", "afro"};
const char* STIMMUNGEN[] = {"party", "chill", "romantik", "klassiker", "elegant"};

std::string artist(int i) { return "Artist " + std::to_string(i % 20000); }
std::string titel(int i) { return "Title Number " + std::to_string(i); }

void lerne(const std::string& pfad) {
  auto db = store::Db::schreiben(pfad, store::BUSY_STANDARD);
  for (auto t : store::alle_tabellen()) store::lege_an(db, t);
  std::mt19937 zufall(7);
  db.exec("BEGIN");
  {
    auto st = db.prepare(
        "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title, genre, familie) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < 100000; ++i) {
      const int g = static_cast<int>(zufall() % 12);
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      st.bind_real(2, 80 + (zufall() % 600) / 10.0);
      st.bind(3, static_cast<std::int64_t>(zufall() % 24));
      st.bind(4, std::string_view(artist(i)));
      st.bind(5, std::string_view(titel(i)));
      st.bind(6, std::string_view(GENRES[g]));
      if (i % 10 == 0) st.bind_null(7);
      else st.bind(7, std::string_view(FAMILIEN[g]));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO online_info (nkey, jahr, hoerer, genre_online) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < 100000; i += 2) {
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      st.bind(2, static_cast<std::int64_t>(1980 + zufall() % 45));
      st.bind(3, static_cast<std::int64_t>(zufall() % 500000));
      st.bind(4, std::string_view(GENRES[zufall() % 12]));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO track_anlass (nkey, hochzeit, geburtstag, club, firma, phase_name) "
        "VALUES (?, ?, ?, ?, ?, 'Peak')");
    for (int i = 0; i < 100000; i += 5) {
      st.reset();
      st.bind(1, std::string_view(keys::anlass_titelkey(artist(i), titel(i))));
      for (int k = 2; k <= 5; ++k) st.bind(k, static_cast<std::int64_t>(zufall() % 5));
      st.step();
    }
  }
  {
    auto st = db.prepare(
        "INSERT INTO track_tags (nkey, regionen, stimmungen, phasen) VALUES (?, ?, ?, ?)");
    for (int i = 1; i < 100000; i += 5) {
      Json r, m, p;
      r[REGIONEN[zufall() % 7]] = 1 + zufall() % 3;
      r[REGIONEN[zufall() % 7]] = 1 + zufall() % 3;
      m[STIMMUNGEN[zufall() % 5]] = 1 + zufall() % 3;
      p["party"] = zufall() % 2;
      st.reset();
      st.bind(1, std::string_view(keys::nkey(artist(i), titel(i))));
      st.bind(2, std::string_view(r.dump()));
      st.bind(3, std::string_view(m.dump()));
      st.bind(4, std::string_view(p.dump()));
      st.step();
    }
  }
  db.exec("COMMIT");
}

// 200,000 history items in evenings of 50; the last evening is running, its
// newest title started 30 s ago.
void djay_verlauf(const std::string& pfad, Mikros jetzt) {
  std::filesystem::create_directories(std::filesystem::path(pfad).parent_path());
  djay::test::DjaySchreiber w(pfad);
  std::mt19937 zufall(11);
  w.beginne();
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const int abend = i / 50;
    const int rest = n - 1 - i;
    const Mikros start = rest < 50 ? jetzt - (30 + rest * 200) * SEK
                                   : jetzt - (4000 - abend) * 86400LL * SEK + (i % 50) * 200 * SEK;
    const int t = static_cast<int>(zufall() % 100000);
    w.verlauf({djay::test::uuid_aus(static_cast<std::uint64_t>(i) + 1),
               djay::test::uuid_aus(1000000000ULL + static_cast<std::uint64_t>(abend)), artist(t),
               titel(t), start});
  }
  w.beende();
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  while (std::getline(in, zeile))
    if (zeile.rfind("VmRSS:", 0) == 0) return std::stol(zeile.substr(6));
  return -1;
}

struct Messung {
  double median_ms = 0, p99_ms = 0, rps = 0;
  int fehler = 0;
};

Messung miss(int port, const std::vector<std::string>& ziele, int klienten, int je_klient) {
  std::vector<std::vector<double>> zeiten(klienten);
  std::vector<int> fehler(klienten, 0);
  const auto anfang = Uhr::now();
  std::vector<std::thread> t;
  for (int k = 0; k < klienten; ++k) {
    t.emplace_back([&, k] {
      for (int i = 0; i < je_klient; ++i) {
        const auto a = Uhr::now();
        std::string body;
        const int s = testing::http_anfrage(port, "GET", ziele[(i + k) % ziele.size()], {}, "", &body);
        zeiten[k].push_back(std::chrono::duration<double, std::milli>(Uhr::now() - a).count());
        if (s != 200) ++fehler[k];
      }
    });
  }
  for (auto& x : t) x.join();
  const double sek = std::chrono::duration<double>(Uhr::now() - anfang).count();
  std::vector<double> alle;
  Messung m;
  for (int k = 0; k < klienten; ++k) {
    alle.insert(alle.end(), zeiten[k].begin(), zeiten[k].end());
    m.fehler += fehler[k];
  }
  std::sort(alle.begin(), alle.end());
  m.median_ms = alle[alle.size() / 2];
  m.p99_ms = alle[std::min(alle.size() - 1, alle.size() * 99 / 100)];
  m.rps = static_cast<double>(alle.size()) / sek;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int je_klient = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  testing::TempOrdner heim;
  const std::string djay_db =
      heim.pfad() + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  auto a = Uhr::now();
  lerne(heim / "k.db");
  djay_verlauf(djay_db, jetzt_mikros());
  std::printf("Erzeugt in %.1f s: 100000 Titel, 50000 online_info, 20000 track_anlass, "
              "20000 track_tags, 200000 djay-Verlaufseintraege\n",
              std::chrono::duration<double>(Uhr::now() - a).count());

  const int port = testing::freier_port();
  a = Uhr::now();
  testing::Prozess p(std::string(KELVO_BIN_DIR) + "/backend", {std::to_string(port)},
                     {{"HOME", heim.pfad()},
                      {"KELVO_DB", heim / "k.db"},
                      {"RIROVIZOVA_CONF", heim / "r.conf"},
                      {"RIROVIZOVA_URL", "http://127.0.0.1:9"},
                      {"KELVO_RESSOURCEN", std::string(KELVO_BIN_DIR) + "/resources"},
                      {"SERATO_DIR", heim / "kein_serato"},
                      {"DJAY_DB", djay_db},
                      {"LASTFM_KEY", ""},
                      {"KELVO_CODE_BEREIT", "1"}});
  if (!p.warte_auf_port(port, 120)) {
    std::fprintf(stderr, "Dienst startet nicht: %s\n", p.fehler().c_str());
    return 1;
  }
  const double start_s = std::chrono::duration<double>(Uhr::now() - a).count();
  std::printf("Start bis zum gebundenen Port: %.2f s (%s)\n", start_s, p.ausgabe().c_str());
  std::printf("Speicher nach dem Start (VmRSS): %.1f MB\n", rss_kb(p.pid()) / 1024.0);

  std::string body;
  // The first request builds the lazy caches (tag information, feature
  // index, energy levels, the derived library view).
  a = Uhr::now();
  testing::http_anfrage(port, "GET", "/jetzt", {}, "", &body);
  std::printf("Erste /jetzt-Anfrage (baut die Caches): %.1f ms\n",
              std::chrono::duration<double, std::milli>(Uhr::now() - a).count());
  Json j = Json::parse(body, nullptr, false);
  if (!j.is_object() || j.value("warten", false)) {
    std::fprintf(stderr, "Kein laufender Titel: %s\n", body.substr(0, 300).c_str());
  } else {
    std::printf("/jetzt: %s, %zu Vorschlaege, %zu mein_stil, %zu Curveballs\n",
                j["titel"].dump().c_str(), j["vorschlaege"].size(), j["mein_stil"].size(),
                j["curveball"].size());
  }
  std::vector<std::string> fuer;
  for (int i = 0; i < 50; ++i) {
    const int t = i * 1999 % 100000;
    fuer.push_back("/fuer?artist=" + std::string("Artist+") + std::to_string(t % 20000) +
                   "&title=Title+Number+" + std::to_string(t));
  }
  for (const auto& [name, ziele] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"/jetzt", {"/jetzt"}},
                                                                     {"/fuer", fuer}}) {
    for (int klienten : {1, 8}) {
      Messung m = miss(port, ziele, klienten, klienten == 1 ? je_klient : je_klient / 4);
      std::printf("%-7s %d Klient(en): Median %.2f ms, p99 %.2f ms, %.1f Anfragen/s, %d Fehler\n",
                  name.c_str(), klienten, m.median_ms, m.p99_ms, m.rps, m.fehler);
    }
  }
  std::printf("Speicher des Dienstes (VmRSS): %.1f MB\n", rss_kb(p.pid()) / 1024.0);
  p.beende();
  return 0;
}
