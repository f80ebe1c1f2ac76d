// Online finds of the service: both caches, the played filter, the finds
// table with its list and key groups, against the fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "online/funde.h"
#include "tests/online_hilfe.h"

namespace kelvo::testing {
namespace {

// The tests ask for a title's online finds and compare the JSON that comes back, often along with
// the number of requests the fake server counted. Answers live on two levels: process-wide memory,
// which vergiss_online_cache empties, and the online_cache table in each test's own database. The
// hooks in q_ stand in for the real sources and read gespielt_ and bib_ through the fixture, so a
// test can change those members between two calls. A second group of tests fills the online_funde
// table and reads it back as a filtered list or as groups by musical key.
class Funde : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    // Several tests ask for the same "Run" / "Title", and the memory outlives the fixture. Without
    // this, an earlier test's answer could be served and nothing would reach this test's database
    // or server.
    online::vergiss_online_cache();
    q_.db_pfad = db();
    q_.session_gespielt = [this] { return gespielt_; };
    q_.feature_von = [this](const std::string& a,
                            const std::string& t) -> std::optional<online::BibMerkmal> {
      // bib_ is keyed like the tables, so spellings with the same nkey meet. A title that is not
      // in it yields nullopt, which is the normal case here because most tests leave bib_ empty.
      auto it = bib_.find(keys::nkey(a, t));
      if (it == bib_.end()) return std::nullopt;
      return it->second;
    };
  }
  void TearDown() override {
    online::vergiss_online_cache();
    OnlineTest::TearDown();
  }

  // The running title at 120 BPM (8B), one owned fit, one new title, and
  // the running title itself among Last.fm's answer.
  void standard_lage() {
    // Key index 0 is 8B. "Lib Fit" is 1 BPM away and in the catalogue, so it belongs under
    // "passt"; "Neu" has no catalogue row and therefore belongs under "neu".
    katalog("Run", "Title", 120, 0);
    katalog("Lib", "Fit", 121, 1);
    fake_->aehnliche_liste(
        "Run", "Title",
        {{"Lib", "Fit", 0.9}, {"Run", "Title", 0.8}, {"Neu", "Ding \xC3\xA9", 0.5}});
    fake_->info_werte("Neu", "Ding \xC3\xA9", 250000, 3, {"afrobeats", "10s"});
  }

  online::FundeQuellen q_;
  std::unordered_set<std::string> gespielt_;
  std::map<std::string, online::BibMerkmal> bib_;
};

TEST_F(Funde, ErsteAntwortLastfmDannSpeicherDannDbOhneNetz) {
  standard_lage();
  Json a = online::online_zu(q_, "Run", "Title");
  // Comparing the dumped text fixes the order of the fields as well as their values. The tag "10s"
  // becomes the year 2010, "afrobeats" the genre, and 250000 listeners come out as "hit". "Title"
  // itself appears in neither list although Last.fm returned it with 0.8.
  EXPECT_EQ(a.dump(),
            "{\"ok\":true,\"quelle_online\":\"lastfm\",\"passt\":[{\"artist\":\"Lib\","
            "\"title\":\"Fit\",\"such\":\"Lib Fit\",\"bpm\":121,\"gleicheTonart\":true,"
            "\"jahr\":null,\"hit\":null,\"hoerer\":null,\"genre\":null}],\"neu\":[{\"artist\":"
            "\"Neu\",\"title\":\"Ding \xC3\xA9\",\"such\":\"Neu Ding \xC3\xA9\",\"jahr\":2010,"
            "\"hit\":\"hit\",\"hoerer\":250000,\"genre\":\"afrobeats\"}]}");
  const std::size_t n = fake_->anzahl();
  // Guards the comparisons below: if nothing had reached the server, an unchanged count would
  // prove nothing.
  EXPECT_GT(n, 0u);

  // The same pair again: from memory, no request.
  EXPECT_EQ(online::online_zu(q_, "Run", "Title"), a);
  EXPECT_EQ(fake_->anzahl(), n);

  // After a restart: from online_cache, marked "db", no request.
  online::vergiss_online_cache();
  // Only the memory was dropped, so the row that the first call wrote must supply both lists
  // unchanged.
  Json b = online::online_zu(q_, "Run", "Title");
  EXPECT_EQ(b["quelle_online"], "db");
  EXPECT_EQ(b["passt"], a["passt"]);
  EXPECT_EQ(b["neu"], a["neu"]);
  // The source marker must keep its second place in the object when the answer is built from the
  // table, so the names are collected in iteration order.
  EXPECT_EQ(std::vector<std::string>({"ok", "quelle_online", "passt", "neu"}), [&] {
    std::vector<std::string> k;
    for (auto& [key, v] : b.items()) k.push_back(key);
    return k;
  }());
  EXPECT_EQ(fake_->anzahl(), n);

  // Non-ASCII stays as it is in the raw cache.
  store::Db d = store::Db::lesen(db());
  // Reads the stored text directly, past the filter that online_zu applies to what it returns.
  auto st = d.prepare("SELECT roh FROM online_cache WHERE nkey = ?");
  st.bind(1, std::string_view(keys::nkey("Run", "Title")));
  ASSERT_TRUE(st.step());
  EXPECT_NE(st.text_oder_leer(0).find("Ding \xC3\xA9"), std::string::npos);
  // The raw cache keeps what the played filter removed (the title itself).
  EXPECT_NE(st.text_oder_leer(0).find("\"Run\""), std::string::npos);
}

