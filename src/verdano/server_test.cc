/*
 * Drives the HTTP routes and the HTML pages end to end: each test starts a real server on a
 * loopback port, talks to it over HTTP and then often looks into the store to see what was or
 * wasn't written. Accounts are created directly in the store, while logins, uploads, bookings and
 * customer links go through requests, so a token or cookie from one answer feeds the next request.
 * The parameterised tests run against each database engine with a clock the test moves by hand;
 * the later plain tests use the real clock and cover a TLS proxy, a missing proxy and a database
 * that goes away. Free helper functions build requests and bodies, and the fixture wraps them with
 * its own port.
 */
#include "verdano/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "keys/schluessel.h"
#include "verdano/sicherheit.h"
#include "verdano/speicher_test.h"

namespace kelvo::verdano {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

using Kopf = std::map<std::string, std::string>;

// The routes on an in-process server on a free port of 127.0.0.1.
class LaufenderServer {
 public:
  // The routes are registered before the port is bound and the listening thread starts, so no
  // request can meet a server without handlers. Binding happens in the constructor's own thread,
  // which makes the port known on return and lets a failure be thrown while thread_ is still empty
  // and needs no join.
  LaufenderServer(Speicher& sp, const Einstellungen& e, std::function<Sekunden()> uhr = jetzt_utc)
      : routen_(sp, e, std::move(uhr)) {
    routen_.registriere(srv_);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("kein freier Port");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!srv_.is_running()) std::this_thread::yield();
  }
  // Stopping has to come before the join, as the thread stays in listen_after_bind() until then.
  // Destroying a std::thread that is still joinable would end the whole test program, and after
  // the join no handler can still be using routen_.
  ~LaufenderServer() {
    srv_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server srv_;
  Routen routen_;
  int port_ = 0;
  std::thread thread_;
};

// The settings shared by all tests here; several expected numbers below follow from them, so a
// change here shifts those tests too.
Einstellungen test_einstellungen() {
  Einstellungen e;
  e.passwort = {1, 8192};
  e.zugriffslog = false;
  e.threads = 4;
  // Three failures close an account or an address, so the fourth attempt is the first to get 429.
  // The throttle tests send exactly three wrong logins before they expect it.
  e.versuche = 3;
  // A transition must come from two DJs to appear in the collective answer; the upload test has
  // one pair above and one below this threshold.
  e.mindest_djs = 2;
  // 12 MiB, or 12,582,912 bytes. It must stay above the size of the body with 100,000 sessions,
  // about 7.8 million bytes, or that case would hit the body limit instead of the session limit.
  e.max_body = 12u << 20;
  // The tests pick their client address with X-Forwarded-For.
  e.proxys = {"127.0.0.1"};
  return e;
}

// One HTTP answer, with `kopf` holding the header block as text. json() parses without exceptions:
// a body that isn't JSON, such as a page or an archive, gives a discarded value. Calling value()
// on that would throw, so it suits only answers expected to be objects.
struct Antwort {
  int status = 0;
  std::string body, kopf;
  Json json() const { return Json::parse(body, nullptr, false); }
  // A refusal: {ok false, fehler "<reason>"}.
  std::string fehler() const {
    // A missing `ok` counts as true and therefore as no refusal. Anything but a proper refusal
    // yields a text with "keine Ablehnung" in it, which tests exclude by substring; the body's
    // first 200 bytes go along so that a failure shows what came instead.
    const Json j = json();
    if (!j.is_object() || j.value("ok", true) || !j.contains("fehler") || !j["fehler"].is_string())
      return "(keine Ablehnung: " + body.substr(0, 200) + ")";
    return j["fehler"].get<std::string>();
  }
};

Antwort anfrage(int port, const std::string& methode, const std::string& ziel,
                const Kopf& kopf = {}, const std::string& body = "") {
  Antwort a;
  a.status = testing::http_anfrage(port, methode, ziel, kopf, body, &a.body, &a.kopf);
  return a;
}

// An empty token leaves the header out altogether instead of sending it empty, which is how the
// tests make a request without a token.
Kopf mit_token(const std::string& token) {
  if (token.empty()) return {};
  return {{"X-Upload-Token", token}};
}

Antwort anmelden(int port, const std::string& name, const std::string& passwort,
                 const std::string& adresse = "") {
  Kopf k{{"Content-Type", "application/json"}};
  if (!adresse.empty()) k["X-Forwarded-For"] = adresse;
  return anfrage(port, "POST", "/api/?route=dj-anmelden", k,
                 Json{{"username", name}, {"password", passwort}}.dump());
}

// Checks with EXPECT because ASSERT can't be used in a function that returns a value. A refused
// login therefore marks the test as failed but goes on with an empty token.
std::string token_fuer(int port, const std::string& name, const std::string& passwort) {
  const Antwort a = anmelden(port, name, passwort);
  EXPECT_EQ(a.status, 200) << a.body;
  return a.json().value("token", "");
}

// Takes the body as finished text and not as Json, so that broken JSON and invalid UTF-8 can be
// sent as well.
Antwort hochladen(int port, const std::string& token, const std::string& body) {
  Kopf k = mit_token(token);
  k["Content-Type"] = "application/json";
  return anfrage(port, "POST", "/api/?route=dj-sessions/upload", k, body);
}

// The route goes into the query string unencoded. Callers use this to append parameters:
// "rirovizova-code&nur=version" arrives as a route and a second parameter `nur`.
Antwort abrufen(int port, const std::string& route, const std::string& token) {
  return anfrage(port, "GET", "/api/?route=" + route, mit_token(token));
}

// A session of songs ("Artist — Title") in position order.
Json sitzung(const std::string& uuid, const std::vector<std::string>& songs) {
  // Each song must contain the separator. "Bob — Zwei" is split into artist "Bob" and title
  // "Zwei"; the step over the separator is its size in bytes, five in UTF-8 and not three, since
  // the dash alone takes three.
  Json tracks = Json::array();
  for (const auto& s : songs) {
    const auto strich = s.find(" — ");
    // The size is read before the track is appended, so positions run 1, 2, 3 without gaps or
    // duplicates, as the upload check requires.
    tracks.push_back({{"position", tracks.size() + 1},
                      {"played_at", "2024-05-01T21:00:00Z"},
                      {"artist", s.substr(0, strich)},
                      {"title", s.substr(strich + std::string(" — ").size())},
                      {"bpm", 124.5},
                      {"tonart", "8A"},
                      {"energie", 60}});
  }
  return {{"source", "djay"},
          {"source_uuid", uuid},
          {"started_at", "2024-05-01T20:00:00Z"},
          {"tracks", std::move(tracks)}};
}

// Repeated sessions are kept as given, which lets a test send the same source_uuid twice in one
// body.
std::string upload(std::vector<Json> sitzungen) {
  return Json{{"sessions", std::move(sitzungen)}}.dump();
}

// These keys serve both as songs for sitzung() and as the expected `von` and `nach` of a
// transition. Splitting a key into artist and title and building the key again on the server must
// therefore give the same text. The é takes a non-ASCII character through upload, database and
// answer.
const std::string A = keys::anzeige_key("Café Tacvba", "Eres"),
                  B = keys::anzeige_key("Bob", "Zwei"), C = keys::anzeige_key("Cid", "Drei");

// Writes the account straight into the store, as the routes tested here offer no way to create
// one. The hash uses the same password settings as the server; without a display name the login
// name is shown.
std::int64_t konto(Speicher& sp, const Einstellungen& e, const std::string& name,
                   const std::string& passwort, const std::string& anzeige = "") {
  return sp.dj_anlegen(name, anzeige.empty() ? name : anzeige, passwort_hash(passwort, e.passwort),
                       1000);
}

// Sums over all accounts, so a check for 0 also catches a session stored under the wrong DJ.
std::int64_t sessions_gesamt(Speicher& sp) {
  std::int64_t n = 0;
  for (const auto& k : sp.konten()) n += k.sessions;
  return n;
}

class VerdanoServer : public ::testing::TestWithParam<std::string> {
 protected:
  // The wrappers share their names with the free functions and hide them inside the class. The
  // `verdano::` in each is needed: without it the compiler would look only at the member
  // functions.
  std::int64_t konto(const std::string& name, const std::string& passwort,
                     const std::string& anzeige = "") {
    return verdano::konto(sp, e, name, passwort, anzeige);
  }
  Antwort anmelden(const std::string& name, const std::string& passwort,
                   const std::string& adresse = "") {
    return verdano::anmelden(port(), name, passwort, adresse);
  }
  std::string token_fuer(const std::string& name, const std::string& passwort) {
    return verdano::token_fuer(port(), name, passwort);
  }
  Antwort hochladen(const std::string& token, const std::string& body) {
    return verdano::hochladen(port(), token, body);
  }
  Antwort abrufen(const std::string& route, const std::string& token) {
    return verdano::abrufen(port(), route, token);
  }
  Antwort gesund() { return anfrage(port(), "GET", "/gesund"); }
  int port() const { return server.port(); }

