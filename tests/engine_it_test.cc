// The real service on a small djay-shaped library: the now-playing answer
// worked out by hand, the refresh thread, and the faults of the sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "tests/engine_bibliothek.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::engine_test {
namespace {

using testing::TempOrdner;

// Polls `bedingung` for up to `sek` seconds.
template <class F>
bool warte_bis(F bedingung, double sek = 10) {
  const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(sek * 1000));
  while (std::chrono::steady_clock::now() < ende) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return bedingung();
}

const char* NEAR_AFRO =
    R"({"artist":"Near Artist","title":"Near Afro","such":"Near Artist Near Afro",
  "bpm":102,"key":"8B","genre":"Afrobeat","fam":"afro","farbe":"perfekt","bewaehrt":false,
  "gemeinsam":0,"genrematch":true,"region_match":false,"energie":7,"gespielt":0,"jahr":2020,
  "hit":"hit","hoerer":250000,
  "anlass":{"hochzeit":2,"geburtstag":0,"club":1,"firma":0,"phase":"Peak"},"harm":true})";

TEST(EngineDienst, NowPlayingWorkedOutByHand) {
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  djay_bibliothek(djay_pfad_in(heim), jetzt_mikros());
  gemeinsam_cache(
      heim.pfad(),
      R"({"uebergaenge":[{"von":"Run Artist — Running Song","nach":"Afro Ok Artist — Afro Ok","n":5}]})");
  Dienst d(heim);
  ASSERT_TRUE(d.bereit) << d.p->fehler();

  // The catalogue run added djay's analysed title: 8 titles with a tempo + 1.
  auto [s, status] = d.get("/status");
  EXPECT_EQ(s, 200);
  EXPECT_EQ(status.dump(), R"({"ok":true,"gedaechtnis":3,"bibliothek":9})");
  EXPECT_NE(d.p->ausgabe().find("Katalog jetzt 10 Titel"), std::string::npos) << d.p->ausgabe();
  EXPECT_NE(d.p->ausgabe().find("Gedaechtnis 3 \u00b7 Bibliothek 9"), std::string::npos);

  // The collective memory arrives in the background.
  Json j;
  ASSERT_TRUE(warte_bis([&] {
    j = d.get("/jetzt").second;
    return j.is_object() && j["vorschlaege"].size() == 3 && j["vorschlaege"][2]["gemeinsam"] == 5;
  })) << j.dump(1);

  EXPECT_EQ(j["quelle"], "djay");
  EXPECT_EQ(j["spielt"], true);
  EXPECT_EQ(j["genre_wahl"], nullptr);
  EXPECT_EQ(j["titel"], Json::parse(R"({"artist":"Run Artist","title":"Running Song",
      "such":"Run Artist Running Song","bpm":100,"key":"8A","genre":"Afrobeat","familie":"afro","energie":7})"));
  EXPECT_EQ(j["letzte"], Json::parse(R"([{"artist":"Run Artist","title":"Running Song"},
      {"artist":"Played Artist","title":"Played Before"},{"artist":"Proven Artist","title":"Proven Pop"},
      {"artist":"Run Artist","title":"Running Song"}])"));
  // Near Afro: same family, 2 % off, harmonic. Proven Pop: other family,
  // kept because the DJ played it after this title before. Afro Ok: 7 % off,
  // energy 9 against 7, collective. Played Before (this set), the running
  // title with a guest, Far Clash (30 % off, clashing key), Harmonic Pop
  // (other family) and the analysed title (no family) are left out.
  ASSERT_EQ(j["vorschlaege"].size(), 3u);
  EXPECT_EQ(j["vorschlaege"][0], Json::parse(NEAR_AFRO));
  EXPECT_EQ(j["vorschlaege"][1]["title"], "Proven Pop");
  EXPECT_EQ(j["vorschlaege"][1]["farbe"], "wechsel");
  EXPECT_EQ(j["vorschlaege"][1]["bewaehrt"], true);
  EXPECT_EQ(j["vorschlaege"][1]["gespielt"], 1);
  EXPECT_EQ(j["vorschlaege"][1]["energie"], 6);
  EXPECT_EQ(j["vorschlaege"][2]["title"], "Afro Ok");
  EXPECT_EQ(j["vorschlaege"][2]["farbe"], "ok");
  EXPECT_EQ(j["vorschlaege"][2]["energie"], 9);
  EXPECT_EQ(j["anzahl"], 3);
  ASSERT_EQ(j["mein_stil"].size(), 1u);
  EXPECT_EQ(j["mein_stil"][0]["title"], "Proven Pop");
  ASSERT_EQ(j["curveball"].size(), 1u);
  EXPECT_EQ(j["curveball"][0]["title"], "Harmonic Pop");
  EXPECT_EQ(j["curveball"][0]["farbe"], "perfekt");
  EXPECT_EQ(j["curveball"][0]["key"], "9A");

  // The DJ's choice: pop only. Proven Pop stays as a pop title, Harmonic Pop
  // now passes the family gate and is harmonic; the afro titles are out.
  auto [s2, w] = d.get("/jetzt?genre=pop,,auto");
  EXPECT_EQ(w["genre_wahl"], Json::parse(R"(["pop"])"));
  ASSERT_EQ(w["vorschlaege"].size(), 2u);
  EXPECT_EQ(w["vorschlaege"][0]["title"], "Harmonic Pop");
  EXPECT_EQ(w["vorschlaege"][0]["farbe"], "perfekt");
  EXPECT_EQ(w["vorschlaege"][1]["title"], "Proven Pop");
  EXPECT_EQ(w["vorschlaege"][1]["farbe"], "passt");

  // /fuer for a library title: djay's running set counts as played.
  auto [s3, f] = d.get("/fuer?artist=Near+Artist&title=Near%20Afro");
  EXPECT_EQ(f["hat_bpm"], true);
  EXPECT_EQ(f["titel"], Json::parse(R"({"artist":"Near Artist","title":"Near Afro","bpm":102,
      "key":"8B","genre":"Afrobeat","familie":"afro","energie":7})"));
  // The running title with a guest is another title here.
  std::vector<std::string> namen;
  for (const auto& v : f["vorschlaege"])
    namen.push_back(v["artist"].get<std::string>() + "|" + v["title"].get<std::string>());
  EXPECT_EQ(namen, (std::vector<std::string>{"Run Artist & Guest|Running Song",
                                             "Afro Ok Artist|Afro Ok"}));

  auto [s4, such] = d.get("/suche?q=pop+art");
  EXPECT_EQ(such, Json::parse(R"({"ok":true,"treffer":[
      {"artist":"Proven Artist","title":"Proven Pop","such":"Proven Artist Proven Pop","bpm":100,"key":"2A","genre":"Pop"},
      {"artist":"Harmonic Artist","title":"Harmonic Pop","such":"Harmonic Artist Harmonic Pop","bpm":104,"key":"9A","genre":"Pop"}]})"));

  auto [s5, k] = d.get("/katalog_neu");
  EXPECT_EQ(k.dump(), R"({"ok":true,"neu":0,"bibliothek":9})");
  auto [s6, l] = d.get("/lernstand");
  EXPECT_EQ(l.dump(), R"({"ok":true,"gelaufen":null})");
}