TEST_F(Funde, GespieltFilterAufKopie) {
  standard_lage();
  // The played set is matched by nkey, not by spelling: "Fit (Extended Mix)" has the same key as
  // "Fit" and so removes it.
  gespielt_ = {keys::nkey("Lib", "Fit (Extended Mix)")};
  Json a = online::online_zu(q_, "Run", "Title");
  EXPECT_TRUE(a["passt"].empty());
  EXPECT_EQ(a["neu"].size(), 1u);
  gespielt_ = {keys::nkey("Neu", "Ding \xC3\xA9")};
  // "Fit" is back although the previous answer lacked it. Had the filter worked on the remembered
  // lists instead of a copy, one played title would stay lost for later calls too.
  Json b = online::online_zu(q_, "Run", "Title");
  EXPECT_EQ(b["passt"].size(), 1u);
  EXPECT_TRUE(b["neu"].empty());
  // A failing set filters only the title itself.
  q_.session_gespielt = []() -> std::unordered_set<std::string> {
    throw std::runtime_error("djay weg");
  };
  Json c = online::online_zu(q_, "Run", "Title");
  EXPECT_EQ(c["passt"].size(), 1u);
  EXPECT_EQ(c["neu"].size(), 1u);
}

TEST_F(Funde, OhneSchluesselAuchBeiGespeichertemTitel) {
  standard_lage();
  online::online_zu(q_, "Run", "Title");
  // The answer for this pair is already stored by now. The error below shows that the key is
  // checked before a cached answer is used.
  ohne_schluessel();
  EXPECT_EQ(online::online_zu(q_, "Run", "Title").dump(),
            "{\"ok\":false,\"kein_schluessel\":true,\"fehler\":\"Online braucht einen "
            "kostenlosen Last.fm-Schl\xC3\xBCssel\"}");
  // The key is still missing here, so both reasons for refusal apply at once. The message shows
  // that the module check comes first.
  q_.geladen = false;
  EXPECT_EQ(online::online_zu(q_, "Run", "Title").dump(),
            "{\"ok\":false,\"fehler\":\"Online-Modul nicht geladen\"}");
}