  // The order of these members matters. The server holds references to `e` and `sp` and its clock
  // reads `uhr`, so it has to be built last; being last it is also destroyed first, which joins
  // its thread before the store and the clock go away.
  Einstellungen e = test_einstellungen();
  // Atomic because server threads read it while the test thread moves it. Time stands still unless
  // a test adds to it, so throttle windows and expiry times don't depend on how fast the test
  // runs.
  std::atomic<Sekunden> uhr{1'700'000'000};
  TestSpeicher t{GetParam()};
  Speicher& sp = *t.sp;
  LaufenderServer server{sp, e, [this] { return uhr.load(); }};
};

TEST_P(VerdanoServer, AnmeldungGibtToken) {
  const auto id = konto("anna", "geheim-1", "Anna A.");
  const Antwort a = anmelden("anna", "geheim-1");
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string token = a.json().value("token", "");
  EXPECT_THAT(token, MatchesRegex("[0-9a-f]{64}"));
  // Compares the whole object, so an additional field in the login answer would fail the test as
  // well.
  EXPECT_EQ(a.json(), (Json{{"ok", true}, {"token", token}, {"name", "Anna A."}, {"dj_id", id}}));
  // Only the digest is stored.
  EXPECT_EQ(sp.dj_zum_token(token, uhr), std::nullopt);
  // The lookup succeeds with the digest and fails with the token itself: the database alone
  // doesn't yield a usable token.
  EXPECT_EQ(sp.dj_zum_token(token_digest(token), uhr), id);

  // Every login a token of its own (also below "/api" without the slash);
  // both open the routes.
  const Antwort b = anfrage(port(), "POST", "/api?route=dj-anmelden", {},
                            R"({"username":"anna","password":"geheim-1"})");
  ASSERT_EQ(b.status, 200) << b.body;
  const std::string zweites = b.json().value("token", "");
  EXPECT_NE(zweites, token);
  EXPECT_EQ(abrufen("dj-sessions/collective", token).status, 200);
  EXPECT_EQ(abrufen("dj-sessions/collective", zweites).status, 200);
}

TEST_P(VerdanoServer, FehlgeschlageneAnmeldungenSehenGleichAus) {
  konto("anna", "richtig");
  konto("carl", "richtig");
  sp.sperren("carl", true);
  const struct {
    const char* fall;
    std::string body;
  } faelle[] = {
      {"falsches Passwort", R"({"username":"anna","password":"falsch"})"},
      {"unbekannter Name", R"({"username":"niemand","password":"richtig"})"},
      {"gesperrtes Konto", R"({"username":"carl","password":"richtig"})"},
      {"ohne Passwort", R"({"username":"anna"})"},
      {"leerer Name", R"({"username":"","password":"richtig"})"},
  };
  // The first refusal becomes the yardstick and the later bodies must equal it byte for byte, so
  // the answer doesn't tell an unknown name or a locked account from a wrong password.
  std::optional<Antwort> erste;
  int nr = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.fall);
    // From addresses of their own, so that no throttle answers.
    const Antwort a = anfrage(port(), "POST", "/api/?route=dj-anmelden",
                              {{"X-Forwarded-For", "10.1.0." + std::to_string(++nr)}}, f.body);
    EXPECT_EQ(a.status, 401);
    EXPECT_THAT(a.fehler(), Not(HasSubstr("keine Ablehnung")));
    if (!erste) erste = a;
    EXPECT_EQ(a.body, erste->body);
  }
  // Two of the cases name anna, which stays below the limit of three, so her right password still
  // works. It also shows that the refusals came from the input and not from an unusable account.
  EXPECT_EQ(anmelden("anna", "richtig").status, 200);
}

