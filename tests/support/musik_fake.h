// Test support: a fake music-information server on 127.0.0.1 (port chosen by
// the system) that speaks real HTTP and answers the Last.fm, MusicBrainz and
// Deezer paths the clients use from canned JSON.
//
// It records every request (path, raw target, decoded query pairs in their
// order, User-Agent) so tests can check the encoding, the query order, the
// retries and the request budget. It can fail (status 500), stall (answer
// after a delay) and answer with a body that is not JSON. All methods may be
// called from any thread while the server runs.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "konfig/einstellungen.h"

namespace httplib {
class Server;
}

namespace kelvo::testing {

struct FakeAnfrage {
  std::string pfad;  // "/2.0/", "/ws/2/recording/", "/search", "/album/7"
  std::string ziel;  // the raw request target, path and query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::string user_agent;

  // The decoded value of a query key, "" when missing.
  std::string wert(const std::string& key) const;
};

enum class FakeStoerung {
  keine,
  status_500,  // answers with status 500
  kein_json,   // answers 200 with a body that is not JSON
  haengen,     // answers only after `haenge_ms`
};

class MusikFake {
 public:
  MusikFake();
  ~MusikFake();
  MusikFake(const MusikFake&) = delete;
  MusikFake& operator=(const MusikFake&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", the base URL for every host setting.
  std::string url() const;
  // The hosts with Last.fm, MusicBrainz and Deezer pointed here.
  konfig::Hosts hosts() const;

  // Canned answers. Unknown titles get Last.fm's "Track not found" error
  // object (status 200, as Last.fm sends it) or an empty object.
  void aehnliche(const std::string& artist, const std::string& track, const Json& antwort);
  // Convenience: a getsimilar answer from (artist, title, match) triples.
  void aehnliche_liste(const std::string& artist, const std::string& track,
                       const std::vector<std::tuple<std::string, std::string, double>>& liste);
  void info(const std::string& artist, const std::string& track, const Json& antwort);
  // Convenience: a getInfo answer with listeners, playcount and tags.
  void info_werte(const std::string& artist, const std::string& track, long hoerer,
                  long abspielungen, const std::vector<std::string>& tags);
  void musicbrainz(const std::string& query, const Json& antwort);
  void deezer_suche(const std::string& q, const Json& antwort);
  void deezer_album(const std::string& id, const Json& antwort);

  // The next `anzahl` requests (or all, with -1) are disturbed this way.
  void stoere(FakeStoerung art, int anzahl = -1);
  // Delay of a stalled answer.
  void haenge_ms(int ms);
  // A delay before every answer (for benchmarks).
  void verzoegerung_ms(int ms);

  std::vector<FakeAnfrage> anfragen() const;
  std::size_t anzahl(const std::string& pfad_anfang = "") const;
  // Requests of one Last.fm method ("track.getInfo", "track.getsimilar").
  std::vector<FakeAnfrage> methode(const std::string& m) const;
  void vergiss_anfragen();

 private:
  void warte(int ms);

  std::unique_ptr<httplib::Server> srv_;
  std::thread faden_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ende_ = false;
  std::map<std::string, std::string> antworten_;
  std::vector<FakeAnfrage> log_;
  FakeStoerung stoerung_ = FakeStoerung::keine;
  int stoer_anzahl_ = 0;
  int haenge_ms_ = 2000;
  int verzoegerung_ms_ = 0;
};

}  // namespace kelvo::testing
