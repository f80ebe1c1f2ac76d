#include "service/routen.h"

#include <gtest/gtest.h>

#include "service/server.h"
#include "store/db.h"

namespace kelvo::service {
namespace {

// The parameters are parsed from the same target, query part included, as the server does it.
Anfrage get(std::string ziel) {
  Anfrage a;
  a.methode = "GET";
  a.ziel = ziel;
  a.param = Parameter::aus_ziel(ziel);
  return a;
}

// Builds on get, so a POST target may carry query parameters too. The body defaults to an empty
// object, which is also what the server hands over when a POST has no body.
Anfrage post(std::string ziel, Json body = Json::object()) {
  Anfrage a = get(std::move(ziel));
  a.methode = "POST";
  a.body = std::move(body);
  return a;
}

// The handler answers with the name it was given, so the body shows which route was chosen.
Handler name_von(std::string n) {
  return [n](const Anfrage&) { return Antwort::text(200, n); };
}

// Targets match by prefix: "/statusx" reaches "/status" and "/ordner/hinzu" reaches "/ordner". So
// "/online_fuer" has to win over "/online", and "/setup/status" over "/setup". The start page is
// the exception: "/index.html" leads to it even with a query, but "/index.htm" is a 404.
TEST(Routen, PrefixOrderDecides) {
  Routen r;
  for (const char* n : {"/online_fuer", "/online", "/funde_gruppen", "/funde", "/partyplan_export",
                        "/partyplan", "/auftraege", "/auftrag", "/ordner", "/status", "/logo",
                        "/setup/status", "/setup", "/tonarten"})
    r.get(n, name_von(n));
  r.get("/", name_von("start"));
  struct Fall {
    const char* ziel;
    const char* route;
  };
  const Fall faelle[] = {
      {"/online_fuer?artist=a", "/online_fuer"},
      {"/online", "/online"},
      {"/funde_gruppen", "/funde_gruppen"},
      {"/funde?filter=neu", "/funde"},
      {"/partyplan_export?id=7", "/partyplan_export"},
      {"/partyplan?id=abc", "/partyplan"},
      {"/auftraege", "/auftraege"},
      {"/auftrag?id=5", "/auftrag"},
      {"/ordner/hinzu", "/ordner"},
      {"/statusx", "/status"},
      {"/logo.png", "/logo"},
      {"/", "start"},
      {"/setup/status", "/setup/status"},
      {"/setup", "/setup"},
      {"/setup?x=1", "/setup"},
      {"/tonarten?key=8A", "/tonarten"},
      {"/index", "start"},
      {"/index.html?x=1", "start"},
      {"/index.htm", "nicht gefunden"},
      {"/gibtsnicht", "nicht gefunden"},
  };
  for (const auto& f : faelle) EXPECT_EQ(r.beantworte(get(f.ziel)).body, f.route) << f.ziel;
  EXPECT_EQ(r.beantworte(get("/index.htm")).status, 404);
}

// A known route without a handler still answers 200 with an error text. Registering a path the
// table does not know throws, so a new route must be entered in the table first.
TEST(Routen, UnbuiltRoutesAnswerNotYetAvailable) {
  Routen r;
  auto a = r.beantworte(get("/jetzt"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(Json::parse(a.body)["fehler"], "noch nicht verfuegbar");
  EXPECT_THROW(r.get("/neu", name_von("x")), std::logic_error);
}

// A throwing GET handler gives 500 with the message and a kind. On the POST side, body_text trims
// the value, and a body that is not an object ends as status 200 with "ok" false.
TEST(Routen, ErrorGuards) {
  Routen r;
  r.get("/suche", [](const Anfrage&) -> Antwort { throw std::runtime_error("kaputt"); });
  auto a = r.beantworte(get("/suche?q=ab"));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(Json::parse(a.body), (Json{{"ok", false}, {"fehler", "kaputt"}, {"art", "intern"}}));

  r.post("/ordner/weg", [](const Anfrage& q) { return Antwort::text(200, body_text(q, "pfad")); });
  EXPECT_EQ(r.beantworte(post("/ordner/weg", Json{{"pfad", "  /x  "}})).body, "/x");
  // JSON that is not an object: the POST guard answers with the error.
  auto b = r.beantworte(post("/ordner/weg", Json::array({1, 2})));
  EXPECT_EQ(b.status, 200);
  EXPECT_FALSE(Json::parse(b.body)["ok"].get<bool>());
  EXPECT_EQ(r.beantworte(post("/nirgends")).body, "nicht gefunden");
  EXPECT_EQ(r.beantworte(post("/nirgends")).status, 404);
}

// An empty host passes, but a given one must match in both name and port. Origin "null" counts as
// foreign. The two GET routes /katalog_neu and /partyplan_export count as changing state, with or
// without a query.
TEST(Sicherheit, HostAndOrigin) {
  EXPECT_TRUE(host_erlaubt("127.0.0.1:8765", 8765));
  EXPECT_TRUE(host_erlaubt("localhost:8765", 8765));
  EXPECT_TRUE(host_erlaubt("", 8765));
  EXPECT_FALSE(host_erlaubt("evil.example:8765", 8765));
  EXPECT_FALSE(host_erlaubt("127.0.0.1:9999", 8765));
  EXPECT_TRUE(herkunft_erlaubt("", "", 8765));
  EXPECT_TRUE(herkunft_erlaubt("http://127.0.0.1:8765", "same-origin", 8765));
  EXPECT_FALSE(herkunft_erlaubt("https://evil.example", "", 8765));
  EXPECT_FALSE(herkunft_erlaubt("null", "", 8765));
  EXPECT_FALSE(herkunft_erlaubt("", "cross-site", 8765));
  EXPECT_TRUE(herkunft_erlaubt("", "none", 8765));
  EXPECT_TRUE(Routen::veraendert_zustand("/katalog_neu"));
  EXPECT_TRUE(Routen::veraendert_zustand("/partyplan_export?id=1"));
  EXPECT_FALSE(Routen::veraendert_zustand("/partyplan?id=1"));
  EXPECT_FALSE(Routen::veraendert_zustand("/setup"));
  EXPECT_FALSE(Routen::veraendert_zustand("/tonarten?key=8A"));
}

// A path shrinks to an ellipsis and its last part, even with blanks inside it, while the quotes
// and punctuation around it stay. "50/50" and the one-part "/x" are left as they are.
TEST(OhnePfade, KeepsTheMessageAndTheLastPartOnly) {
  const std::pair<const char*, const char*> faelle[] = {
      {"unable to open database file: /home/dj/Music/djay/djay Media "
       "Library.djayMediaLibrary/MediaLibrary.db",
       "unable to open database file: \u2026/MediaLibrary.db"},
      {"Keine Datei: ~/Musik/a.mp3", "Keine Datei: \u2026/a.mp3"},
      {"Ordner \"/home/dj/Geheim/Set\" fehlt; /tmp/x/y.db, sonst nichts",
       "Ordner \"\u2026/Set\" fehlt; \u2026/y.db, sonst nichts"},
      {"50/50 und /x bleiben", "50/50 und /x bleiben"},
      {"kein Pfad", "kein Pfad"},
  };
  for (const auto& [rein, raus] : faelle) EXPECT_EQ(ohne_pfade(rein), raus) << rein;
}

// The same kind of failure looks different by method: GET answers 500 with "art", here "datenbank"
// for a DbFehler, while POST answers 200 without "art". Both shorten the paths.
TEST(Routen, FailingRoutesAnswerWithoutPathsAndWithTheKind) {
  Routen r;
  r.get("/status", [](const Anfrage&) -> Antwort {
    throw store::DbFehler("unable to open database file: /home/dj/.config/k.db");
  });
  r.post("/ordner/weg", [](const Anfrage&) -> Antwort {
    throw std::invalid_argument("Pfad /home/dj/x/y nicht lesbar");
  });
  Anfrage a;
  a.methode = "GET";
  a.ziel = "/status";
  Antwort g = r.beantworte(a);
  EXPECT_EQ(g.status, 500);
  EXPECT_EQ(Json::parse(g.body), (Json{{"ok", false},
                                       {"fehler", "unable to open database file: \u2026/k.db"},
                                       {"art", "datenbank"}}));
  a.methode = "POST";
  a.ziel = "/ordner/weg";
  Antwort p = r.beantworte(a);
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(Json::parse(p.body), (Json{{"ok", false}, {"fehler", "Pfad \u2026/y nicht lesbar"}}));
}

}  // namespace
}  // namespace kelvo::service