TEST(EngineDienst, RefreshTakesANewDjayTitleAndCatalogueRunAddsTitles) {
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  const Mikros jetzt = jetzt_mikros();
  djay_bibliothek(djay_pfad_in(heim), jetzt);
  Dienst d(heim, {{"KELVO_AUFFRISCHEN_S", "0.3"}});
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  EXPECT_EQ(d.get("/status").second["gedaechtnis"], 3);
  {
    djay::test::DjaySchreiber w(djay_pfad_in(heim));
    w.verlauf({djay::test::uuid_aus(15), djay::test::uuid_aus(2), "Near Artist", "Near Afro",
               jetzt - 5 * SEK});
    w.analyse(djay::test::id32_aus(2), "Second Analysed", "Title", 120.0f, 3);
  }
  // The live answer reads djay afresh; the memory follows within the interval.
  EXPECT_EQ(d.get("/jetzt").second["titel"]["title"], "Near Afro");
  EXPECT_TRUE(warte_bis([&] { return d.get("/status").second["gedaechtnis"] == 4; }));
  auto [s, k] = d.get("/katalog_neu");
  EXPECT_EQ(k.dump(), R"({"ok":true,"neu":1,"bibliothek":10})");
  EXPECT_EQ(d.get("/suche?q=second").second["treffer"].size(), 1u);
}

TEST(EngineDienst, WaitingWhenTheNewestTitleIsOld) {
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  djay_bibliothek(djay_pfad_in(heim), jetzt_mikros() - 16 * 60 * SEK);
  Dienst d(heim);
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  auto [s, j] = d.get("/jetzt");
  EXPECT_EQ(j["warten"], true);
  EXPECT_EQ(j["titel"], nullptr);
  EXPECT_EQ(j["quelle"], "djay");
  EXPECT_EQ(j["letzte"].size(), 4u);
  EXPECT_EQ(j["familien"].size(), 10u);
}

