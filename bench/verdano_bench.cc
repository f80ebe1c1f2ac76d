// The back office Verdano under the load of a full installation, on both
// engines one after the other: an SQLite file in a temporary folder, then a
// throwaway PostgreSQL cluster (scripts/pg_cluster.sh) that is removed at the
// end. Each engine gets its own real `verdano serve` (access log off):
//
//   - 1,000 DJ accounts through the operator command `verdano dj-anlegen`
//     (cheap Argon2id cost, several processes at once) and three accounts at
//     the server's default cost for the login figures;
//   - 50 sessions of 40 titles per DJ (2 million plays), uploaded by 8
//     keep-alive clients, 10 sessions of one DJ per upload;
//   - the collective route with the default cap, then logins at the default
//     Argon2id cost.
//
// The titles are laid out so that exactly 200,000 transitions are made by at
// least 3 different DJs: every session holds 13 "shared pair" slots
// (title a_p followed by b_p) separated by titles of that session alone.
// Slot g = (dj*50 + session)*13 + k takes pair p = g mod 200,000; a DJ owns
// 650 consecutive slots, so the 650,000 slots give every pair to 3 or 4
// different DJs. Every other transition touches a title of one session only.
// The count is checked once through the collective route of a second server
// whose cap is large enough.
//
// Prints figures beside the goals; nothing is asserted.
//
//   build/<dir>/bin/bench_verdano [--klein] [--nur sqlite|postgresql]
//     --klein  100 DJs instead of 1,000 (20,000 shared transitions)
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "tests/support/prozess.h"
#include "verdano/speicher.h"

extern char** environ;

namespace {

using namespace kelvo;
using Uhr = std::chrono::steady_clock;

constexpr int SESSIONS = 50;          // per DJ
constexpr int TITEL = 40;             // per session
constexpr int PAARE_JE_SESSION = 13;  // shared pair slots per session
constexpr int SESSIONS_JE_UPLOAD = 10;
constexpr int KLIENTEN = 8;
constexpr int COLLECTIVE_ANFRAGEN = 50;
constexpr int ANMELDUNGEN = 20;
constexpr int STANDARD_KONTEN = 3;  // accounts at the default Argon2id cost
constexpr int MINDEST_DJS = 3;      // the server's default

const std::string SKRIPT = std::string(KELVO_SOURCE_DIR) + "/scripts/pg_cluster.sh";
const std::string VERDANO = std::string(KELVO_BIN_DIR) + "/verdano";

double ms_seit(Uhr::time_point a) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - a).count();
}
double s_seit(Uhr::time_point a) { return std::chrono::duration<double>(Uhr::now() - a).count(); }

struct Verteilung {
  std::size_t n = 0;
  double median = 0, p99 = 0, max = 0;
};

Verteilung verteilung(std::vector<double> v) {
  Verteilung d;
  if (v.empty()) return d;
  std::sort(v.begin(), v.end());
  d.n = v.size();
  d.median = v[v.size() / 2];
  d.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  d.max = v.back();
  return d;
}

// The environment of the child programs: this one without VERDANO_*
// variables, so that no setting from outside changes the measurement.
std::map<std::string, std::string> ohne_verdano_umgebung() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VERDANO_", 8) == 0) {
      const char* gleich = std::strchr(*e, '=');
      env[std::string(*e, gleich ? static_cast<std::size_t>(gleich - *e) : std::strlen(*e))] = "";
    }
  return env;
}

std::vector<std::string> kindumgebung() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VERDANO_", 8) != 0) out.emplace_back(*e);
  return out;
}