TEST_F(Funde, FehlerDerEntdeckungEinmalWiederholtUndNichtGemerkt) {
  int versuche = 0;
  // Replaces the whole discovery step, so neither the server nor a catalogue is involved. The
  // counter tells how often online_zu tried.
  q_.entdecken = [&](const std::string&, const std::string&) -> online::Entdeckung {
    ++versuche;
    throw store::DbFehler("no such table: dj_track_features");
  };
  EXPECT_EQ(online::online_zu(q_, "A", "B").dump(),
            "{\"ok\":false,\"fehler\":\"no such table: dj_track_features\"}");
  EXPECT_EQ(versuche, 2);
  // One wait lies between the two attempts and none follows the last. The fixture records the 0.25
  // s instead of sleeping; it differs from the 0.8 s pause that the clients make between requests.
  EXPECT_EQ(pausen(), std::vector<double>{0.25});

  // Second attempt succeeds: answered, not taken from a cached error.
  versuche = 0;
  // Asks for the same pair that just failed. If the failure had been remembered, this hook would
  // not run at all and "ok" would stay false.
  q_.entdecken = [&](const std::string&, const std::string&) -> online::Entdeckung {
    if (++versuche == 1) throw std::runtime_error("kurz weg");
    online::Entdeckung e;
    e.neu.push_back({"X", "Y", 0.1, {}});
    return e;
  };
  Json a = online::online_zu(q_, "A", "B");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["neu"][0]["such"], "X Y");
}

TEST_F(Funde, OhneNetzLeereAntwortWirdGemerkt) {
  katalog("Run", "Title", 120);
  // Without a count the disturbance lasts until it is reset. The clients turn failed requests into
  // empty answers rather than exceptions, so online_zu sees a valid result with nothing in it,
  // unlike the throwing discovery in the test before.
  fake_->stoere(FakeStoerung::status_500);
  Json a = online::online_zu(q_, "Run", "Title");
  EXPECT_EQ(a["ok"], true);
  EXPECT_TRUE(a["passt"].empty());
  fake_->stoere(FakeStoerung::keine, 0);
  online::vergiss_online_cache();
  // The server works again and the memory is empty, yet the source is "db": the empty answer was
  // written to online_cache and is served from there.
  EXPECT_EQ(online::online_zu(q_, "Run", "Title")["quelle_online"], "db");
}

TEST_F(Funde, SpeicherBleibtBegrenzt) {
  // Answers of the learned database's cache, as after many titles asked:
  // memory keeps only the latest few hundred, each still answered.
  for (int i = 0; i < 300; ++i)
    online::online_cache_schreiben(db(), keys::nkey("A", "T" + std::to_string(i)), Json::array(),
                                   Json::array());
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(online::online_zu(q_, "A", "T" + std::to_string(i))["quelle_online"], "db");
  // Each answer read from the table also enters the memory, which stops at 256 entries, so 44 of
  // the 300 have to leave it.
  EXPECT_EQ(online::online_cache_groesse(), 256u);
  EXPECT_EQ(fake_->anzahl(), 0u);
  // "T0" was asked first and is thus among the oldest. Leaving the memory must not lose the
  // answer, because its row is still in the table.
  EXPECT_EQ(online::online_zu(q_, "A", "T0")["quelle_online"], "db");
}

TEST_F(Funde, HoechstensZwoelfNeu) {
  katalog("Run", "Title", 120);
  std::vector<std::tuple<std::string, std::string, double>> l;
  // None of the 20 titles has a catalogue row, so all of them are candidates for "neu". Their
  // names differ, so the drop to 12 comes from the limit and not from merging duplicates.
  for (int i = 0; i < 20; ++i) l.emplace_back("N", "T" + std::to_string(i), 0.1);
  fake_->aehnliche_liste("Run", "Title", l);
  EXPECT_EQ(online::online_zu(q_, "Run", "Title")["neu"].size(), 12u);
}