TEST_P(VerdanoServer, DrosselungJeKontoUndJeAdresse) {
  konto("anna", "pw-anna");
  konto("bert", "pw-bert");
  // Per account: failures from three addresses close the account, even to
  // the right password from a fourth.
  const Antwort falsch = anmelden("anna", "falsch", "10.0.0.1");
  ASSERT_EQ(falsch.status, 401);
  EXPECT_EQ(anmelden("anna", "falsch", "10.0.0.2").status, 401);
  EXPECT_EQ(anmelden("anna", "falsch", "10.0.0.3").status, 401);
  // The right password from a fresh address is still refused, so the count belongs to the account.
  // The body equals that of a wrong password; only the status differs.
  Antwort zu = anmelden("anna", "pw-anna", "10.0.0.9");
  EXPECT_EQ(zu.status, 429);
  EXPECT_EQ(zu.body, falsch.body);
  // Another account gets in from the address that was just refused for anna: a closed account
  // doesn't close the address with it.
  EXPECT_EQ(anmelden("bert", "pw-bert", "10.0.0.9").status, 200);

  // Per address: failures under three names close the address for all.
  for (const char* name : {"x1", "x2", "x3"})
    EXPECT_EQ(anmelden(name, "egal", "10.0.1.1").status, 401);
  // The reverse case: bert's account has no failures, but his address has three, made under names
  // without an account. The next login from another address succeeds, so the refusal here didn't
  // count against him in a way that closes his account.
  zu = anmelden("bert", "pw-bert", "10.0.1.1");
  EXPECT_EQ(zu.status, 429);
  EXPECT_EQ(zu.body, falsch.body);
  EXPECT_EQ(anmelden("bert", "pw-bert", "10.0.1.2").status, 200);
  EXPECT_EQ(gesund().status, 200);

  // A minute later both are open again.
  uhr += 61;
  // The clock stood still during the failures, so all of them are now 61 seconds old and outside
  // the window of one minute. No successful login or other reset is needed to reopen either.
  EXPECT_EQ(anmelden("anna", "pw-anna", "10.0.0.9").status, 200);
  EXPECT_EQ(anmelden("bert", "pw-bert", "10.0.1.1").status, 200);
}

TEST_P(VerdanoServer, UploadUndGemeinsameUebergaenge) {
  konto("anna", "pw-anna");
  konto("bert", "pw-bert");
  const std::string ta = token_fuer("anna", "pw-anna"), tb = token_fuer("bert", "pw-bert");
  // u1 occurs twice in one body. The first counts as new, the second as known, and only new
  // sessions add titles: 3 from u1 and 2 from u2 make 5.
  const std::string body =
      upload({sitzung("u1", {A, B, C}), sitzung("u2", {A, B}), sitzung("u1", {A, B, C})});
  Antwort a = hochladen(ta, body);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json(), (Json{{"ok", true},
                            {"neu", 2},
                            {"schon", 1},
                            {"titel", 5},
                            {"stand", {{"sessions", 2}, {"titel", 5}}}}));
  // Sending the same body again changes nothing: all three sessions are known, no titles are added
  // and the totals stay at 2 and 5. An app can thus repeat an upload whose answer it lost.
  a = hochladen(ta, body);
  EXPECT_EQ(a.json(), (Json{{"ok", true},
                            {"neu", 0},
                            {"schon", 3},
                            {"titel", 0},
                            {"stand", {{"sessions", 2}, {"titel", 5}}}}));
  ASSERT_EQ(hochladen(tb, upload({sitzung("b1", {A, B})})).status, 200);

  // A→B by two DJs (twice by anna), B→C by anna alone.
  a = abrufen("dj-sessions/collective", tb);
  ASSERT_EQ(a.status, 200) << a.body;
  // `n` counts plays and not DJs: u1 and u2 from anna and b1 from bert make 3. B→C has one DJ,
  // below mindest_djs, and is left out even though bert is the one asking.
  EXPECT_EQ(a.json(), (Json{{"uebergaenge", Json::array({{{"von", A}, {"nach", B}, {"n", 3}}})}}));
}

TEST_P(VerdanoServer, OhneGueltigesTokenVerboten) {
  konto("anna", "pw");
  konto("carl", "pw");
  konto("dora", "pw");
  // Both tokens have to be fetched before the lock and the revocation, since a locked account
  // can't log in. The test is about tokens that were valid once.
  const std::string gesperrt = token_fuer("carl", "pw"), widerrufen = token_fuer("dora", "pw");
  sp.sperren("carl", true);
  sp.tokens_widerrufen("dora");
  const std::string gut = token_fuer("anna", "pw");
  // The valid token with one more character checks that the whole text is compared and not just
  // its beginning; the one of 300 characters checks that an overlong header value is refused in
  // the same way.
  const std::pair<const char*, std::string> tokens[] = {
      {"ohne", ""},           {"unbekannt", std::string(64, 'a')},
      {"gesperrt", gesperrt}, {"widerrufen", widerrufen},
      {"laenger", gut + "0"}, {"zu lang", std::string(300, 'a')},
  };
  for (const auto& [fall, token] : tokens) {
    SCOPED_TRACE(fall);
    // The upload is well formed and no bundle is stored, so with a valid token these would answer
    // 200 or, for the archive, 404. A 403 throughout shows that the token is checked first.
    for (const Antwort& a :
         {hochladen(token, upload({sitzung("u1", {A, B})})),
          abrufen("dj-sessions/collective", token), abrufen("rirovizova-code&nur=version", token),
          abrufen("kelvomusic-code", token)}) {
      EXPECT_EQ(a.status, 403);
      EXPECT_THAT(a.fehler(), Not(HasSubstr("keine Ablehnung")));
    }
  }
  EXPECT_EQ(sessions_gesamt(sp), 0);
}

