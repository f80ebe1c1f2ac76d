// The loopback HTTP server of the local service.
//
// Bound to 127.0.0.1 with address reuse; every accepted connection is served
// on a thread of its own; one request per connection (the answer closes it);
// GET and POST only (other methods 501); no request log.
//
// Safety beyond the route table: a request whose Host header names another
// address than the service's own (127.0.0.1 or localhost with its port) is
// refused, which defeats DNS rebinding; POST requests and state-changing GET
// requests whose Origin or Sec-Fetch-Site header shows another site are
// refused, so a web page the DJ opens elsewhere cannot drive the service.
//
// Limits (Grenzen), so that no program on the computer can exhaust the
// service: a bounded number of connections in flight (beyond that 503 at
// once), a bounded request head in a bounded number of lines (431), a
// bounded body (413), and the whole request read within a deadline (408).
// A slow or hostile client holds one thread for at most that deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/routen.h"

namespace kelvo::service {

inline constexpr std::size_t MAX_KOPFZEILEN = 100;

struct Grenzen {
  std::size_t verbindungen = 64;           // in flight at once
  std::size_t kopf_bytes = 32 * 1024;      // request line and header lines
  std::size_t koerper_bytes = 1 << 20;     // every POST body of the pages is far smaller
  std::chrono::milliseconds frist{10000};  // to read the whole request
};

// Whether a Host header value names the service itself.
bool host_erlaubt(const std::string& host, int port);
// Whether the Origin / Sec-Fetch-Site headers (empty when absent) allow a
// request that changes state.
bool herkunft_erlaubt(const std::string& origin, const std::string& sec_fetch_site, int port);

// A request head as read from the wire.
struct Kopf {
  std::string methode;  // as sent ("GET")
  std::string ziel;     // the request target as sent ("/fuer?artist=A")
  std::vector<std::pair<std::string, std::string>> felder;  // names in lower case

  // The value of the first field of that name (lower case), or "".
  std::string feld(std::string_view name) const;
  bool hat(std::string_view name) const;
};

// Parses a request head (request line and header lines, without the empty
// line that ends it; lines end with CR LF or LF). None with `status` set
// (400 for a malformed head, 431 for more than MAX_KOPFZEILEN lines) for
// anything else. Pure; never reads outside `text`.
std::optional<Kopf> lies_kopf(std::string_view text, int& status);

class Server {
 public:
  Server(const Routen& routen, int port, Grenzen grenzen = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port. Raises std::runtime_error when the port is taken.
  void binde();
  // Serves until stoppe(); returns then, after every request thread ended.
  void lausche();
  // Ends lausche (also when called before it): stops accepting, cuts the
  // open connections' reads short, and lets lausche wait for their threads.
  void stoppe();
  int port() const { return port_; }

 private:
  void bediene(int fd);

  const Routen& routen_;
  int port_;
  Grenzen grenzen_;
  int lausch_fd_ = -1;
  int weck_[2] = {-1, -1};  // a byte here wakes the accept loop
  std::atomic<bool> gestoppt_{false};
  std::mutex mu_;
  std::condition_variable leer_;
  std::set<int> offen_;  // descriptors of connections being served
};

}  // namespace kelvo::service
