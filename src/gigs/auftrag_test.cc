#include "gigs/auftrag.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo::gigs {
namespace {

using test::titel;

std::vector<std::string> titel_von(const std::vector<Json>& k) {
  std::vector<std::string> t;
  for (const auto& x : k) t.push_back(x["title"].get<std::string>());
  return t;
}

TEST(TitelPasst, PartsAndWholes) {
  EXPECT_FALSE(titel_passt("", "abc"));
  EXPECT_FALSE(titel_passt("abc", ""));
  EXPECT_TRUE(titel_passt("hello", "hello"));
  EXPECT_FALSE(titel_passt("abcdef", "abcdefghijkl"));  // 6 < 7.2
  EXPECT_TRUE(titel_passt("abcdef", "abcdefghij"));     // 6 >= 6.0
  EXPECT_TRUE(titel_passt("abcdefghij", "abcdef"));     // the library key may be the part
  EXPECT_FALSE(titel_passt("hello", "helloo"));         // five letters are too few
  EXPECT_FALSE(titel_passt("abcdefg", "abcdefh"));
}

TEST(PhaseStyles, SubstringsDecadesAndCalm) {
  Stile s = phase_styles("Afrobeats, 1980er und Trap zum DINNER");
  EXPECT_EQ(s.dekaden, (std::vector<int>{1980}));
  EXPECT_EQ(s.familien, (std::set<std::string>{"afro", "rap"}));
  EXPECT_TRUE(s.ruhig);
  s = phase_styles("2020 2000er 70er Hip-Hop Discofox");
  EXPECT_EQ(s.dekaden, (std::vector<int>{1970, 2000}));
  EXPECT_EQ(s.familien, (std::set<std::string>{"funk", "rap"}));
  EXPECT_FALSE(s.ruhig);
  EXPECT_EQ(phase_styles("2020er").dekaden, (std::vector<int>{2020}));
  EXPECT_EQ(phase_styles("\u00dcBERGANG SEKT").ruhig, true);
  EXPECT_TRUE(phase_styles("").familien.empty());
}

TEST(MustplayStatus, DashesArtistsAndShortWishes) {
  const engine::Bibliothek bib = {
      titel("Other Singer", "Hello", 100, 1),
      titel("Lina Berg", "Hello (Radio Edit)", 126.5, 0),
      titel("Mo", "Ivy", 90),
      titel("Kai", "Sunrise Boulevard", 0),
  };
  auto t = mustplay_status(bib, "  Hello \u2013 Lina Berg ");
  ASSERT_TRUE(t.gefunden);
  EXPECT_EQ(t.treffer, Json::parse(R"J({"artist":"Lina Berg","title":"Hello (Radio Edit)",
      "bpm":126,"key":"8B","such":"Lina Berg Hello (Radio Edit)"})J"));
  EXPECT_EQ(mustplay_status(bib, "Hello").treffer["artist"], "Other Singer");
  EXPECT_EQ(mustplay_status(bib, "Hello - Berg").treffer["artist"], "Lina Berg");
  EXPECT_EQ(mustplay_status(bib, "Hello \u2014 Lina Berg & Friends").treffer["artist"], "Lina Berg");
  EXPECT_FALSE(mustplay_status(bib, "Hello - Unknown Band").gefunden);
  EXPECT_FALSE(mustplay_status(bib, "Ivy").gefunden);         // no candidate key of 4
  EXPECT_FALSE(mustplay_status(bib, "   ").gefunden);
  EXPECT_FALSE(mustplay_status(bib, "Hello-Lina Berg").gefunden);  // no blanks around the dash
  // The full wish as one key: "sunriseboulevard" is found with the second
  // piece an artist that the library artist must match.
  auto s = mustplay_status(bib, "Sunrise Boulevard");
  ASSERT_TRUE(s.gefunden);
  EXPECT_TRUE(s.treffer["bpm"].is_null());
  EXPECT_TRUE(s.treffer["key"].is_null());
}

TEST(PlaylistPhase, CalmPhaseTempoFamiliesAndBonuses) {
  const engine::Bibliothek bib = {
      titel("A1", "T1", 90, 1, "pop"),
      titel("A2", "T2", 120, 2, "rnb"),
      titel("A3", "T3", 121, 3, "pop"),
      titel("A4", "T4", 100, 4, "edm"),
      titel("A5", "T5", 0, 5, "pop"),
      titel("A6", "T6", 110),
  };
  OnlineInfo online = {{"a2|t2", {1987, 250000}}};
  Schluessel benutzt;
  Auswahl a;
  a.ruhig = true;
  a.dekaden = {1980};
  a.online = &online;
  a.n = 1;
  // T2: hit 2 + decade 2 + tempo 0 = 4; T1: tempo 3.0.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T2"}));
  EXPECT_TRUE(benutzt.count("a2|t2"));
  a.n = 10;
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T1"}));

  // A wanted family lets edm in; a tag hit lets a family-less title in.
  benutzt.clear();
  TagMap tags;
  tags["a6|t6"].phasen = {{"dinner", 2}};
  a.familien = {"edm"};
  a.ziel_phase = "dinner";
  a.tags = &tags;
  a.online = nullptr;
  // T6: tempo 1.0 + phase 1.5*2 = 4.0; T1 3.0; T4 2.0; T2 0.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)),
            (std::vector<std::string>{"T6", "T1", "T4", "T2"}));
}

