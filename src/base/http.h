// The one HTTP(S) client of the program, over libcurl.
//
// Every outgoing request (music-information services, streaming lookups, the
// back office, the self-update) goes through here. Certificates are verified;
// redirects are followed; there are no retries (callers that retry say so).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

using Kopfzeilen = std::vector<std::pair<std::string, std::string>>;

struct HttpAntwort {
  long status = 0;
  std::string body;
};

// A transport failure: no connection, time-out, TLS error.
struct HttpVerbindungsfehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An answer with status 400 or above, for callers that treat it as an error.
struct HttpStatusfehler : std::runtime_error {
  HttpStatusfehler(long s, std::string b)
      : std::runtime_error("HTTP Error " + std::to_string(s)), status(s), body(std::move(b)) {}
  long status;
  std::string body;
};

// GET; returns the answer whatever its status. Throws HttpVerbindungsfehler.
HttpAntwort http_get(const std::string& url, const Kopfzeilen& kopf, double timeout_s);
// POST with a body; returns the answer whatever its status.
HttpAntwort http_post(const std::string& url, const std::string& body, const Kopfzeilen& kopf,
                      double timeout_s);
// Throws HttpStatusfehler when the status is 400 or above; returns the answer.
HttpAntwort pruefe_status(HttpAntwort a);

// Percent-encodes every byte except ASCII letters, digits, "-._~" and the
// characters in `sicher`.
std::string prozent_kodiert(std::string_view s, std::string_view sicher = "");

}  // namespace kelvo