TEST_P(VerdanoServer, FehlerhafteUploadsWerdenAbgelehnt) {
  konto("anna", "pw");
  const std::string token = token_fuer("anna", "pw");
  // Starts from a valid session and applies one change, so that each case below has a single fault
  // and the reason in the answer can be pinned to it.
  auto mit = [](const std::function<void(Json&)>& aendere) {
    Json s = sitzung("u1", {A, B, C});
    aendere(s);
    return upload({s});
  };
  // Returns a function that sets one field of track `i`, counted from 0. It captures by value
  // because the arguments are gone by the time mit() calls it.
  auto titel = [](std::size_t i, const char* feld, Json wert) {
    return [=](Json& s) { s["tracks"][i][feld] = wert; };
  };
  // The invalid byte is put in after serialising, since dump() throws on text that isn't UTF-8.
  // The 11 is the length of the placeholder. The byte 0xE9 would open a sequence of three bytes,
  // but the closing quote follows it.
  std::string utf8 = mit(titel(1, "title", "PLATZHALTER"));
  utf8.replace(utf8.find("PLATZHALTER"), 11, "Caf\xe9");  // Latin-1, no UTF-8
  std::string viele_titel;
  {
    std::vector<std::string> songs;
    // The `<=` gives max_titel + 1 songs, one more than a session may have.
    for (int i = 0; i <= e.max_titel; ++i) songs.push_back("Nr — " + std::to_string(i));
    viele_titel = upload({sitzung("lang", songs)});
  }
  std::string viele_sessions = R"({"sessions":[)";
  for (int i = 0; i < 100000; ++i)
    viele_sessions += std::string(i ? "," : "") + R"({"source":"djay","source_uuid":")" +
                      std::to_string(i) + R"(","tracks":[{"position":1,"title":"t"}]})";
  viele_sessions += "]}";
  // Makes sure that the 413 for this body comes from the number of sessions. At about 78 bytes a
  // session it stays well under max_body.
  ASSERT_LT(viele_sessions.size(), e.max_body);

  // `grund` must occur in the refusal, which tells apart cases that share a status, such as the
  // three kinds of 413. Limits are exceeded by exactly one: max_text + 1, max_body + 1 and an
  // `energie` of 101. For the duplicate position the third track is set to 1, which the first
  // already has. In the mixed body "Session 3" shows that sessions are counted from 1 in the
  // reason.
  const struct {
    const char* fall;
    std::string body;
    int status;
    const char* grund;
  } faelle[] = {
      {"kein JSON", R"({"sessions": [)", 400, "JSON"},
      {"JSON-Liste", "[1, 2]", 400, "Objekt"},
      {"sessions fehlt", "{}", 400, "sessions"},
      {"sessions keine Liste", R"({"sessions": {"u1": {}}})", 400, "sessions"},
      {"Session kein Objekt", R"({"sessions": ["u1"]})", 400, "Objekt"},
      {"Session ohne Titel", mit([](Json& s) { s["tracks"] = Json::array(); }), 400, "keine Titel"},
      {"tracks fehlt", mit([](Json& s) { s.erase("tracks"); }), 400, "tracks"},
      {"source leer", mit([](Json& s) { s["source"] = ""; }), 400, "source"},
      {"source_uuid Zahl", mit([](Json& s) { s["source_uuid"] = 7; }), 400, "source_uuid"},
      {"position als Text", mit(titel(0, "position", "1")), 400, "position"},
      {"position Kommazahl", mit(titel(0, "position", 1.5)), 400, "position"},
      {"position doppelt", mit(titel(2, "position", 1)), 400, "doppelt"},
      {"title leer", mit(titel(1, "title", "")), 400, "title"},
      {"title fehlt", mit([](Json& s) { s["tracks"][1].erase("title"); }), 400, "title"},
      {"artist Zahl", mit(titel(1, "artist", 5)), 400, "artist"},
      {"bpm als Text", mit(titel(0, "bpm", "128")), 400, "bpm"},
      {"bpm negativ", mit(titel(0, "bpm", -1)), 400, "bpm"},
      {"energie zu gross", mit(titel(0, "energie", 101)), 400, "energie"},
      {"source zu lang", mit([&](Json& s) { s["source"] = std::string(e.max_text + 1, 's'); }), 400,
       "laenger"},
      {"title zu lang", mit(titel(2, "title", std::string(e.max_text + 1, 't'))), 400, "laenger"},
      {"title mit NUL", mit(titel(1, "title", std::string("a\0b", 3))), 400, "NUL"},
      {"ungueltiges UTF-8", utf8, 400, "UTF-8"},
      {"gute und schlechte Session",
       upload({sitzung("u0", {A, B}), sitzung("u1", {A, B}), Json{{"source", "djay"}}}), 400,
       "Session 3"},
      {"zu viele Titel", viele_titel, 413, "Titel"},
      {"100000 Sessions", viele_sessions, 413, "Sessions"},
      {"Koerper zu gross", std::string(e.max_body + 1, ' '), 413, "gross"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.fall);
    const Antwort a = hochladen(token, f.body);
    EXPECT_EQ(a.status, f.status) << a.body.substr(0, 200);
    EXPECT_THAT(a.fehler(), HasSubstr(f.grund));
  }
  // Covers the mixed body too: its two valid sessions come before the bad one and still must not
  // be stored, so an upload is taken whole or not at all.
  EXPECT_EQ(sessions_gesamt(sp), 0);
  EXPECT_THAT(sp.gemeinsam(1, 100), ::testing::IsEmpty());
  EXPECT_EQ(gesund().status, 200);
  // The unchanged session is accepted and counts as new. So the refusals above were due to the
  // changes, and none of them left a u1 behind.
  EXPECT_EQ(hochladen(token, mit([](Json&) {})).json().value("neu", -1), 1);
}

TEST_P(VerdanoServer, SteuerzeichenImTokenAbgelehnt) {
  konto("anna", "pw");
  const std::string token = token_fuer("anna", "pw");
  const std::string body = upload({sitzung("u1", {A, B})});
  for (const char* trenner : {"\r", "\n", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(trenner)));
    // Puts the line break into the middle of a valid token, where it would end the header line
    // early. The test accepts any 4xx, as it doesn't matter whether the HTTP library or the token
    // check refuses the request.
    const Antwort a = hochladen(token.substr(0, 32) + trenner + token.substr(32), body);
    EXPECT_GE(a.status, 400);
    EXPECT_LT(a.status, 500);
  }
  EXPECT_EQ(sessions_gesamt(sp), 0);
  EXPECT_EQ(gesund().status, 200);
  // The same body with the unbroken token goes through, so the breaks alone caused the refusals.
  EXPECT_EQ(hochladen(token, body).status, 200);
}