TEST_F(Funde, FundeZaehlenUndErsteSchreibweiseBleibt) {
  // The first list holds owned titles and the second new ones. The entry with empty artist and
  // title must be skipped, or the list below would have three rows instead of two.
  online::speichere_online_funde(db(), Json::array(),
                                 Json::array({{{"artist", "Afro Star"},
                                               {"title", "Song"},
                                               {"jahr", 2015},
                                               {"hit", "hit"},
                                               {"hoerer", 300000},
                                               {"genre", "afrobeats"}},
                                              {{"artist", ""}, {"title", ""}}}));
  // "AFRO STAR" / "song" has the same nkey as the first find, so it updates that row. Arriving in
  // the owned list it sets "vorhanden" and adds the tempo, while its null fields must not erase
  // the year, hit or genre already known. "Rock" shows that the optional fields may be absent
  // altogether.
  online::speichere_online_funde(db(),
                                 Json::array({{{"artist", "AFRO STAR"},
                                               {"title", "song"},
                                               {"bpm", 104},
                                               {"gleicheTonart", false},
                                               {"jahr", nullptr},
                                               {"hit", nullptr},
                                               {"hoerer", nullptr},
                                               {"genre", nullptr}}}),
                                 Json::array({{{"artist", "Rock"}, {"title", "Band"}}}));
  Json l = online::funde_liste(db());
  ASSERT_EQ(l["funde"].size(), 2u);
  Json s;
  // Looks for the first spelling on purpose. If the later one had replaced it, s would stay null
  // and the checks below would fail.
  for (const auto& f : l["funde"])
    if (f["title"] == "Song") s = f;
  EXPECT_EQ(s["artist"], "Afro Star");
  EXPECT_EQ(s["vorhanden"], true);
  EXPECT_EQ(s["anzahl"], 2);
  EXPECT_EQ(s["bpm"], 104);
  EXPECT_EQ(s["jahr"], 2015);
  EXPECT_EQ(s["hit"], "hit");
  EXPECT_EQ(s["genre"], "afrobeats");
  EXPECT_EQ(l["summe"].dump(), R"({"gesamt":2,"vorhanden":1,"neu":1,"gezeigt":2})");
}

TEST_F(Funde, ListeFilterUndSuche) {
  {
    // The block closes the writing connection before the list opens the same database.
    store::Db d = store::Db::schreiben(db(), 1000);
    store::lege_an(d, store::Tabelle::online_funde);
    d.exec(
        "INSERT INTO online_funde (nkey, artist, title, vorhanden, zuletzt, anzahl) VALUES "
        "('a|1', 'Afrobeat Crew', 'Eins', 0, '2026-01-02 10:00:00', 1),"
        "('b|2', 'Band', 'Mein Afro Song', 0, '2026-01-03 10:00:00', 1),"
        "('c|3', 'Afro Da', 'Drei', 1, '2026-01-03 10:00:00', 5),"
        "('d|4', 'Andere', 'Vier', 0, '2026-01-04 10:00:00', 1)");
  }
  // "neu" keeps rows with vorhanden 0, and the search text is trimmed and compared without case in
  // both artist and title. "Afro Da" matches the text but is owned, "Andere" is new but does not
  // match; two rows remain, the latest first.
  Json l = online::funde_liste(db(), "neu", " AFRO ");
  ASSERT_EQ(l["funde"].size(), 2u);
  EXPECT_EQ(l["funde"][0]["title"], "Mein Afro Song");
  EXPECT_EQ(l["funde"][1]["artist"], "Afrobeat Crew");
  EXPECT_EQ(l["funde"][0]["such"], "Band Mein Afro Song");
  // The first three sums count the whole table (4 = 1 + 3) whatever the filter. Only "gezeigt"
  // follows the rows returned.
  EXPECT_EQ(l["summe"].dump(), R"({"gesamt":4,"vorhanden":1,"neu":3,"gezeigt":2})");

  Json alle = online::funde_liste(db(), "alle", "", 2);
  ASSERT_EQ(alle["funde"].size(), 2u);
  EXPECT_EQ(alle["funde"][0]["title"], "Vier");
  EXPECT_EQ(alle["funde"][1]["title"], "Drei");  // same time, higher count first
  EXPECT_EQ(alle["summe"]["gezeigt"], 2);
  EXPECT_EQ(online::funde_liste(db(), "vorhanden")["funde"].size(), 1u);

  // A missing database is an empty list here and not an error.
  EXPECT_EQ(online::funde_liste(ordner_ / "fehlt.db").dump(),
            R"({"ok":true,"funde":[],"summe":{"gesamt":0,"vorhanden":0,"neu":0,"gezeigt":0}})");
}