TEST(EngineDienst, FaultsGiveAnswersFromWhatIsThere) {
  // No djay database, no learned database tables, a collective cache of the
  // wrong shape.
  TempOrdner heim;
  { auto db = store::Db::schreiben(heim / "k.db", store::BUSY_STANDARD); }
  gemeinsam_cache(heim.pfad(), R"({"uebergaenge": [{"von": 3}]})");
  Dienst d(heim);
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  auto [s, j] = d.get("/jetzt");
  EXPECT_EQ(s, 200);
  EXPECT_EQ(j["warten"], true);
  EXPECT_EQ(j["quelle"], nullptr);
  EXPECT_EQ(d.get("/fuer?artist=a&title=b").second["hat_bpm"], false);
  EXPECT_EQ(d.get("/suche?q=ab").second.dump(), R"({"ok":true,"treffer":[]})");
  auto [s2, k] = d.get("/katalog_neu");
  EXPECT_EQ(k["ok"], false);
  EXPECT_TRUE(warte_bis([&] {
    return d.p->fehler().find("Gemeinsam uebersprungen: ") != std::string::npos;
  })) << d.p->fehler();
}

TEST(EngineDienst, RejectedDjayRecordCountsAsAbsent) {
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  djay_bibliothek(djay_pfad_in(heim), jetzt_mikros());
  {
    // The newest history item is a blob the record reader rejects.
    djay::test::DjaySchreiber w(djay_pfad_in(heim));
    w.einfuegen("historySessionItems", std::string("TSAF\0\0\0\0\0\0\0\0\x08kaputt", 19));
  }
  Dienst d(heim);
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  auto [s, j] = d.get("/jetzt");
  EXPECT_EQ(s, 200);
  EXPECT_EQ(j["warten"], true);
  EXPECT_EQ(j["quelle"], nullptr);
  // The memory still holds the readable items.
  EXPECT_EQ(d.get("/status").second["gedaechtnis"], 3);
}

// "YYYYMMDD hh:mm:ss" of an instant in local time, as Serato's log writes it.
std::string log_stempel(Mikros t) {
  const std::time_t s = static_cast<std::time_t>(t / SEK);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm);
  return buf;
}

