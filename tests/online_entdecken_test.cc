// The discovery, its lookup budget and the library run against the fake
// server and a temporary learned database.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "online/entdecken.h"
#include "tests/online_hilfe.h"

namespace kelvo::testing {
namespace {

using Entdecken = OnlineTest;

// Checks the discovery not only by its results but also by the requests the fake server saw, their
// order and the pauses taken. A test fills the catalogue and the fake's answers first, then calls
// the code. Similar titles from the fake are split into library titles that fit the running one
// and titles new to the library, and looked-up details are stored in online_info. Later runs read
// those rows to decide what still has to be asked, which is why several tests prepare rows or call
// twice.
std::vector<std::string> gefragte_titel(const MusikFake& f) {
  std::vector<std::string> out;
  for (const auto& a : f.methode("track.getInfo")) out.push_back(a.wert("track"));
  return out;
}

// Opens its own reading connection, so it counts what the code under test has really written to
// the file.
long zeilen(const std::string& db, const char* sql = "SELECT COUNT(*) FROM online_info") {
  store::Db d = store::Db::lesen(db);
  auto st = d.prepare(sql);
  st.step();
  return static_cast<long>(st.ganz(0).value_or(0));
}

TEST_F(Entdecken, BudgetLaufenderTitelDannPasstDannNeu) {
  katalog("Run", "Title", 120, 0);
  std::vector<std::tuple<std::string, std::string, double>> aehnlich;
  for (int i = 0; i < 10; ++i) {
    const std::string t = "Passt " + std::to_string(i);
    katalog("Lib", t, 121, i % 2 ? 1 : 2);
    aehnlich.emplace_back("Lib", t, 0.9);
  }
  for (int i = 0; i < 14; ++i) aehnlich.emplace_back("Neu", "Neu " + std::to_string(i), 0.5);
  // Interleaved as Last.fm might answer: order within each list decides.
  std::rotate(aehnlich.begin(), aehnlich.begin() + 10, aehnlich.begin() + 14);
  // After the rotation the answer holds Neu 0 to 3, then Passt 0 to 9, then Neu 4 to 13. The
  // lookups must still take the fitting titles first.
  fake_->aehnliche_liste("Run", "Title", aehnlich);
  fake_->info_werte("Neu", "Neu 0", 250000, 1, {"pop", "90s"});

  auto r = online::entdecken("Run", "Title");
  EXPECT_EQ(r.ziel_bpm, 120);
  EXPECT_EQ(r.ziel_keyidx, 0);
  ASSERT_EQ(r.passt.size(), 10u);
  // Fourteen new titles were offered, and the list is cut at twelve.
  ASSERT_EQ(r.neu.size(), 12u);

  // The budget is 18 lookups: one for the running title, ten for the fitting ones, and the
  // remaining seven for new titles. Each lookup leaves one row, hence the 18 rows counted below.
  std::vector<std::string> erwartet = {"Title"};
  for (int i = 0; i < 10; ++i) erwartet.push_back("Passt " + std::to_string(i));
  for (int i = 0; i < 7; ++i) erwartet.push_back("Neu " + std::to_string(i));
  EXPECT_EQ(gefragte_titel(*fake_), erwartet);
  EXPECT_EQ(fake_->methode("track.getsimilar").size(), 1u);
  EXPECT_EQ(zeilen(db()), 18);

  EXPECT_EQ(r.neu[0].info.hit, "hit");
  // The year comes from the tag "90s", and that tag is passed over as a genre in favour of "pop".
  EXPECT_EQ(r.neu[0].info.jahr, 1990);
  EXPECT_EQ(r.neu[0].info.genre, "pop");
  EXPECT_DOUBLE_EQ(r.neu[0].match, 0.5);
  // The last five get placeholders.
  for (int i = 7; i < 12; ++i) {
    EXPECT_FALSE(r.neu[i].info.hoerer) << i;
    EXPECT_FALSE(r.neu[i].info.jahr) << i;
  }
  // Key index 0 is 8B; 2 is 3B (not harmonic), 1 is 8A (harmonic).
  EXPECT_EQ(r.passt[0].bpm, 121);
  EXPECT_EQ(r.passt[0].camelot, "3B");
  EXPECT_FALSE(r.passt[0].harmonisch);
  EXPECT_EQ(r.passt[1].camelot, "8A");
  EXPECT_TRUE(r.passt[1].harmonisch);

  // A second discovery asks only for the titles without a fresh row.
  fake_->vergiss_anfragen();
  online::entdecken("Run", "Title");
  // Neu 7 to 11 got placeholders that were not stored, so they are still open. The 18 stored
  // titles cost nothing this time, and the budget now reaches these five.
  std::vector<std::string> rest;
  for (int i = 7; i < 12; ++i) rest.push_back("Neu " + std::to_string(i));
  EXPECT_EQ(gefragte_titel(*fake_), rest);
}

// The tolerance is 8 percent with the limit included: 120 × 1.08 = 129.6 still fits, 130 does not,
// and 110.5 lies just above the lower limit of 110.4. Half tempo, 60, is not treated as a match.
TEST_F(Entdecken, TempoToleranzInklusiveOhneHalbesTempo) {
  katalog("Run", "Title", 120, 5);
  katalog("A", "Knapp", 129.6);
  katalog("B", "Zu schnell", 130);
  katalog("C", "Halb", 60);
  katalog("D", "Ohne Tempo", std::nullopt);
  katalog("E", "Unten", 110.5);
  fake_->aehnliche_liste("Run", "Title",
                         {{"A", "Knapp", 1},
                          {"B", "Zu schnell", 1},
                          {"C", "Halb", 1},
                          {"D", "Ohne Tempo", 1},
                          {"E", "Unten", 1},
                          {"a", "KNAPP", 1},
                          {"F", "Fremd", 0.3},
                          {"f", "fremd", 0.2}});
  auto r = online::entdecken("Run", "Title");
  // Library titles with a wrong or missing tempo are dropped altogether; being in the catalogue,
  // they cannot count as new either.
  ASSERT_EQ(r.passt.size(), 2u);
  EXPECT_EQ(r.passt[0].title, "Knapp");
  EXPECT_EQ(r.passt[0].bpm, 130);  // 129.6 rounded
  // Knapp has no key in the catalogue, so there is no Camelot value and harmony is false rather
  // than unknown.
  EXPECT_FALSE(r.passt[0].camelot);
  EXPECT_FALSE(r.passt[0].harmonisch);
  EXPECT_EQ(r.passt[1].title, "Unten");
  // "f - fremd" differs from "F - Fremd" only in case, so it is a duplicate, and the first entry
  // with its match of 0.3 stays.
  ASSERT_EQ(r.neu.size(), 1u);
  EXPECT_EQ(r.neu[0].title, "Fremd");
  EXPECT_DOUBLE_EQ(r.neu[0].match, 0.3);
}

TEST_F(Entdecken, LaufenderTitelNichtImKatalog) {
  katalog("A", "Lib", 120);
  fake_->aehnliche_liste("Weg", "Titel", {{"A", "Lib", 1}, {"N", "Neu", 1}});
  auto r = online::entdecken("Weg", "Titel");
  // Without a target tempo nothing can fit, so the library title A - Lib appears in neither list.
  EXPECT_FALSE(r.ziel_bpm);
  EXPECT_TRUE(r.passt.empty());
  ASSERT_EQ(r.neu.size(), 1u);
  EXPECT_EQ(r.neu[0].artist, "N");
  // The running title is still looked up and stored.
  EXPECT_EQ(gefragte_titel(*fake_), (std::vector<std::string>{"Titel", "Neu"}));
}

TEST_F(Entdecken, KeineAehnlichenOhneNetz) {
  katalog("Run", "Title", 120);
  fake_->stoere(FakeStoerung::status_500);
  auto r = online::entdecken("Run", "Title");
  EXPECT_TRUE(r.passt.empty());
  EXPECT_TRUE(r.neu.empty());
  // The empty lookup is stored as a row without facts.
  EXPECT_EQ(zeilen(db()), 1);
}

// The file exists but holds only an unrelated table. A failing network gives empty lists, whereas
// a database without its catalogue must raise an error.
TEST_F(Entdecken, OhneKatalogTabelleFehler) {
  store::Db::schreiben(db(), 1000).exec("CREATE TABLE x (a)");
  EXPECT_THROW(online::entdecken("A", "B"), store::DbFehler);
}

// MusicBrainz is asked first, at a pause of 1.1, and Deezer only when that gives no year, at a
// further 0.3. The date 0000-00-00 counts as no year, so the second title ends without year or
// source.
TEST_F(Entdecken, JahrExternMitPausen) {
  fake_->musicbrainz("artist:\"A\" AND recording:\"T\"",
                     {{"recordings", {{{"first-release-date", "1981"}}}}});
  auto [j, q] = online::jahr_extern("A", "T");
  EXPECT_EQ(j, 1981);
  EXPECT_EQ(q, "musicbrainz");
  EXPECT_EQ(pausen(), std::vector<double>{1.1});

  // The list of pauses keeps growing across calls, so it is emptied to see the second title's
  // pauses alone.
  pausen_.clear();
  fake_->deezer_suche("artist:\"B\" track:\"U\"", {{"data", {{{"release_date", "0000-00-00"}}}}});
  auto [j2, q2] = online::jahr_extern("B", "U");
  EXPECT_FALSE(j2);
  EXPECT_FALSE(q2);
  EXPECT_EQ(pausen(), (std::vector<double>{1.1, 0.3}));

  fake_->deezer_suche("artist:\"C\" track:\"V\"", {{"data", {{{"release_date", "2004-01-01"}}}}});
  auto [j3, q3] = online::jahr_extern("C", "V");
  EXPECT_EQ(j3, 2004);
  EXPECT_EQ(q3, "deezer");
}

TEST_F(Entdecken, BibliothekslaufNeueZuerstMeistGespielteZuerst) {
  katalog("A", "Selten", 100, 3);
  katalog("B", "Oft", 100);
  katalog("C", "Ohne Jahr", 100);
  katalog("D", "Mit Jahr", 100);
  // A row without an artist is left out of the run, as is Mit Jahr, whose stored year leaves
  // nothing to ask. Three of the five titles remain.
  katalog("", "Ohne Artist", 100);
  {
    store::Db d = store::Db::schreiben(db(), 1000);
    d.exec("CREATE TABLE play (session_uuid TEXT, position INTEGER, artist TEXT, title TEXT)");
    for (int i = 0; i < 3; ++i) d.ausfuehren("INSERT INTO play VALUES ('s', 1, 'B', 'Oft')");
    // The remix counts towards Oft, giving it four plays against none for Selten. Ohne Jahr has a
    // play as well but already has a row, so it comes after both new titles.
    d.ausfuehren("INSERT INTO play VALUES ('s', 1, 'b', 'OFT (Remix)')");
    d.ausfuehren("INSERT INTO play VALUES ('s', 1, 'C', 'Ohne Jahr')");
    store::Db c = online::con_schreib(db());
    online::speichern(c, keys::nkey("C", "Ohne Jahr"), "C", "Ohne Jahr", online::Info{});
    online::Info mit;
    mit.jahr = 1999;
    online::speichern(c, keys::nkey("D", "Mit Jahr"), "D", "Mit Jahr", mit);
  }
  fake_->info_werte("A", "Selten", 30000, 1, {"80s"});
  // The tag "80s" supplies a year but no genre. The genre is reached in two steps: the search
  // gives album 9, and that album names Disco.
  fake_->deezer_suche("artist:\"A\" track:\"Selten\"", {{"data", {{{"album", {{"id", 9}}}}}}});
  fake_->deezer_album("9", {{"genres", {{"data", {{{"name", "Disco"}}}}}}});

  Json s = online::anreichern_bibliothek(60, true, db());
  EXPECT_EQ(s.dump(),
            R"({"ok":true,"geprueft":3,"mit_jahr":1,"mit_hoerer":1,"genre_von_deezer":1})");
  EXPECT_EQ(gefragte_titel(*fake_), (std::vector<std::string>{"Oft", "Selten", "Ohne Jahr"}));
  // Years were asked for the two titles without one (Selten has its decade).
  EXPECT_EQ(fake_->anzahl("/ws/2/recording/"), 2u);

  store::Db d = store::Db::lesen(db());
  auto st = d.prepare(
      "SELECT genre_online, jahr, jahr_quelle, key_camelot, bpm FROM online_info WHERE nkey = ?");
  st.bind(1, std::string_view(keys::nkey("A", "Selten")));
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "Disco");
  EXPECT_EQ(st.ganz(1), 1980);
  EXPECT_EQ(st.text(2), "tag");
  // Key and tempo are copied from the catalogue into the online row; key index 3 is written as 3A.
  EXPECT_EQ(st.text(3), "3A");
  EXPECT_EQ(st.ganz(4), 100);
}

// With the second argument false, a stored row is enough even without a year, so Ohne Jahr is not
// asked again. Neither MusicBrainz nor a Deezer album is contacted, and the one lookup leaves a
// single pause of 0.25.
TEST_F(Entdecken, BibliothekslaufNurHitFragtKeineJahre) {
  katalog("A", "Neu", 100);
  katalog("C", "Ohne Jahr", 100);
  {
    store::Db c = online::con_schreib(db());
    online::speichern(c, keys::nkey("C", "Ohne Jahr"), "C", "Ohne Jahr", online::Info{});
  }
  Json s = online::anreichern_bibliothek(60, false, db());
  EXPECT_EQ(s["geprueft"], 1);
  EXPECT_EQ(gefragte_titel(*fake_), std::vector<std::string>{"Neu"});
  EXPECT_EQ(fake_->anzahl("/ws/2/recording/"), 0u);
  EXPECT_EQ(fake_->anzahl("/album/"), 0u);
  EXPECT_EQ(pausen(), std::vector<double>{0.25});
}

// A missing key is not treated as a program error: the program prints a hint and returns 0, and no
// request is sent.
TEST_F(Entdecken, OhneSchluesselNichts) {
  ohne_schluessel();
  EXPECT_EQ(online::anreichern_bibliothek(60, true, db()).dump(),
            R"({"ok":false,"grund":"kein Schluessel"})");
  std::ostringstream aus, err;
  EXPECT_EQ(online::entdecken_main({"A", "B"}, aus, err), 0);
  EXPECT_EQ(aus.str(), "Kein Last.fm-Schluessel (Datei lastfm.key oder LASTFM_KEY).\n");
  EXPECT_EQ(fake_->anzahl(), 0u);
}

TEST_F(Entdecken, ProgrammListeUndAufruf) {
  katalog("Run", "Title", 120, 0);
  katalog("Lib", "Fit", 119.5, 2);
  fake_->aehnliche_liste("Run", "Title", {{"Lib", "Fit", 1}, {"Neu", "Ding", 0.4}});
  fake_->info_werte("Neu", "Ding", 25000, 1, {"house"});
  std::ostringstream aus, err;
  EXPECT_EQ(online::entdecken_main({"Run", "Title"}, aus, err), 0);
  // The tempo 119.5 is printed rounded as 120. Fit has no facts on the server, so its fields are
  // null, while 25000 listeners make Ding "bekannt".
  EXPECT_EQ(aus.str(),
            "passt (1):\n"
            "  Lib - Fit | BPM 120 3B | info "
            "{\"jahr\":null,\"hoerer\":null,\"hit\":null,\"genre\":null,\"energie\":null}\n"
            "neu (1):\n"
            "  Neu - Ding | info "
            "{\"jahr\":null,\"hoerer\":25000,\"hit\":\"bekannt\",\"genre\":\"house\","
            "\"energie\":null}\n");

  std::ostringstream aus2, err2;
  // The number after --anreichern is missing, so the call is refused with the usage text and
  // status 2.
  EXPECT_EQ(online::entdecken_main({"--anreichern", "--nurhit"}, aus2, err2), 2);
  EXPECT_NE(err2.str().find("Aufruf"), std::string::npos);

  std::ostringstream aus3, err3;
  EXPECT_EQ(online::entdecken_main({"--anreichern", "5", "--nurhit"}, aus3, err3), 0);
  // Nothing is left to check, because the discovery at the start of this test already stored rows
  // for both catalogue titles.
  EXPECT_EQ(aus3.str(), "ok=true geprueft=0 mit_jahr=0 mit_hoerer=0 genre_von_deezer=0\n");
}

}  // namespace
}  // namespace kelvo::testing