TEST_F(Funde, GruppenNachCamelotRad) {
  {
    store::Db d = store::Db::schreiben(db(), 1000);
    store::lege_an(d, store::Tabelle::online_funde);
    auto rein = [&](const std::string& a, const std::string& t, std::optional<std::int64_t> bpm,
                    const char* genre) {
      // An absent tempo or genre is bound as NULL, so the table can hold finds about which nothing
      // more is known.
      store::Wert b = bpm ? store::Wert(*bpm) : store::Wert();
      store::Wert g = genre ? store::Wert(std::string(genre)) : store::Wert();
      d.ausfuehren(
          "INSERT INTO online_funde (nkey, artist, title, bpm, genre, vorhanden) "
          "VALUES (?, ?, ?, ?, ?, 1)",
          {keys::nkey(a, t), a, t, b, g});
    };
    rein("K0", "Null", 90, "alt");
    rein("K19", "Zehn", 100, nullptr);
    rein("K5", "Zwei", 100, nullptr);
    rein("K4", "Eins", 100, nullptr);
    rein("K4b", "Eins schneller", 128, nullptr);
    rein("K4c", "Eins ohne", std::nullopt, nullptr);
    // These 100 rows and "Aa" get no entry in bib_, so they have no key and go to the group
    // without one. "Aa" is inserted last to show that the order does not follow insertion.
    for (int i = 0; i < 100; ++i) rein("zz" + std::to_string(i), "Ohne", 100, nullptr);
    rein("Aa", "Ohne", 100, nullptr);
  }
  // Library values win over the stored 90 BPM and "alt". In the entries below a tempo of 0 means
  // unknown: the table's value is used instead, and if that is NULL too, as for "K4c", the answer
  // is null and not 0.
  bib_[keys::nkey("K0", "Null")] = {124.5, 0, std::string("Afro House")};
  bib_[keys::nkey("K19", "Zehn")] = {0, 19, std::nullopt};  // 10A
  bib_[keys::nkey("K5", "Zwei")] = {100, 5, std::nullopt};
  bib_[keys::nkey("K4", "Eins")] = {100, 4, std::nullopt};
  bib_[keys::nkey("K4b", "Eins schneller")] = {0, 4, std::nullopt};
  bib_[keys::nkey("K4c", "Eins ohne")] = {0, 4, std::nullopt};

  Json g = online::funde_gruppen(q_);
  std::vector<std::string> keys;
  for (const auto& gr : g["gruppen"]) keys.push_back(gr["key"]);
  std::vector<std::string> erwartet;
  for (int tonart_index : {0, 19, 5, 4}) erwartet.push_back(*keys::camelot(tonart_index));
  // Compares the number first and then the letter. As plain text "10A" would sort before "8B".
  std::sort(erwartet.begin(), erwartet.end(), [](const std::string& a, const std::string& b) {
    return std::make_pair(std::stoi(a), a.back()) < std::make_pair(std::stoi(b), b.back());
  });
  // Titles whose indices give the same key share one group; unique needs the sorted order from
  // above.
  erwartet.erase(std::unique(erwartet.begin(), erwartet.end()), erwartet.end());
  EXPECT_EQ(keys, erwartet);

  for (const auto& gr : g["gruppen"]) {
    if (gr["key"] == "8B") {
      EXPECT_EQ(gr["tracks"][0]["bpm"], 124);  // library tempo, halves to even
      EXPECT_EQ(gr["tracks"][0]["genre"], "Afro House");
    }
    if (gr["key"] == *keys::camelot(4)) {
      ASSERT_EQ(gr["anzahl"], 3);
      // Within a group the fastest comes first: 128, then 100, then the title without tempo.
      EXPECT_EQ(gr["tracks"][0]["title"], "Eins schneller");
      EXPECT_EQ(gr["tracks"][1]["title"], "Eins");
      EXPECT_EQ(gr["tracks"][2]["bpm"], nullptr);
    }
  }
  EXPECT_EQ(g["ohne_anzahl"], 101);
  // The list is cut at 80, while "ohne_anzahl" still reports all 101.
  ASSERT_EQ(g["ohne"].size(), 80u);
  EXPECT_EQ(g["ohne"][0]["artist"], "Aa");
  EXPECT_EQ(g["ohne"][1]["artist"], "zz0");
  EXPECT_EQ(g["ohne"][0]["key"], nullptr);

  online::FundeQuellen leer;
  leer.db_pfad = ordner_ / "fehlt.db";
  EXPECT_EQ(online::funde_gruppen(leer).dump(),
            R"({"ok":true,"gruppen":[],"ohne_anzahl":0,"ohne":[]})");
}