TEST(PlaylistPhase, PartyPhaseRegionsCustomerAndOccasion) {
  const engine::Bibliothek bib = {
      titel("A1", "T1", 90, 1, "pop"),
      titel("A3", "T3", 121, 3, "pop"),
      titel("A4", "T4", 100, 4, "edm"),
      titel("A5", "T5", 0, 5, "pop"),
  };
  Schluessel benutzt, gespielt = {"a5|t5"};
  Auswahl a;
  a.familien = {"pop"};
  a.n = 10;
  a.gespielt = &gespielt;
  // T3 tempo 1; T1 0; T4 edm filtered out; T5 played.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)), (std::vector<std::string>{"T3", "T1"}));

  benutzt.clear();
  TagMap tags;
  tags["a4|t4"].regionen = {{"latin", 2}, {"afro", 9}};
  tags["a4|t4"].stimmungen = {{"party", 10}};
  std::vector<std::string> regionen = {"latin"};
  Schluessel kunden = {"a1"};
  AnlassProfile profile = {{"a3|t3", Json::parse(R"J({"hochzeit":1,"club":5})J")}};
  a.tags = &tags;
  a.regionen = &regionen;
  a.kunden_artists = &kunden;
  a.profile = &profile;
  a.anlass = "hochzeit";
  // T4: region 2*2 + mood 1.3*6 = 11.8; T3: 3*1 + 1 - 6 = -2; T1: 3 - 6 = -3.
  EXPECT_EQ(titel_von(playlist_phase(bib, a, benutzt)),
            (std::vector<std::string>{"T4", "T3", "T1"}));
}

TEST(PlaylistPhase, CandidateRecord) {
  const engine::BibEintrag e = titel("www.mp3.com - Lina", "Song ( 2007 )", 126.5, 23, "afro", "Afrobeats");
  OnlineInfo online = {{e.nkey, {2012, 25000}}};
  EXPECT_EQ(kandidat(e, &online), Json::parse(R"J({"artist":"Lina","title":"Song","such":"Lina Song",
      "bpm":126,"key":"1A","genre":"Afrobeats","fam":"afro","jahr":2012,"hit":"bekannt"})J"));
  EXPECT_EQ(kandidat(titel("", "", 0), nullptr),
            Json::parse(R"J({"artist":"","title":"","such":"","bpm":null,"key":null,"genre":"",
      "fam":"","jahr":null,"hit":null})J"));
}