TEST_P(VerdanoServer, BundleUnterBeidenNamen) {
  konto("anna", "pw");
  const std::string token = token_fuer("anna", "pw");
  for (const std::string route : {"rirovizova-code", "kelvomusic-code"}) {
    SCOPED_TRACE(route);
    // Without a bundle the version query still answers 200 with an empty version; only the request
    // for the archive itself is a 404.
    Antwort a = abrufen(route + "&nur=version", token);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.json(), (Json{{"version", ""}}));
    a = abrufen(route, token);
    EXPECT_EQ(a.status, 404);
    EXPECT_THAT(a.fehler(), HasSubstr("Bundle"));
  }
  std::string zip("PK\x03\x04", 4);
  // Goes through all 256 byte values four times, so NUL bytes and line breaks are among them. An
  // answer built from a C string or changed on the way would differ from `zip`.
  for (int i = 0; i < 1024; ++i) zip.push_back(static_cast<char>(i & 0xff));
  // Two bundles, so that the routes have to choose: both names must deliver the newer one. The
  // version expected below is the text handed in here with the bundle.
  sp.bundle_ablegen("00000000000000000000000000000000", "PK alt", 1000);
  sp.bundle_ablegen("9e107d9d372bb6826bd81d3542a419d6", zip, 2000);
  for (const std::string route : {"rirovizova-code", "kelvomusic-code"}) {
    SCOPED_TRACE(route);
    Antwort a = abrufen(route + "&nur=version", token);
    EXPECT_EQ(a.json(), (Json{{"version", "9e107d9d372bb6826bd81d3542a419d6"}}));
    a = abrufen(route, token);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, zip);
    EXPECT_THAT(a.kopf, HasSubstr("Content-Type: application/zip"));
  }
}

TEST_P(VerdanoServer, GesundUndUnbekannteRouten) {
  const Antwort g = gesund();
  EXPECT_EQ(g.status, 200);
  EXPECT_EQ(g.json(), (Json{{"ok", true}, {"datenbank", GetParam()}}));
  konto("anna", "pw");
  const std::string token = token_fuer("anna", "pw");
  // A known route with the wrong method is answered like an unknown one, with 404 and a JSON
  // reason. The token is valid, so a missing login can't be the cause, and the last request shows
  // that paths outside "/api" get the same kind of answer.
  for (const Antwort& a :
       {abrufen("dj-sessions/upload", token), abrufen("", token),
        anfrage(port(), "POST", "/api/?route=dj-sessions/collective", mit_token(token), "{}"),
        anfrage(port(), "GET", "/nirgends")}) {
    EXPECT_EQ(a.status, 404);
    EXPECT_THAT(a.fehler(), Not(HasSubstr("keine Ablehnung")));
  }
}

// --- The pages -------------------------------------------------------------

std::string formular(const std::vector<std::pair<std::string, std::string>>& felder) {
  // Only the values are percent-encoded, so field names must consist of plain characters. The
  // encoding keeps an `&`, a quote or a line break within a value from being read as form syntax.
  std::string s;
  for (const auto& [k, v] : felder)
    s += (s.empty() ? "" : "&") + k + "=" + httplib::detail::encode_query_param(v);
  return s;
}

// A DJ logged in in a browser: the cookie and the session's CSRF token.
struct Browser {
  int port = 0;
  std::string cookie, csrf;

  // Without a cookie the header is left out, so an empty Browser acts as a visitor who isn't
  // logged in.
  Antwort get(const std::string& ziel, Kopf k = {}) const {
    if (!cookie.empty()) k["Cookie"] = cookie;
    return anfrage(port, "GET", ziel, k);
  }
  // Adds the session's CSRF token as the last field unless mit_csrf is false. The login and the
  // customer's form pass false because there is no DJ session behind them, and the CSRF tests do
  // so to leave the token out or send another one.
  Antwort post(const std::string& ziel, std::vector<std::pair<std::string, std::string>> felder,
               Kopf k = {}, bool mit_csrf = true) const {
    if (mit_csrf) felder.emplace_back("csrf", csrf);
    if (!cookie.empty()) k["Cookie"] = cookie;
    k["Content-Type"] = "application/x-www-form-urlencoded";
    return anfrage(port, "POST", ziel, k, formular(felder));
  }
};

// Gives the value of the first header with this name in any case, or "" if there is none. The name
// must start a line, so "Location" doesn't match within "Content-Location". It is put into the
// pattern as it stands and must not contain regex characters.
std::string kopfzeile(const std::string& kopf, const std::string& name) {
  std::smatch m;
  if (std::regex_search(kopf, m, std::regex("(^|\n)" + name + ": ([^\r\n]*)", std::regex::icase)))
    return m[2];
  return "";
}

// Logs in through the form and then reads the CSRF token from the hidden field of the bookings
// page. `k` goes with both requests, because the proxy headers decide which cookie name the server
// uses. It isn't kept in the Browser: callers have to pass it again with later requests.
Browser im_browser(int port, const std::string& name, const std::string& passwort, Kopf k = {}) {
  Browser b{port, "", ""};
  const Antwort a = b.post("/anmelden", {{"name", name}, {"passwort", passwort}}, k, false);
  EXPECT_EQ(a.status, 303) << a.body;
  const std::string setze = kopfzeile(a.kopf, "Set-Cookie");
  // Keeps what stands before the first semicolon, the `name=value` pair. The attributes after it
  // are for the browser and aren't sent back.
  b.cookie = setze.substr(0, setze.find(';'));
  std::smatch m;
  const std::string seite = b.get("/buchungen", k).body;
  if (std::regex_search(seite, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""))) b.csrf = m[1];
  EXPECT_FALSE(b.csrf.empty());
  return b;
}

// Takes the new booking's id from the redirect, for example 7 from a Location with "id=7". Without
// an id there it returns 0, which callers rule out before they use it.
std::int64_t neue_buchung(const Browser& b,
                          std::vector<std::pair<std::string, std::string>> felder) {
  const Antwort a = b.post("/buchung/neu", std::move(felder));
  EXPECT_EQ(a.status, 303) << a.body.substr(0, 2000);
  std::smatch m;
  const std::string ort = kopfzeile(a.kopf, "Location");
  return std::regex_search(ort, m, std::regex("id=([0-9]+)")) ? std::stoll(m[1]) : 0;
}

