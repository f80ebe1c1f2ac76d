// The route table of the local service and the dispatch of one request.
//
// Routes are chosen by testing whether the request target (path and query)
// begins with a route's text, in the fixed order of the table; the first
// match wins. The start page is matched exactly. Every route of the table
// exists from the start; a route whose part of the program is not built yet
// answers "noch nicht verfuegbar".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "service/parameter.h"

namespace kelvo::service {

struct Anfrage {
  std::string methode;         // "GET" or "POST"
  std::string ziel;            // the raw request target, path and query
  Parameter param;             // query parameters
  Json body = Json::object();  // POST: the parsed body; {} when empty or unparsable
};

struct Antwort {
  int status = 200;
  std::string body;
  std::string typ = "application/json";

  static Antwort json(const Json& j, int status = 200);
  // A short plain text sent under the JSON content type (the 404 answers).
  static Antwort text(int status, std::string body);
  static Antwort fehler_json(const std::string& fehler, int status = 200);
};

using Handler = std::function<Antwort(const Anfrage&)>;

// A field of a POST body; raises when the body is JSON but not an object, so
// the POST guard answers with that error.
const Json* body_feld(const Anfrage& a, const std::string& name);
// A body field turned into text and trimmed ("" when absent or null).
std::string body_text(const Anfrage& a, const std::string& name);

// An error text as the pages may see it: every absolute path in it ("/..."
// or "~/...", up to a quote, a bracket, ", ", "; " or the end) shortened to
// "…/" and its last part.
std::string ohne_pfade(std::string_view text);

class Routen {
 public:
  Routen();

  // Replaces the handler of a route of the table. Raises std::logic_error
  // for a route the table does not have, so the order is fixed once here.
  void get(std::string_view route, Handler h);
  void post(std::string_view route, Handler h);

  // Answers one request: dispatch, the 404 answers, the error guards (a GET
  // route that fails answers 500 with ok false, the error's text without
  // paths and its kind `art`; a POST route 200 with ok false and the error's
  // text without paths). The whole text goes to the error stream.
  Antwort beantworte(const Anfrage& a) const;

  // Whether a GET target changes state (and so must come from the service's
  // own pages).
  static bool veraendert_zustand(std::string_view ziel);
  // Every GET route of the table, in dispatch order (tests ask each).
  static std::vector<std::string> get_routen();

 private:
  struct Route {
    std::string text;
    Handler handler;
  };
  std::vector<Route> get_;
  std::vector<Route> post_;
  Handler start_;
};

}  // namespace kelvo::service