std::string lies_datei(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `verdano` with `args`, writes `eingabe` to its standard input and
// waits; standard error goes to `fehlerdatei`. The exit status.
int verdano_mit_eingabe(const std::vector<std::string>& args, const std::string& eingabe,
                        const std::string& fehlerdatei) {
  static const std::vector<std::string> env_texte = kindumgebung();
  std::vector<char*> envp;
  for (const auto& s : env_texte) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  std::vector<std::string> argv_texte{VERDANO};
  argv_texte.insert(argv_texte.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_texte) argv.push_back(s.data());
  argv.push_back(nullptr);

  int rohr[2];
  if (::pipe2(rohr, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, rohr[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, fehlerdatei.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, VERDANO.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(rohr[0]);
  if (rc != 0) {
    ::close(rohr[1]);
    throw std::runtime_error("posix_spawn " + VERDANO + ": " + std::strerror(rc));
  }
  const std::string zeile = eingabe + "\n";
  [[maybe_unused]] auto geschrieben = ::write(rohr[1], zeile.data(), zeile.size());
  ::close(rohr[1]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string dj_name(int dj) {
  char b[16];
  std::snprintf(b, sizeof b, "dj%04d", dj);
  return b;
}
std::string passwort_von(const std::string& name) { return "pw-" + name + "-geheim"; }

// Creates the accounts with `verdano dj-anlegen … --passwort-stdin`, at most
// `parallel` processes at once; `kosten` are extra options (the cheap hash).
void lege_konten_an(const std::string& datenbank, const std::vector<std::string>& namen,
                    const std::vector<std::string>& kosten, int parallel,
                    const std::string& ordner) {
  std::atomic<std::size_t> naechster{0};
  std::mutex m;
  std::string erster_fehler;
  std::vector<std::thread> t;
  for (int k = 0; k < parallel; ++k) {
    t.emplace_back([&, k] {
      const std::string fehlerdatei = ordner + "/anlegen" + std::to_string(k) + ".err";
      for (std::size_t i = naechster++; i < namen.size(); i = naechster++) {
        std::vector<std::string> args{"dj-anlegen",       namen[i],      namen[i],
                                      "--passwort-stdin", "--datenbank", datenbank};
        args.insert(args.end(), kosten.begin(), kosten.end());
        if (verdano_mit_eingabe(args, passwort_von(namen[i]), fehlerdatei) != 0) {
          std::lock_guard l(m);
          if (erster_fehler.empty()) erster_fehler = namen[i] + ": " + lies_datei(fehlerdatei);
        }
      }
    });
  }
  for (auto& x : t) x.join();
  if (!erster_fehler.empty()) throw std::runtime_error("dj-anlegen: " + erster_fehler);
}

// The generated history (see the top of the file).
class Verlauf {
 public:
  explicit Verlauf(int djs) : djs_(djs), paare_(200 * djs) {}

  int djs() const { return djs_; }
  int paare() const { return paare_; }
  int uploads() const { return djs_ * SESSIONS / SESSIONS_JE_UPLOAD; }
  long long plays() const { return static_cast<long long>(djs_) * SESSIONS * TITEL; }

  // How many pairs are used by at least `mindest` different DJs. A DJ's 650
  // slots are consecutive and fewer than the pool, so every use of a pair
  // falls to another DJ.
  long long qualifizierend(int mindest) const {
    const long long slots = static_cast<long long>(djs_) * SESSIONS * PAARE_JE_SESSION;
    long long n = 0;
    for (long long p = 0; p < paare_; ++p) {
      const long long nutzungen = slots / paare_ + (p < slots % paare_ ? 1 : 0);
      if (nutzungen >= mindest) ++n;
    }
    return n;
  }

  // Upload `u`: DJ u mod djs, its sessions (u / djs)*10 … +9, so the
  // clients at any moment upload for different DJs.
  int dj_von(int u) const { return u % djs_; }

  std::string upload(int u) const {
    const int dj = dj_von(u);
    const int erste = (u / djs_) * SESSIONS_JE_UPLOAD;
    std::string b;
    b.reserve(80000);
    b += "{\"sessions\":[";
    for (int s = erste; s < erste + SESSIONS_JE_UPLOAD; ++s) {
      if (s != erste) b += ',';
      sitzung(b, dj, s);
    }
    b += "]}";
    return b;
  }

 private:
  void sitzung(std::string& b, int dj, int s) const {
    char kopf[256];
    const int tag = 1 + (dj * 7 + s) % 28;
    const int monat = 1 + s % 12;
    std::snprintf(
        kopf, sizeof kopf,
        "{\"source\":\"djay\",\"source_uuid\":\"bench-%d-%d\","
        "\"started_at\":\"2024-%02d-%02dT20:00:00Z\",\"ended_at\":\"2024-%02d-%02dT23:20:00Z\","
        "\"tracks\":[",
        dj, s, monat, tag, monat, tag);
    b += kopf;
    for (int pos = 1; pos <= TITEL; ++pos) {
      const int k = (pos - 1) / 3, stelle = (pos - 1) % 3;
      std::string artist, title;
      if (k < PAARE_JE_SESSION && stelle < 2) {
        const long long g = (static_cast<long long>(dj) * SESSIONS + s) * PAARE_JE_SESSION + k;
        const long long p = g % paare_;
        artist = "Artist " + std::to_string(p % 5000);
        title = (stelle == 0 ? "Shared A " : "Shared B ") + std::to_string(p);
      } else {
        artist = "Solo " + std::to_string(dj);
        title = "Track " + std::to_string(dj) + "-" + std::to_string(s) + "-" + std::to_string(pos);
      }
      char t[384];
      const int minute = (pos - 1) * 5;
      std::snprintf(
          t, sizeof t,
          "%s{\"position\":%d,\"played_at\":\"2024-%02d-%02dT%02d:%02d:00Z\","
          "\"artist\":\"%s\",\"title\":\"%s\",\"bpm\":%.1f,\"tonart\":\"%dA\",\"energie\":%d}",
          pos == 1 ? "" : ",", pos, monat, tag, 20 + minute / 60, minute % 60, artist.c_str(),
          title.c_str(), 90.0 + (pos * 7 + dj) % 40, 1 + (pos + s) % 12, (pos * 13 + dj) % 101);
      b += t;
    }
    b += "]}";
  }

  int djs_;
  int paare_;
};

long vm_kb(pid_t pid, const char* feld) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  const std::size_t n = std::strlen(feld);
  while (std::getline(in, zeile))
    if (zeile.compare(0, n, feld) == 0) return std::stol(zeile.substr(n));
  return -1;
}

// `verdano serve` on a free port with the access log off.
std::unique_ptr<testing::Prozess> starte_server(const std::string& datenbank, int& port,
                                                const std::vector<std::string>& extra = {}) {
  port = testing::freier_port();
  std::vector<std::string> args{
      "serve", "--datenbank", datenbank, "--port", std::to_string(port), "--zugriffslog", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto p = std::make_unique<testing::Prozess>(VERDANO, args, ohne_verdano_umgebung());
  if (!p->warte_auf_port(port, 120))
    throw std::runtime_error("verdano serve startet nicht: " + p->fehler());
  return p;
}

// The Argon2id parameters the server named at start ("Argon2id N
// Durchgaenge, M MiB").
std::string argon_zeile(const testing::Prozess& p) {
  const std::string err = p.fehler();
  const auto a = err.find("Argon2id");
  if (a == std::string::npos) return "(nicht gemeldet)";
  return err.substr(a, err.find('\n', a) - a);
}

std::unique_ptr<httplib::Client> klient(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_keep_alive(true);
  c->set_connection_timeout(10, 0);
  c->set_read_timeout(300, 0);
  c->set_write_timeout(300, 0);
  return c;
}

// A login through the route; the token, or none when it failed.
std::optional<std::string> anmelden(httplib::Client& c, const std::string& name) {
  const Json body{{"username", name}, {"password", passwort_von(name)}};
  auto r = c.Post("/api/?route=dj-anmelden", body.dump(), "application/json");
  if (!r || r->status != 200) return std::nullopt;
  Json j = Json::parse(r->body, nullptr, false);
  if (!j.is_object() || !j.contains("token") || !j["token"].is_string()) return std::nullopt;
  return j["token"].get<std::string>();
}

const char* const COLLECTIVE = "/api/?route=dj-sessions/collective";

// The number of transitions in a collective answer; -1 for a failed one.
long long zaehle_uebergaenge(const httplib::Result& r) {
  if (!r || r->status != 200) return -1;
  Json j = Json::parse(r->body, nullptr, false);
  if (!j.is_object() || !j.contains("uebergaenge") || !j["uebergaenge"].is_array()) return -1;
  return static_cast<long long>(j["uebergaenge"].size());
}

struct Befund {
  std::string engine;
  std::string argon;
  double anlegen_s = 0, tokens_s = 0, upload_s = 0;
  int uploads = 0, upload_fehler = 0;
  long long plays = 0, plays_gemeldet = 0;
  Verteilung upload, collective, login;
  double collective_erste_ms = 0;
  long long qualifizierend = -1, erwartet = 0, collective_n = -1;
  long long collective_bytes = 0;
  int login_fehler = 0, collective_fehler = 0;
  std::int64_t groesse = -1;
  long hwm_kb = -1, rss_kb = -1;
};

std::string mb(double bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", bytes / 1e6);
  return b;
}

Befund miss_engine(const std::string& engine, const std::string& datenbank, const Verlauf& v,
                   const std::string& ordner) {
  Befund b;
  b.engine = engine;
  b.uploads = v.uploads();
  b.plays = v.plays();
  b.erwartet = v.qualifizierend(MINDEST_DJS);
  std::printf("\n== %s (%s)\n", engine.c_str(), datenbank.c_str());
  std::fflush(stdout);

  // Accounts: the many with a cheap hash, several processes at once; the
  // login accounts at the default cost.
  auto a = Uhr::now();
  std::vector<std::string> namen;
  for (int dj = 0; dj < v.djs(); ++dj) namen.push_back(dj_name(dj));
  // The first alone: it creates the database and its schema.
  lege_konten_an(datenbank, {namen[0]}, {"--passwort-ops", "1", "--passwort-mem", "8"}, 1, ordner);
  namen.erase(namen.begin());
  lege_konten_an(datenbank, namen, {"--passwort-ops", "1", "--passwort-mem", "8"}, 4, ordner);
  std::vector<std::string> standard;
  for (int i = 1; i <= STANDARD_KONTEN; ++i) standard.push_back("anmeldung" + std::to_string(i));
  lege_konten_an(datenbank, standard, {}, 1, ordner);
  b.anlegen_s = s_seit(a);
  std::printf(
      "Konten: %d DJs (Argon2id 1 Durchgang, 8 KiB; 4 Prozesse `verdano dj-anlegen` "
      "gleichzeitig) + %d mit Standardkosten fuer die Anmeldung: %.1f s\n",
      v.djs(), STANDARD_KONTEN, b.anlegen_s);
  std::fflush(stdout);

  int port = 0;
  auto server = starte_server(datenbank, port);
  b.argon = argon_zeile(*server);
  std::string gebunden = server->ausgabe();
  while (!gebunden.empty() && gebunden.back() == '\n') gebunden.pop_back();
  std::printf("Server: %s; %s\n", b.argon.c_str(), gebunden.c_str());

  // One token per DJ (cheap hashes: this is no login measurement).
  a = Uhr::now();
  std::vector<std::string> tokens(static_cast<std::size_t>(v.djs()));
  {
    std::atomic<int> naechster{0}, fehler{0};
    std::vector<std::thread> t;
    for (int k = 0; k < KLIENTEN; ++k)
      t.emplace_back([&] {
        auto c = klient(port);
        for (int dj = naechster++; dj < v.djs(); dj = naechster++) {
          auto tok = anmelden(*c, dj_name(dj));
          if (tok)
            tokens[static_cast<std::size_t>(dj)] = *tok;
          else
            ++fehler;
        }
      });
    for (auto& x : t) x.join();
    if (fehler)
      throw std::runtime_error(std::to_string(fehler.load()) + " Anmeldungen fehlgeschlagen");
  }
  b.tokens_s = s_seit(a);
  std::printf("Tokens fuer %d DJs (8 Klienten): %.1f s\n", v.djs(), b.tokens_s);
  std::fflush(stdout);

  // Uploads: 8 keep-alive clients, each upload 10 sessions of one DJ.
  {
    std::atomic<int> naechster{0};
    std::atomic<long long> gemeldet{0};
    std::atomic<int> fehler{0};
    std::mutex m;
    std::string erster_fehler;
    std::vector<std::vector<double>> zeiten(KLIENTEN);
    std::atomic<int> fertig{0};
    a = Uhr::now();
    std::vector<std::thread> t;
    for (int k = 0; k < KLIENTEN; ++k)
      t.emplace_back([&, k] {
        auto c = klient(port);
        for (int u = naechster++; u < v.uploads(); u = naechster++) {
          const std::string body = v.upload(u);
          const httplib::Headers kopf{
              {"X-Upload-Token", tokens[static_cast<std::size_t>(v.dj_von(u))]}};
          const auto t0 = Uhr::now();
          auto r = c->Post("/api/?route=dj-sessions/upload", kopf, body, "application/json");
          zeiten[static_cast<std::size_t>(k)].push_back(ms_seit(t0));
          Json j = r && r->status == 200 ? Json::parse(r->body, nullptr, false) : Json();
          if (!j.is_object() || j.value("neu", -1) != SESSIONS_JE_UPLOAD) {
            ++fehler;
            std::lock_guard l(m);
            if (erster_fehler.empty())
              erster_fehler = r ? std::to_string(r->status) + " " + r->body.substr(0, 300)
                                : "keine Antwort (" + httplib::to_string(r.error()) + ")";
          } else {
            gemeldet += j.value("titel", 0LL);
          }
          const int f = ++fertig;
          if (f % std::max(1, v.uploads() / 10) == 0) {
            std::lock_guard l(m);
            std::printf("  ... %d/%d Uploads nach %.0f s\n", f, v.uploads(), s_seit(a));
            std::fflush(stdout);
          }
        }
      });
    for (auto& x : t) x.join();
    b.upload_s = s_seit(a);
    std::vector<double> alle;
    for (const auto& z : zeiten) alle.insert(alle.end(), z.begin(), z.end());
    b.upload = verteilung(alle);
    b.upload_fehler = fehler;
    b.plays_gemeldet = gemeldet;
    if (!erster_fehler.empty()) std::printf("Erster Upload-Fehler: %s\n", erster_fehler.c_str());
  }
  std::printf(
      "Uploads: %d zu je %d Sessions eines DJs (%d Titel), %d Klienten mit keep-alive: "
      "%.1f s, %.1f Uploads/s, %lld Plays gemeldet (erwartet %lld), %d Fehler\n",
      b.uploads, SESSIONS_JE_UPLOAD, SESSIONS_JE_UPLOAD * TITEL, KLIENTEN, b.upload_s,
      b.uploads / b.upload_s, b.plays_gemeldet, b.plays, b.upload_fehler);
  std::printf(
      "  Upload: Median %.1f ms, p99 %.1f ms, max %.1f ms   (Ziel PostgreSQL: p99 < 250 ms)\n",
      b.upload.median, b.upload.p99, b.upload.max);
  std::fflush(stdout);

  const httplib::Headers token_kopf{{"X-Upload-Token", tokens[0]}};

  // The qualifying transitions, counted once through a second server on the
  // same database whose cap lets all of them through.
  {
    int port2 = 0;
    auto pruefer = starte_server(datenbank, port2, {"--hoechstens", "10000000", "--threads", "1"});
    auto c = klient(port2);
    b.qualifizierend = zaehle_uebergaenge(c->Get(COLLECTIVE, token_kopf));
    pruefer->beende();
  }
  std::printf(
      "Gemeinsame Uebergaenge (>= %d DJs), ueber die Route ohne Obergrenze gezaehlt: "
      "%lld (erwartet %lld)%s\n",
      MINDEST_DJS, b.qualifizierend, b.erwartet,
      b.qualifizierend == b.erwartet ? "" : "  ABWEICHUNG");
  std::fflush(stdout);

  // Collective route with the default cap.
  {
    auto c = klient(port);
    std::vector<double> zeiten;
    for (int i = 0; i < COLLECTIVE_ANFRAGEN; ++i) {
      const auto t0 = Uhr::now();
      auto r = c->Get(COLLECTIVE, token_kopf);
      const double ms = ms_seit(t0);
      if (i == 0) {
        b.collective_erste_ms = ms;
        b.collective_n = zaehle_uebergaenge(r);
        b.collective_bytes = r ? static_cast<long long>(r->body.size()) : -1;
      }
      if (!r || r->status != 200) ++b.collective_fehler;
      zeiten.push_back(ms);
    }
    b.collective = verteilung(zeiten);
  }
  std::printf(
      "Collective (Standard-Obergrenze): %lld Uebergaenge, %s je Antwort; %zu Anfragen: "
      "Median %.1f ms, p99 %.1f ms (erste %.1f ms), %d Fehler   (Ziel: Median < 100 ms "
      "bei 200000 gemeinsamen Uebergaengen)\n",
      b.collective_n, mb(static_cast<double>(b.collective_bytes)).c_str(), b.collective.n,
      b.collective.median, b.collective.p99, b.collective_erste_ms, b.collective_fehler);
  std::fflush(stdout);

  // Logins at the default Argon2id cost, one after the other.
  {
    auto c = klient(port);
    std::vector<double> zeiten;
    for (int i = 0; i < ANMELDUNGEN; ++i) {
      const auto t0 = Uhr::now();
      auto tok = anmelden(*c, standard[static_cast<std::size_t>(i) % standard.size()]);
      zeiten.push_back(ms_seit(t0));
      if (!tok) ++b.login_fehler;
    }
    b.login = verteilung(zeiten);
  }
  std::printf(
      "Anmeldung (%s): %zu nacheinander: Median %.1f ms, p99 %.1f ms, %d Fehler   "
      "(Ziel: < 300 ms)\n",
      b.argon.c_str(), b.login.n, b.login.median, b.login.p99, b.login_fehler);

  b.hwm_kb = vm_kb(server->pid(), "VmHWM:");
  b.rss_kb = vm_kb(server->pid(), "VmRSS:");
  b.groesse = verdano::oeffne_speicher(datenbank)->groesse();
  std::printf("Datenbank: %s (%s)\n", mb(static_cast<double>(b.groesse)).c_str(),
              engine == "sqlite" ? "Datei + -wal" : "pg_database_size");
  std::printf("Server-Speicher: Spitze (VmHWM) %.1f MB, jetzt (VmRSS) %.1f MB\n", b.hwm_kb / 1024.0,
              b.rss_kb / 1024.0);
  const int ende = server->beende();
  if (ende != 0) std::printf("verdano serve endete mit %d: %s\n", ende, server->fehler().c_str());
  std::fflush(stdout);
  return b;
}

// A throwaway PostgreSQL cluster in a folder; removed by the destructor.
class Cluster {
 public:
  explicit Cluster(std::string ordner) : ordner_(std::move(ordner)) {
    const std::string aus =
        testing::befehl("bash " + SKRIPT + " start " + ordner_ + " 2>&1 && echo GESTARTET");
    if (aus.find("GESTARTET") == std::string::npos)
      throw std::runtime_error("PostgreSQL startet nicht: " + aus);
    std::ifstream in(ordner_ + "/uri");
    std::getline(in, uri_);
    if (uri_.empty()) throw std::runtime_error("pg_cluster.sh schrieb keine URI");
  }
  ~Cluster() { testing::befehl("bash " + SKRIPT + " weg " + ordner_ + " 2>&1"); }
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  const std::string& uri() const { return uri_; }

 private:
  std::string ordner_, uri_;
};

void zusammenfassung(const std::vector<Befund>& befunde) {
  std::printf("\n== Zusammenfassung\n");
  std::printf("%-34s", "");
  for (const auto& b : befunde) std::printf("%-16s", b.engine.c_str());
  std::printf("Ziel\n");
  auto zeile = [&](const char* name, auto wert, const char* ziel) {
    std::printf("%-34s", name);
    for (const auto& b : befunde) std::printf("%-16s", wert(b).c_str());
    std::printf("%s\n", ziel);
  };
  auto zahl = [](const char* f, double x) {
    char s[32];
    std::snprintf(s, sizeof s, f, x);
    return std::string(s);
  };
  zeile(
      "Uploads/s (8 Klienten)",
      [&](const Befund& b) { return zahl("%.1f", b.uploads / b.upload_s); }, "");
  zeile(
      "Upload Median / p99 ms",
      [&](const Befund& b) {
        return zahl("%.0f", b.upload.median) + " / " + zahl("%.0f", b.upload.p99);
      },
      "p99 < 250 (PostgreSQL)");
  zeile(
      "Gemeinsame Uebergaenge", [&](const Befund& b) { return std::to_string(b.qualifizierend); },
      "");
  zeile(
      "Collective: Uebergaenge", [&](const Befund& b) { return std::to_string(b.collective_n); },
      "");
  zeile(
      "Collective Median / p99 ms",
      [&](const Befund& b) {
        return zahl("%.1f", b.collective.median) + " / " + zahl("%.1f", b.collective.p99);
      },
      "Median < 100");
  zeile(
      "Anmeldung Median / p99 ms",
      [&](const Befund& b) {
        return zahl("%.0f", b.login.median) + " / " + zahl("%.0f", b.login.p99);
      },
      "< 300");
  zeile(
      "Datenbank", [&](const Befund& b) { return mb(static_cast<double>(b.groesse)); }, "");
  zeile(
      "Server-Spitze (VmHWM)", [&](const Befund& b) { return zahl("%.1f MB", b.hwm_kb / 1024.0); },
      "");
}

}  // namespace

int main(int argc, char** argv) {
  bool klein = false;
  std::string nur;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--klein") {
      klein = true;
    } else if (a == "--nur" && i + 1 < argc) {
      nur = argv[++i];
      if (nur != "sqlite" && nur != "postgresql") {
        std::fprintf(stderr, "--nur sqlite|postgresql\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "Aufruf: bench_verdano [--klein] [--nur sqlite|postgresql]\n");
      return 2;
    }
  }
  if (::access(VERDANO.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s fehlt (Ziel verdano bauen)\n", VERDANO.c_str());
    return 1;
  }
  const Verlauf v(klein ? 100 : 1000);
  std::printf(
      "Verdano: %d DJs x %d Sessions x %d Titel = %lld Plays; je Upload %d Sessions eines "
      "DJs (%d Uploads, %d Klienten mit keep-alive); %d gemeinsame Titelpaare, jedes von "
      "3 oder 4 DJs gespielt\n",
      v.djs(), SESSIONS, TITEL, v.plays(), SESSIONS_JE_UPLOAD, v.uploads(), KLIENTEN, v.paare());
  // The machine's state, since the figures depend on what else runs.
  std::string last = lies_datei("/proc/loadavg");
  while (!last.empty() && last.back() == '\n') last.pop_back();
  std::printf("Rechner: %u Kerne, /proc/loadavg %s\n", std::thread::hardware_concurrency(),
              last.c_str());
  std::fflush(stdout);
  const auto anfang = Uhr::now();
  std::vector<Befund> befunde;
  int rc = 0;
  try {
    if (nur.empty() || nur == "sqlite") {
      testing::TempOrdner ordner;
      befunde.push_back(miss_engine("sqlite", ordner / "verdano.sqlite", v, ordner.pfad()));
    }
    if (nur.empty() || nur == "postgresql") {
      testing::TempOrdner ordner;
      auto a = Uhr::now();
      Cluster cluster(ordner / "pg");
      std::printf("\nPostgreSQL-Cluster gestartet in %.1f s\n", s_seit(a));
      befunde.push_back(miss_engine("postgresql", cluster.uri(), v, ordner.pfad()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_verdano: %s\n", e.what());
    rc = 1;
  }
  if (!befunde.empty()) zusammenfassung(befunde);
  std::printf("\nGesamtdauer: %.0f s\n", s_seit(anfang));
  return rc;
}