TEST_F(Funde, RadReihenfolgeZehnNachZwei) {
  {
    store::Db d = store::Db::schreiben(db(), 1000);
    store::lege_an(d, store::Tabelle::online_funde);
    // One title per key index, inserted in index order. That order is not the wheel's, since index
    // 0 is 8B, so the result can only come out right if the groups are sorted.
    for (int tonart_index = 0; tonart_index < 24; ++tonart_index) {
      const std::string a = "K" + std::to_string(tonart_index);
      d.ausfuehren("INSERT INTO online_funde (nkey, artist, title) VALUES (?, ?, 'T')",
                   {keys::nkey(a, "T"), a});
      bib_[keys::nkey(a, "T")] = {100, tonart_index, std::nullopt};
    }
  }
  std::vector<std::string> keys;
  Json g = online::funde_gruppen(q_);
  for (const auto& gr : g["gruppen"]) keys.push_back(gr["key"]);
  // A title whose key was not recognised would land here. The dump then shows which one.
  EXPECT_EQ(g["ohne_anzahl"], 0) << g.dump();
  std::vector<std::string> rad;
  for (int n = 1; n <= 12; ++n)
    for (const char* l : {"A", "B"}) rad.push_back(std::to_string(n) + l);
  EXPECT_EQ(keys, rad);
}

TEST_F(Funde, LaufenderTitelAusDjay) {
  // The newest title has three outcomes, tried in turn: a source that fails becomes an error
  // answer with its text, no title is a success with null, and a title is answered as online_zu
  // would.
  q_.neuester_titel = []() -> std::optional<std::pair<std::string, std::string>> {
    throw store::DbFehler("unable to open database file");
  };
  EXPECT_EQ(online::online_fuer_jetzt(q_).dump(),
            R"({"ok":false,"fehler":"unable to open database file"})");
  q_.neuester_titel = [] { return std::optional<std::pair<std::string, std::string>>(); };
  EXPECT_EQ(online::online_fuer_jetzt(q_).dump(), R"({"ok":true,"titel":null})");
  standard_lage();
  q_.neuester_titel = [] {
    return std::optional<std::pair<std::string, std::string>>(std::pair{"Run", "Title"});
  };
  Json a = online::online_fuer_jetzt(q_);
  EXPECT_EQ(a["quelle_online"], "lastfm");
  EXPECT_EQ(a["passt"].size(), 1u);
}

TEST_F(Funde, GleichzeitigeAnfragen) {
  standard_lage();
  std::vector<std::thread> t;
  std::vector<Json> a(6);
  // The result vector has its full size beforehand and each thread writes only its own slot, so no
  // lock is needed. i is captured by value because the loop goes on changing it. The number of
  // requests is left unchecked, as several threads may ask before the first answer is remembered.
  for (int i = 0; i < 6; ++i)
    t.emplace_back([&, i] { a[i] = online::online_zu(q_, "Run", "Title"); });
  for (auto& x : t) x.join();
  for (const auto& j : a) {
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["passt"].size(), 1u);
  }
}

}  // namespace
}  // namespace kelvo::testing
