/*
 * Answers HTTP GET requests on a loopback port from a map of canned JSON texts. A handler on the
 * server's worker threads turns each request into a FakeAnfrage, logs it, builds a text key from
 * path and query, and looks up the body a setter stored under that key. The key formats in handler
 * and setters must therefore match exactly. Answers, log, disturbance and delays are shared with
 * the test's threads and guarded by mu_.
 */
#include "tests/support/musik_fake.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kelvo::testing {
namespace {

int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding only ("+" stays a plus sign: the clients never send one
// for a blank, and a test must see it if they did).
std::string dekodiere(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape counts only when two hex digits follow, otherwise the percent sign is copied as it
    // stands. "%2B" gives 2 * 16 + 11 = 43, a plus sign; "%4" at the end stays unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hexwert(s[i + 1]) >= 0 && hexwert(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" inside a value is not taken for a
// separator. Order and repeated keys are kept, empty parts dropped: "/search?q=a%26b&&x" gives (q,
// a&b) and (x, "").
std::vector<std::pair<std::string, std::string>> zerlege_query(const std::string& ziel) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = ziel.find('?');
  if (q == std::string::npos) return out;
  std::string rest = ziel.substr(q + 1);
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    auto amp = rest.find('&', pos);
    std::string teil = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!teil.empty()) {
      auto eq = teil.find('=');
      if (eq == std::string::npos)
        out.emplace_back(dekodiere(teil), "");
      else
        out.emplace_back(dekodiere(teil.substr(0, eq)), dekodiere(teil.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

}  // namespace

// The first match wins when a key is repeated. A missing key and an empty value look the same
// here; only query tells them apart.
std::string FakeAnfrage::wert(const std::string& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return "";
}

MusikFake::MusikFake() : srv_(std::make_unique<httplib::Server>()) {
  srv_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    FakeAnfrage a;
    a.pfad = req.path;
    a.ziel = req.target.empty() ? req.path : req.target;
    a.query = zerlege_query(a.ziel);
    a.user_agent = req.get_header_value("User-Agent");

    std::string key;
    if (a.pfad == "/2.0/") {
      std::string m = a.wert("method");
      // The prefixes must match those of aehnliche() and info(): track.getInfo for artist A and
      // track B looks up "info|A|B".
      std::string art = m == "track.getsimilar" ? "sim" : m == "track.getInfo" ? "info" : m;
      key = art + "|" + a.wert("artist") + "|" + a.wert("track");
    } else if (a.pfad == "/ws/2/recording/") {
      key = "mb|" + a.wert("query");
    } else if (a.pfad == "/search") {
      key = "dz|" + a.wert("q");
    } else if (a.pfad.rfind("/album/", 0) == 0) {
      key = "alb|" + a.pfad.substr(7);
    }

    FakeStoerung st = FakeStoerung::keine;
    int verz = 0, haengen = 0;
    std::string body;
    bool gefunden = false;
    {
      // The shared state is copied into locals and the lock released before any waiting, because
      // warte() locks mu_ itself and other requests must go on during a stall. Logging comes
      // first, so disturbed requests are recorded too.
      std::lock_guard<std::mutex> l(mu_);
      log_.push_back(a);
      if (stoerung_ != FakeStoerung::keine && stoer_anzahl_ != 0) {
        st = stoerung_;
        // A positive count runs down per request and switches the disturbance off at 0: with 2,
        // two requests are disturbed and the third is answered normally. -1 is not counted down
        // and lasts until the next stoere().
        if (stoer_anzahl_ > 0 && --stoer_anzahl_ == 0) stoerung_ = FakeStoerung::keine;
      }
      verz = verzoegerung_ms_;
      haengen = haenge_ms_;
      auto it = antworten_.find(key);
      if (it != antworten_.end()) {
        body = it->second;
        gefunden = true;
      }
    }
    if (verz > 0) warte(verz);
    switch (st) {
      case FakeStoerung::status_500:
        res.status = 500;
        res.set_content("{\"error\":\"kaputt\"}", "application/json");
        return;
      case FakeStoerung::kein_json:
        res.set_content("<html>Wartung</html>", "text/html");
        return;
      // Only delays: the normal answer follows after the wait. A general delay has already passed
      // by then, so the two add up.
      case FakeStoerung::haengen:
        warte(haengen);
        break;
      case FakeStoerung::keine:
        break;
    }
    if (!gefunden) {
      body = a.pfad == "/2.0/" ? R"({"error":6,"message":"Track not found","links":[]})" : "{}";
    }
    res.set_content(body, "application/json");
  };
  srv_->Get(R"(/.*)", handler);
  port_ = srv_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("Fake-Server: kein Port");
  faden_ = std::thread([this] { srv_->listen_after_bind(); });
  while (!srv_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

MusikFake::~MusikFake() {
  {
    // Handlers sleeping in warte() must be woken before the join below, which would otherwise last
    // until their delays ran out. Setting ende_ under the lock keeps a handler about to sleep from
    // missing the wake-up.
    std::lock_guard<std::mutex> l(mu_);
    ende_ = true;
  }
  cv_.notify_all();
  srv_->stop();
  if (faden_.joinable()) faden_.join();
}

void MusikFake::warte(int ms) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return ende_; });
}

std::string MusikFake::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

konfig::Hosts MusikFake::hosts() const {
  konfig::Hosts h;
  h.lastfm = h.musicbrainz = h.deezer = url();
  return h;
}

void MusikFake::aehnliche(const std::string& artist, const std::string& track,
                          const Json& antwort) {
  std::lock_guard<std::mutex> l(mu_);
  antworten_["sim|" + artist + "|" + track] = antwort.dump();
}

void MusikFake::aehnliche_liste(
    const std::string& artist, const std::string& track,
    const std::vector<std::tuple<std::string, std::string, double>>& liste) {
  Json tracks = Json::array();
  for (const auto& [a, t, m] : liste) {
    tracks.push_back({{"name", t}, {"match", m}, {"artist", {{"name", a}}}});
  }
  aehnliche(artist, track, {{"similartracks", {{"track", tracks}}}});
}

void MusikFake::info(const std::string& artist, const std::string& track, const Json& antwort) {
  std::lock_guard<std::mutex> l(mu_);
  antworten_["info|" + artist + "|" + track] = antwort.dump();
}

// Both counts are written as JSON strings, 1200 as "1200", so a client has to parse them. Locking
// is left to info().
void MusikFake::info_werte(const std::string& artist, const std::string& track, long hoerer,
                           long abspielungen, const std::vector<std::string>& tags) {
  Json tag = Json::array();
  for (const auto& t : tags) tag.push_back({{"name", t}});
  info(artist, track,
       {{"track",
         {{"name", track},
          {"listeners", std::to_string(hoerer)},
          {"playcount", std::to_string(abspielungen)},
          {"artist", {{"name", artist}}},
          {"toptags", {{"tag", tag}}}}}});
}

void MusikFake::musicbrainz(const std::string& query, const Json& antwort) {
  std::lock_guard<std::mutex> l(mu_);
  antworten_["mb|" + query] = antwort.dump();
}

void MusikFake::deezer_suche(const std::string& q, const Json& antwort) {
  std::lock_guard<std::mutex> l(mu_);
  antworten_["dz|" + q] = antwort.dump();
}

void MusikFake::deezer_album(const std::string& id, const Json& antwort) {
  std::lock_guard<std::mutex> l(mu_);
  antworten_["alb|" + id] = antwort.dump();
}

// Replaces a running disturbance together with its remaining count; a count of 0 disturbs nothing.
void MusikFake::stoere(FakeStoerung art, int anzahl) {
  std::lock_guard<std::mutex> l(mu_);
  stoerung_ = art;
  stoer_anzahl_ = anzahl;
}

void MusikFake::haenge_ms(int ms) {
  std::lock_guard<std::mutex> l(mu_);
  haenge_ms_ = ms;
}

void MusikFake::verzoegerung_ms(int ms) {
  std::lock_guard<std::mutex> l(mu_);
  verzoegerung_ms_ = ms;
}

std::vector<FakeAnfrage> MusikFake::anfragen() const {
  std::lock_guard<std::mutex> l(mu_);
  return log_;
}

std::size_t MusikFake::anzahl(const std::string& pfad_anfang) const {
  std::lock_guard<std::mutex> l(mu_);
  std::size_t n = 0;
  // rfind() from position 0 tests for a prefix. The empty default matches each path and so counts
  // the whole log.
  for (const auto& a : log_)
    if (a.pfad.rfind(pfad_anfang, 0) == 0) ++n;
  return n;
}

std::vector<FakeAnfrage> MusikFake::methode(const std::string& m) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<FakeAnfrage> out;
  for (const auto& a : log_)
    if (a.pfad == "/2.0/" && a.wert("method") == m) out.push_back(a);
  return out;
}

// Clears the log only; canned answers and a running disturbance stay in force.
void MusikFake::vergiss_anfragen() {
  std::lock_guard<std::mutex> l(mu_);
  log_.clear();
}

}  // namespace kelvo::testing