class Buchungen : public ::testing::Test {
 protected:
  void SetUp() override {
    pfad_ = ordner_ / "k.db";
    store::Db db = store::Db::schreiben(pfad_, 1000);
    store::lege_an(db, store::Tabelle::event_kontext);
  }
  void buchung(long long id, store::Wert datum, store::Wert kunde, store::Wert plan,
               store::Wert occasion = std::string("Hochzeit")) {
    store::Db db = store::Db::schreiben(pfad_, 1000);
    db.ausfuehren(
        "INSERT INTO event_kontext (event_id, datum, occasion, kunde, ort, kontakt, gaeste, "
        "ankunft, plan_json, geladen_am) VALUES (?, ?, ?, ?, 'Halle', 'Tel', 80, '17:00', ?, "
        "'2026-09-01 10:00:00')",
        {static_cast<std::int64_t>(id), datum, occasion, kunde, plan});
  }
  PartyplanDeps deps(engine::Bibliothek bib) {
    return grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(std::move(bib)));
  }
  kelvo::testing::TempOrdner ordner_;
  std::string pfad_;
};

TEST_F(Buchungen, ListNewestFirstUndatedLastAndDash) {
  buchung(1, std::string("2026-05-01"), std::string("Anna"), store::Wert{});
  buchung(2, store::Wert{}, store::Wert{}, store::Wert{});
  buchung(3, std::string("2026-09-05"), std::string(""), store::Wert{});
  Json l = auftraege_liste(pfad_);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], Json::parse(R"J({"id":3,"datum":"2026-09-05","occasion":"Hochzeit",
      "kunde":"\u2014","gaeste":80,"geladen":"2026-09-01 10:00:00"})J"));
  EXPECT_EQ(l[1]["id"], 1);
  EXPECT_EQ(l[2]["id"], 2);
  EXPECT_EQ(l[2]["kunde"], "\u2014");
  EXPECT_EQ(auftraege_liste(ordner_ / "fehlt.db"), Json::array());
}

TEST_F(Buchungen, AnalysisFailures) {
  buchung(1, std::string("2026-05-01"), std::string("Anna"), std::string("[1, 2]"));
  buchung(2, std::string("2026-05-01"), std::string("Anna"), std::string("{kaputt"));
  buchung(3, std::string("2026-05-01"), std::string(""), store::Wert{});
  auto d = deps({});
  EXPECT_EQ(auftrag_analyse(d, 9), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen \u2013 erst vorbereiten."})J"));
  EXPECT_EQ(auftrag_analyse(d, 1)["ok"], false);
  EXPECT_FALSE(auftrag_analyse(d, 1)["fehler"].get<std::string>().empty());
  EXPECT_EQ(auftrag_analyse(d, 2)["ok"], false);
  Json leer = auftrag_analyse(d, 3);
  EXPECT_EQ(leer, Json::parse(R"J({"ok":true,"id":3,"datum":"2026-05-01","occasion":"Hochzeit",
      "ort":"Halle","kontakt":"Tel","gaeste":80,"kunde":"","ankunft":"17:00","styles":[],
      "mustplays":[],"phasen":[]})J"));
  d.kelvo = ordner_ / "fehlt.db";
  EXPECT_EQ(auftrag_analyse(d, 3)["ok"], false);
}

TEST_F(Buchungen, AFoundWishWithAWebAddressIsNotProposedAgain) {
  buchung(6, std::string("2026-09-05"), std::string("A"),
          std::string(R"J({"songs": [{"title": "Hello - Lina"}],
                         "timeline": [{"title": "Party", "playlist": "Pop"}]})J"));
  // The cleaned artist "Lina" gives the key lina|hello, the library key is
  // linacom|hello: both count as used.
  auto d = deps({titel("Lina.com", "Hello", 124, 1, "pop"), titel("Kai", "Go", 124, 2, "pop")});
  const Json a = auftrag_analyse(d, 6);
  ASSERT_EQ(a["mustplays"][0]["gefunden"], true);
  EXPECT_EQ(a["mustplays"][0]["treffer"]["artist"], "Lina");
  ASSERT_EQ(a["phasen"][0]["tracks"].size(), 1u);
  EXPECT_EQ(a["phasen"][0]["tracks"][0]["title"], "Go");
  EXPECT_EQ(mustplay_status(std::vector{titel("Lina.com", "Hello", 124)}, "Hello").nkey,
            "linacom|hello");
}