TEST_P(VerdanoServer, SeitenNurMitAnmeldungUndEigenemFormular) {
  konto("anna", "pw");
  konto("otto", "pw2");
  // Without a login every page leads to the login.
  for (const char* ziel : {"/", "/buchungen", "/buchung?id=1", "/sessions"}) {
    const Antwort a = anfrage(port(), "GET", ziel);
    EXPECT_EQ(a.status, 303) << ziel;
    EXPECT_EQ(kopfzeile(a.kopf, "Location"), "/anmelden") << ziel;
  }
  const Antwort falsch =
      Browser{port(), "", ""}.post("/anmelden", {{"name", "anna"}, {"passwort", "x"}}, {}, false);
  EXPECT_EQ(falsch.status, 401);
  EXPECT_THAT(falsch.body, HasSubstr("Benutzername oder Passwort falsch."));

  const Antwort login =
      Browser{port(), "", ""}.post("/anmelden", {{"name", "anna"}, {"passwort", "pw"}}, {}, false);
  // The full match also fixes the attributes: HttpOnly keeps scripts from reading the cookie,
  // SameSite=Strict keeps other sites from sending it along, and 43200 seconds are 12 hours. Over
  // plain HTTP there is no Secure.
  EXPECT_THAT(
      kopfzeile(login.kopf, "Set-Cookie"),
      MatchesRegex("verdano=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200"));
  const Browser anna = im_browser(port(), "anna", "pw"), otto = im_browser(port(), "otto", "pw2");
  const auto id = neue_buchung(anna, {{"datum", "2026-06-20"}, {"occasion", "Hochzeit"}});
  ASSERT_GT(id, 0);
  const std::string ziel = "/buchung?id=" + std::to_string(id);
  EXPECT_EQ(anna.get(ziel).status, 200);
  EXPECT_THAT(anna.get(ziel).kopf, HasSubstr("Content-Security-Policy: default-src 'none'"));

  struct Fall {
    const char* name;
    Antwort a;
    int status;
  };
  const std::string sid = std::to_string(id);
  // The requests are sent in order while this list is being built; the checks follow afterwards.
  // Each delete request carries `sicher` and would work with the right session and token, so only
  // the named circumstance stops it. A foreign booking gives 403, one that doesn't exist 404.
  const std::vector<Fall> faelle = {
      {"fremde Buchung ansehen", otto.get(ziel), 403},
      {"fremde Buchung aendern",
       otto.post("/buchung/speichern", {{"id", sid}, {"version", "1"}, {"datum", "2026-06-21"}}),
       403},
      {"fremde Buchung loeschen", otto.post("/buchung/loeschen", {{"id", sid}, {"sicher", "1"}}),
       403},
      {"fremder Kundenlink", otto.post("/buchung/link", {{"id", sid}}), 403},
      {"ohne CSRF", anna.post("/buchung/loeschen", {{"id", sid}, {"sicher", "1"}}, {}, false), 403},
      {"fremdes CSRF",
       anna.post("/buchung/loeschen", {{"id", sid}, {"sicher", "1"}, {"csrf", otto.csrf}}, {},
                 false),
       403},
      {"fremde Seite",
       anna.post("/buchung/loeschen", {{"id", sid}, {"sicher", "1"}},
                 {{"Sec-Fetch-Site", "cross-site"}}),
       403},
      {"fremder Origin",
       anna.post("/buchung/loeschen", {{"id", sid}, {"sicher", "1"}},
                 {{"Origin", "https://boese.example"}}),
       403},
      {"Anmeldung von fremder Seite",
       Browser{port(), "", ""}.post("/anmelden", {{"name", "anna"}, {"passwort", "pw"}},
                                    {{"Sec-Fetch-Site", "cross-site"}}, false),
       403},
      {"unbekannte Buchung", anna.get("/buchung?id=999999"), 404},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(f.a.status, f.status) << f.name << "\n" << f.a.body.substr(0, 300);
  EXPECT_EQ(anna.get(ziel).status, 200) << "nichts geloescht";

  // Logging out ends the session on the server, not only in the browser.
  EXPECT_EQ(anna.post("/abmelden", {}).status, 303);
  // The Browser still sends its old cookie after logging out, and the redirect to the login shows
  // that the server no longer accepts it.
  EXPECT_EQ(anna.get(ziel).status, 303);
}

TEST_P(VerdanoServer, SeitenZeigenEingabenAlsText) {
  konto("anna", "pw");
  const Browser anna = im_browser(port(), "anna", "pw");
  // Contains the five characters that matter in HTML text and attributes: < > " ' and &. Each must
  // appear in the pages as its entity.
  const std::string boese = "<script>alert(1)</script>\"'&";
  const auto id = neue_buchung(anna, {{"datum", "2026-06-20"},
                                      {"occasion", boese},
                                      {"kunde", boese},
                                      {"ort", boese},
                                      {"kontakt", boese},
                                      {"couple", boese},
                                      {"styles", boese},
                                      {"song_title", boese},
                                      {"song_note", boese},
                                      {"tl_title", boese},
                                      {"tl_detail", boese},
                                      {"tl_playlist", boese},
                                      {"pl_title", boese},
                                      {"pl_note", boese}});
  ASSERT_GT(id, 0);
  // Both the list and the booking's own page are checked, as each writes the fields into HTML
  // separately from the stored text.
  for (const std::string& ziel : {std::string("/buchungen"), "/buchung?id=" + std::to_string(id)}) {
    const std::string seite = anna.get(ziel).body;
    EXPECT_THAT(seite, Not(HasSubstr("<script>"))) << ziel;
    EXPECT_THAT(seite, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;")) << ziel;
  }
  // Stored as the DJ typed it.
  Buchungen b(sp);
  Buchung x;
  // Reads past the pages, directly from the store. Escaping belongs to the output: if entities
  // were stored, the form would show them escaped twice after the next edit.
  ASSERT_EQ(b.hole(1, id, x), Ergebnis::ok);
  EXPECT_EQ(x.kunde, boese);
  EXPECT_EQ(x.plan["songs"][0]["title"], boese);

  // Wrong input: the form comes back with the reason, nothing is stored.
  struct Fall {
    std::vector<std::pair<std::string, std::string>> felder;
    const char* grund;
  };
  // One fault per form: a month 13, a number that isn't one, a link with a scheme that would run
  // script, a text one over MAX_KURZ and a time outside the day.
  const std::vector<Fall> faelle = {
      {{{"datum", "2026-13-01"}}, "Kalendertag"},
      {{{"datum", "2026-06-20"}, {"gaeste", "viele"}}, "Gaeste"},
      {{{"datum", "2026-06-20"}, {"song_title", "x"}, {"song_url", "javascript:alert(1)"}},
       "kein Link"},
      {{{"datum", "2026-06-20"}, {"kunde", std::string(MAX_KURZ + 1, 'x')}}, "laenger als"},
      {{{"datum", "2026-06-20"}, {"tl_time", "25:61"}}, "keine Uhrzeit"},
  };
  for (const auto& f : faelle) {
    const Antwort a = anna.post("/buchung/neu", f.felder);
    EXPECT_EQ(a.status, 400) << f.grund;
    EXPECT_THAT(a.body, HasSubstr(f.grund));
  }
  // Still just the booking from the start, so none of the refused forms created a second one.
  EXPECT_THAT(b.liste(1), ::testing::SizeIs(1));
  // The plan as JSON: wrong types are refused with the reason.
  for (const char* plan :
       {"[1]", "{\"songs\":\"Hello\"}", "{\"timeline\":[{\"iso\":\"morgen\"}]}", "{kaputt"}) {
    // Sends the version just read from the store, so that an outdated version can't be the reason
    // for the refusal.
    const Antwort a = anna.post(
        "/buchung/plan",
        {{"id", std::to_string(id)}, {"version", std::to_string(x.version)}, {"plan", plan}});
    EXPECT_EQ(a.status, 400) << plan;
    EXPECT_THAT(a.body, HasSubstr("Plan nicht gespeichert")) << plan;
  }
}

TEST_P(VerdanoServer, KundenlinkGiltBisZumAblaufOderWiderruf) {
  konto("anna", "pw");
  const Browser anna = im_browser(port(), "anna", "pw");
  const auto id = neue_buchung(anna, {{"datum", "2026-06-20"}, {"occasion", "Geburtstag"}});
  const Antwort seite = anna.post("/buchung/link", {{"id", std::to_string(id)}, {"tage", "7"}});
  std::smatch m;
  // The link is read from the page that answers the request, and the token in its path is all that
  // a customer needs; there is no cookie or CSRF token.
  ASSERT_TRUE(std::regex_search(seite.body, m, std::regex("/wunsch/([0-9a-f]{64})")))
      << seite.body.substr(0, 500);
  const std::string pfad = "/wunsch/" + std::string(m[1]);
  const Browser kunde{port(), "", ""};
  EXPECT_EQ(kunde.get(pfad).status, 200);
  const Antwort gesendet =
      kunde.post(pfad, {{"song_title", "<b>Hello</b>"}, {"styles", "80er\nAfro"}}, {}, false);
  EXPECT_EQ(gesendet.status, 303);
  // Three wishes come from two fields: one song, and two styles because each line of `styles`
  // counts as one.
  EXPECT_EQ(kopfzeile(gesendet.kopf, "Location"), pfad + "?gesendet=3");
  const Antwort danke = kunde.get(pfad + "?gesendet=3");
  EXPECT_THAT(danke.body, HasSubstr("Danke! 3 Wünsche gesendet."));
  EXPECT_THAT(danke.body, HasSubstr("&lt;b&gt;Hello&lt;/b&gt;"));
  EXPECT_EQ(
      kunde.post(pfad, {{"song_title", "x"}}, {{"Sec-Fetch-Site", "cross-site"}}, false).status,
      403);
  // A form without a single wish is refused and not taken as an empty submission.
  EXPECT_EQ(kunde.post(pfad, {{"song_title", ""}}, {}, false).status, 400);
  for (const char* falsch :
       {"/wunsch/abc", "/wunsch/",
        "/wunsch/0000000000000000000000000000000000000000000000000000000000000000"})
    EXPECT_EQ(kunde.get(falsch).status, 404) << falsch;

  // The DJ sees the wishes.
  EXPECT_THAT(anna.get("/buchung?id=" + std::to_string(id)).body,
              HasSubstr("&lt;b&gt;Hello&lt;/b&gt;"));

  // A flood of forms: 429 after the hourly limit.
  int status = 303;
  // Starts at 303 and ends with the first other answer. The form accepted above may count too, so
  // the limit plus one is enough attempts. The steps of one second keep them within the same hour
  // as long as the limit is below 3600.
  for (int i = 0; i < EINSENDUNGEN_PRO_STUNDE + 1 && status == 303; ++i) {
    uhr += 1;
    status = kunde.post(pfad, {{"song_title", "x" + std::to_string(i)}}, {}, false).status;
  }
  EXPECT_EQ(status, 429);

  // The link was issued for 7 days, or 604,800 seconds, and the clock had already moved on a
  // little in the loop, so it now stands past the expiry.
  uhr += 7 * 86400;
  EXPECT_EQ(kunde.get(pfad).status, 404) << "abgelaufen";
  // Sets the clock back to where the link was still valid. Otherwise the 404 after the revocation
  // could just as well come from the expiry.
  uhr -= 7 * 86400;
  ASSERT_EQ(
      anna.post("/buchung/link_widerrufen", {{"id", std::to_string(id)}, {"link", "1"}}).status,
      303);
  const Antwort weg = kunde.get(pfad);
  EXPECT_EQ(weg.status, 404) << "widerrufen";
  EXPECT_THAT(weg.body, HasSubstr("Dieser Link gilt nicht mehr"));
}

// Registers the tests above once per engine; the parameter reaches them through GetParam() and
// selects the database that TestSpeicher opens.
INSTANTIATE_TEST_SUITE_P(Engines, VerdanoServer, beide_engines(), engine_name);

// Behind a TLS proxy the cookie is Secure and host-bound.
TEST(VerdanoServerSeiten, CookieUeberTlsSecure) {
  TestSpeicher t("sqlite");
  const Einstellungen e = test_einstellungen();
  LaufenderServer s(*t.sp, e);
  konto(*t.sp, e, "anna", "pw");
  const Kopf tls{{"X-Forwarded-Proto", "https"}};
  const Antwort a = Browser{s.port(), "", ""}.post(
      "/anmelden", {{"name", "anna"}, {"passwort", "pw"}}, tls, false);
  // Browsers accept the `__Host-` prefix only together with Secure, Path=/ and no Domain
  // attribute, so these parts of the cookie have to change together.
  EXPECT_THAT(kopfzeile(a.kopf, "Set-Cookie"),
              MatchesRegex("__Host-verdano=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict; "
                           "Max-Age=[0-9]+; Secure"));
  const Browser b = im_browser(s.port(), "anna", "pw", tls);
  EXPECT_EQ(b.get("/buchungen", tls).status, 200);
  // Without the proxy header the server looks for the cookie `verdano`, but the browser sends
  // `__Host-verdano`, so the request counts as not logged in and leads to the login.
  EXPECT_EQ(b.get("/buchungen").status, 303) << "the plain cookie name is another cookie";
}

// X-Forwarded-For counts only from a configured reverse proxy: a client
// cannot name itself another address to get past the throttle.
TEST(VerdanoServerOhneProxy, FremdesXForwardedForZaehltNicht) {
  TestSpeicher t("sqlite");
  Einstellungen e = test_einstellungen();
  e.proxys.clear();
  LaufenderServer s(*t.sp, e);
  konto(*t.sp, e, "anna", "pw");
  for (const char* name : {"x1", "x2", "x3"})
    EXPECT_EQ(anmelden(s.port(), name, "egal", std::string("10.0.2.") + name[1]).status, 401);
  EXPECT_EQ(anmelden(s.port(), "anna", "pw", "10.0.2.9").status, 429);
}

// The file goes away and comes back: 503 meanwhile, nothing created in its
// place, and the same server serves again afterwards.
TEST(VerdanoServerDatenbankWeg, SqliteDatei) {
  TestSpeicher t("sqlite");
  const Einstellungen e = test_einstellungen();
  LaufenderServer s(*t.sp, e);
  konto(*t.sp, e, "anna", "pw");
  const std::string token = token_fuer(s.port(), "anna", "pw");
  ASSERT_EQ(hochladen(s.port(), token, upload({sitzung("u1", {A, B})})).status, 200);

  // On POSIX systems a handle that is already open goes on working after a rename. The 503
  // therefore depends on the store looking at the path again.
  fs::rename(t.datenbank, t.datenbank + ".weg");
  for (const Antwort& a : {hochladen(s.port(), token, upload({sitzung("u2", {A, B, C})})),
                           anfrage(s.port(), "GET", "/gesund"), anmelden(s.port(), "anna", "pw"),
                           abrufen(s.port(), "dj-sessions/collective", token)}) {
    EXPECT_EQ(a.status, 503);
    EXPECT_THAT(a.fehler(), Not(HasSubstr("keine Ablehnung")));
  }
  // SQLite by default creates a missing file when it opens one. An empty database in this place
  // would turn the outage into wrong answers, such as 401 for a known account.
  EXPECT_FALSE(fs::exists(t.datenbank));
  fs::rename(t.datenbank + ".weg", t.datenbank);

  EXPECT_EQ(anfrage(s.port(), "GET", "/gesund").status, 200);
  const Antwort a = hochladen(s.port(), token, upload({sitzung("u2", {A, B, C})}));
  ASSERT_EQ(a.status, 200) << a.body;
  // u2 was refused during the outage and is stored now by the repeated upload: 2 sessions with 2 +
  // 3 = 5 titles.
  EXPECT_EQ(a.json()["stand"], (Json{{"sessions", 2}, {"titel", 5}}));
  EXPECT_THAT(t.sp->pruefen(), ::testing::IsEmpty());
}

// The PostgreSQL server stops and starts again: 503 meanwhile; afterwards
// the pool replaces its broken connections and the same server serves
// again, with nothing of the refused requests stored.
TEST(VerdanoServerDatenbankWeg, PostgresCluster) {
  // Declared first and so destroyed last: the database server outlives the store's connections and
  // the HTTP server that uses them.
  testing::PgCluster cluster;
  auto sp = oeffne_speicher(cluster.uri(), {4, 2000});
  sp->migriere();
  const Einstellungen e = test_einstellungen();
  LaufenderServer s(*sp, e);
  konto(*sp, e, "anna", "pw");
  const std::string token = token_fuer(s.port(), "anna", "pw");
  ASSERT_EQ(hochladen(s.port(), token, upload({sitzung("u1", {A, B})})).status, 200);

  cluster.stop();
  // All four requests are sent before the first check and while the database is down. The login
  // must give 503 and not 401, as a failed lookup says nothing about the password.
  for (const Antwort& a : {hochladen(s.port(), token, upload({sitzung("u2", {A, B, C})})),
                           anfrage(s.port(), "GET", "/gesund"), anmelden(s.port(), "anna", "pw"),
                           abrufen(s.port(), "dj-sessions/collective", token)}) {
    EXPECT_EQ(a.status, 503);
    EXPECT_THAT(a.fehler(), Not(HasSubstr("keine Ablehnung")));
  }
  cluster.start();

  EXPECT_EQ(anfrage(s.port(), "GET", "/gesund").status, 200);
  const Antwort a = hochladen(s.port(), token, upload({sitzung("u2", {A, B, C})}));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json()["stand"], (Json{{"sessions", 2}, {"titel", 5}}));
  // Logging in writes a new token, so this shows that writing works again and that the refused
  // login during the outage didn't close the account.
  EXPECT_EQ(token_fuer(s.port(), "anna", "pw").size(), 64u);

  // A restart between two requests: the idle connection it broke costs
  // the next request nothing.
  cluster.stop();
  cluster.start();
  // Nothing was requested between stop and start, so this upload is the first to meet the broken
  // connection. It has to be replaced within the request, without a 503 reaching the app.
  EXPECT_EQ(hochladen(s.port(), token, upload({sitzung("u3", {C, A})})).status, 200);
  // u1, u2 and u3: the upload refused during the outage and its repetition left a single u2.
  EXPECT_EQ(sp->konten()[0].sessions, 3);
  EXPECT_THAT(sp->pruefen(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace kelvo::verdano
