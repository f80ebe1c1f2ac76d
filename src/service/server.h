// The loopback HTTP server of the local service.
//
// Bound to 127.0.0.1 with address reuse; every accepted connection is served
// on a new thread; one request per connection (HTTP/1.0 semantics); GET and
// POST only (other methods 501); no request log.
//
// Safety beyond the route table: a request whose Host header names another
// address than the service's own (127.0.0.1 or localhost with its port) is
// refused, which defeats DNS rebinding; POST requests and state-changing GET
// requests whose Origin or Sec-Fetch-Site header shows another site are
// refused, so a web page the DJ opens elsewhere cannot drive the service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "service/routen.h"

namespace httplib {
class Server;
}

namespace kelvo::service {

// Whether a Host header value names the service itself.
bool host_erlaubt(const std::string& host, int port);
// Whether the Origin / Sec-Fetch-Site headers (empty when absent) allow a
// request that changes state.
bool herkunft_erlaubt(const std::string& origin, const std::string& sec_fetch_site, int port);

class Server {
 public:
  Server(const Routen& routen, int port);
  ~Server();

  // Binds 127.0.0.1:port. Raises std::runtime_error when the port is taken.
  void binde();
  // Serves until stop(); returns then, after every request thread ended.
  void lausche();
  void stoppe();
  int port() const { return port_; }

 private:
  const Routen& routen_;
  int port_;
  std::unique_ptr<httplib::Server> svr_;
};

}  // namespace kelvo::service