TEST_F(Buchungen, AnalysisOfAnEvening) {
  buchung(5, std::string("2026-09-05"), std::string(""), std::string(R"J({
    "facts": {"couple": "Anna & Ben", "djArrival": "16:30"},
    "styles": ["80er", "Charts"],
    "songs": [
      {"title": " Hello \u2013 Lina Berg ", "note": "Einzug"},
      {"title": "Perfect", "note": "Version OFFEN"},
      {"title": "Unbekannt im Archiv"},
      {"title": "  "}
    ],
    "timeline": [
      {"time": "18:00", "title": "Dinner", "detail": "ruhig"},
      {"time": "20:00", "title": "Rede des Vaters"},
      {"time": "20:30", "title": "Tanzparty"},
      {"time": "21:00", "title": "Party", "playlist": "Latin"},
      {"title": "Nachschlag"}
    ]})J"));
  engine::Bibliothek bib = {
      titel("Lina Berg", "Hello", 100, 1, "pop"),
      titel("Ed", "Perfect", 95, 2, "pop"),
      titel("Pop One", "Slow", 92, 3, "pop"),
      titel("Pop Two", "Fast", 128, 4, "pop"),
      titel("Latin One", "Baila", 100, 5, "latin"),
      titel("Rock One", "Loud", 140, 6, "rock"),
  };
  auto d = deps(bib);
  d.lade_online_info = [] { return OnlineInfo{{"poptwo|fast", {1984, 0}}}; };
  d.session_gespielt = [] { return Schluessel{"latinone|baila"}; };
  Json a = auftrag_analyse(d, 5);
  ASSERT_EQ(a["ok"], true) << a.dump();
  EXPECT_EQ(a["kunde"], "Anna & Ben");
  EXPECT_EQ(a["ankunft"], "16:30");
  EXPECT_EQ(a["styles"], Json::parse(R"J(["80er","Charts"])J"));
  ASSERT_EQ(a["mustplays"].size(), 3u);
  EXPECT_EQ(a["mustplays"][0], Json::parse(R"J({"title":"Hello \u2013 Lina Berg","note":"Einzug",
      "offen":false,"gefunden":true,"treffer":{"artist":"Lina Berg","title":"Hello","bpm":100,
      "key":"8A","such":"Lina Berg Hello"}})J"));
  EXPECT_EQ(a["mustplays"][1], Json::parse(R"J({"title":"Perfect","note":"Version OFFEN",
      "offen":true,"gefunden":false,"treffer":null})J"));
  EXPECT_EQ(a["mustplays"][2]["note"], "");
  EXPECT_EQ(a["mustplays"][2]["gefunden"], false);

  const Json& ph = a["phasen"];
  ASSERT_EQ(ph.size(), 5u);
  // Dinner: calm, families from the styles (pop), decade 1980; Hello is a
  // found wish, Baila was played, Fast is above 120 BPM.
  EXPECT_EQ(ph[0]["musik"], true);
  EXPECT_EQ(ph[0]["detail"], "ruhig");
  EXPECT_EQ(ph[0]["playlist"], "");
  std::vector<std::string> dinner;
  for (const auto& t : ph[0]["tracks"]) dinner.push_back(t["title"]);
  EXPECT_EQ(dinner, (std::vector<std::string>{"Slow", "Perfect"}));
  EXPECT_EQ(ph[1]["musik"], false);
  EXPECT_EQ(ph[1]["tracks"], Json::array());
  EXPECT_EQ(ph[2]["musik"], false);  // "tanz" in Tanzparty
  // Party: latin wanted, but Baila was played; nothing else is latin.
  EXPECT_EQ(ph[3]["musik"], true);
  EXPECT_EQ(ph[3]["tracks"], Json::array());
  // Last phase: the global pop family; Fast (decade bonus 2 + tempo 1)
  // remains, the titles of the dinner are used.
  EXPECT_TRUE(ph[4]["time"].is_null());
  ASSERT_EQ(ph[4]["tracks"].size(), 1u);
  EXPECT_EQ(ph[4]["tracks"][0]["title"], "Fast");
  EXPECT_EQ(ph[4]["tracks"][0]["jahr"], 1984);
}

}  // namespace
}  // namespace kelvo::gigs