TEST(EngineDienst, SeratoLoadedLaterWinsAndIsNamedAndMeasuredFromItsFile) {
  namespace th = kelvo::testhilfe;
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  const Mikros jetzt = jetzt_mikros();
  djay_bibliothek(djay_pfad_in(heim), jetzt);
  const std::string serato = heim / "_Serato_";
  const std::uint64_t vor_zwei_tagen = static_cast<std::uint64_t>(jetzt / SEK - 47 * 3600);
  // Serato's evening: the same transition djay knows, counted once more.
  th::schreibe(serato + "/History/Sessions/1.session",
               th::session_datei({{"Run Artist", "Running Song", vor_zwei_tagen},
                                  {"Proven Artist", "Proven Pop", vor_zwei_tagen + 200}}));
  th::schreibe(
      serato + "/database V2",
      th::datenbank_v2({{"Serato Lib", "Only Serato", "101.00", "8A", "Afrobeat", "Music/a.mp3"}}));
  // The file loaded 20 s ago; the catalogue does not know it.
  const std::string datei = heim / "Musik/Loaded Tune.mp3";
  th::schreibe(datei,
               th::id3_tag(th::id3_frame("TPE1", 0, "File Artist") +
                           th::id3_frame("TIT2", 0, "File Tune") + th::id3_frame("TBPM", 0, "99") +
                           th::id3_frame("TKEY", 0, "Am") + th::id3_frame("TCON", 0, "Afrobeat")));
  th::schreibe(serato + "/Logs/x.log", th::log_lokal(log_stempel(jetzt - 20 * SEK), datei));

  Dienst d(heim, {{"SERATO_DIR", serato}});
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  auto [s, status] = d.get("/status");
  // Serato's library title joined the catalogue; the memories add up.
  EXPECT_EQ(status.dump(), R"({"ok":true,"gedaechtnis":3,"bibliothek":10})");
  auto [s2, j] = d.get("/jetzt");
  EXPECT_EQ(j["quelle"], "serato") << j.dump();
  EXPECT_EQ(j["titel"], Json::parse(R"({"artist":"File Artist","title":"File Tune",
      "such":"File Artist File Tune","bpm":99,"key":"8A","genre":"Afrobeat","familie":"afro","energie":7})"));
  EXPECT_EQ(j["spielt"], true);
  // The merged memory: Proven Pop played in both programs.
  auto [s3, f] = d.get("/fuer?artist=Run+Artist&title=Running+Song");
  bool gefunden = false;
  for (const auto& v : f["vorschlaege"])
    if (v["title"] == "Proven Pop") {
      gefunden = true;
      EXPECT_EQ(v["gespielt"], 2);
      EXPECT_EQ(v["bewaehrt"], true);
    }
  EXPECT_TRUE(gefunden) << f.dump();
  // The file's title was written back into the catalogue.
  auto db = store::Db::lesen(heim / "k.db");
  auto st = db.prepare(
      "SELECT bpm, keyidx, familie FROM dj_track_features WHERE nkey = 'fileartist|filetune'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.real(0), 99.0);
  EXPECT_EQ(st.text_oder_leer(2), "afro");
}

TEST(EngineDienst, UnwritableCatalogueSkipsSeratoAndStillServes) {
  namespace th = kelvo::testhilfe;
  TempOrdner heim;
  const std::string serato = heim / "_Serato_";
  th::schreibe(
      serato + "/database V2",
      th::datenbank_v2({{"Serato Lib", "Only Serato", "101.00", "8A", "Afrobeat", "Music/a.mp3"}}));
  Dienst d(heim, {{"SERATO_DIR", serato}, {"KELVO_DB", heim / "fehlt/k.db"}});
  ASSERT_TRUE(d.bereit) << d.p->fehler();
  EXPECT_NE(d.p->fehler().find("Serato-Katalog uebersprungen: "), std::string::npos)
      << d.p->fehler();
  EXPECT_EQ(d.get("/status").second.dump(), R"({"ok":true,"gedaechtnis":0,"bibliothek":0})");
  EXPECT_EQ(d.get("/jetzt").second["warten"], true);
}

// A back office on loopback that answers the collective route, after
// `verzug_ms`, and remembers the token it was sent.
class Backoffice {
 public:
  Backoffice(std::string antwort, int verzug_ms) {
    svr.Get("/api/", [this, antwort, verzug_ms](const httplib::Request& q, httplib::Response& r) {
      route = q.get_param_value("route");
      token = q.get_header_value("X-Upload-Token");
      std::this_thread::sleep_for(std::chrono::milliseconds(verzug_ms));
      r.set_content(antwort, "application/json");
    });
    port = svr.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { svr.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Backoffice() {
    svr.stop();
    t.join();
  }
  httplib::Server svr;
  std::thread t;
  int port = 0;
  std::string route, token;
};

std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EngineDienst, CollectiveFromTheBackOfficeIsCachedAndTheCacheServesWhenItIsSlow) {
  TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  djay_bibliothek(djay_pfad_in(heim), jetzt_mikros());
  {
    Backoffice bo(
        R"({"uebergaenge":[{"von":"Run Artist — Running Song","nach":"Afro Ok Artist — Afro Ok","n":"7"},
                     {"von":"Zoë — Café","nach":"Run Artist — Running Song"}]})",
        0);
    std::ofstream(heim / "r.conf")
        << "[verdano]\ntoken =  geheim \nurl = http://127.0.0.1:" << bo.port << "\n";
    Dienst d(heim);
    ASSERT_TRUE(d.bereit) << d.p->fehler();
    Json j;
    EXPECT_TRUE(warte_bis([&] {
      j = d.get("/jetzt").second;
      return j["vorschlaege"].size() == 3 && j["vorschlaege"][2]["gemeinsam"] == 7;
    })) << j.dump();
    EXPECT_EQ(bo.route, "dj-sessions/collective");
    EXPECT_EQ(bo.token, "geheim");
    const std::string cache = lies(heim / "gemeinsam.json");
    EXPECT_NE(cache.find("Zo\\u00eb"), std::string::npos) << cache;
  }
  {
    // A back office slower than the time-out: the cache of the last run.
    Backoffice bo(R"({"uebergaenge":[]})", 3000);
    std::ofstream(heim / "r.conf")
        << "[verdano]\ntoken = geheim\nurl = http://127.0.0.1:" << bo.port << "\n";
    Dienst d(heim, {{"KELVO_GEMEINSAM_TIMEOUT_S", "0.5"}});
    ASSERT_TRUE(d.bereit) << d.p->fehler();
    Json j;
    EXPECT_TRUE(warte_bis([&] {
      j = d.get("/jetzt").second;
      return j["vorschlaege"].size() == 3 && j["vorschlaege"][2]["gemeinsam"] == 7;
    })) << j.dump();
  }
}

}  // namespace
}  // namespace kelvo::engine_test
