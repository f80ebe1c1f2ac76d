// The bulk runs: the parallel run against the fake server and the file-year
// run over audio files tagged at test time with ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "online/anreichern_schnell.h"
#include "online/dateien_jahr.h"
#include "online/entdecken.h"
#include "tests/online_hilfe.h"

namespace kelvo::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the two bulk ways of filling online_info: the parallel queries to the online services,
// answered here by the fixture's fake server, and the reading of years from audio file tags. The
// tests prepare catalogue titles, run an entry point on the same database, then compare the
// printed lines, the stored rows and the number of requests that reached the fake server. The last
// test starts the built programs one after the other, and there the rows stored by the first
// decide how much work the second finds.
std::vector<std::string> zeilen_von(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string z; std::getline(in, z);) out.push_back(z);
  return out;
}

// Each field is optional, so a fact that was never stored can be told from 0 or from an empty
// text.
struct Zeile {
  std::optional<std::int64_t> hoerer;
  std::optional<std::int64_t> jahr;
  std::optional<std::string> quelle, tags, key;
  std::optional<std::int64_t> bpm;
};

// Opens a reading connection of its own for each call and so sees only what a run has committed.
// The result is built by position: the columns of the SELECT must keep the order of the members of
// Zeile. No row for the key gives nullopt, which the tests use to show that nothing was written.
std::optional<Zeile> zeile(const std::string& db, const std::string& nk) {
  store::Db d = store::Db::lesen(db);
  auto st = d.prepare(
      "SELECT hoerer, jahr, jahr_quelle, tags, key_camelot, bpm FROM online_info WHERE nkey = ?");
  st.bind(1, std::string_view(nk));
  if (!st.step()) return std::nullopt;
  return Zeile{st.ganz(0), st.ganz(1), st.text(2), st.text(3), st.text(4), st.ganz(5)};
}

using Schnell = OnlineTest;

TEST_F(Schnell, ZweihundertfuenfzigAuftraegeMitFortschritt) {
  {
    store::Db d = store::Db::schreiben(db(), 5000);
    store::lege_an(d, store::Tabelle::dj_track_features);
    // One transaction around all inserts; without it SQLite would commit each of the 253 rows
    // separately.
    d.exec("BEGIN");
    for (int i = 0; i < 252; ++i) {
      const std::string a = "Artist " + std::to_string(i), t = "Title " + std::to_string(i);
      // The values follow from the index: title 2 gets key index 2, checked below as "3B", and
      // title 3 gets 103.5 BPM, a tie that shows the rounding.
      d.ausfuehren(
          "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title) "
          "VALUES (?, ?, ?, ?, ?)",
          {keys::nkey(a, t), 100.5 + i, static_cast<std::int64_t>(i % 24), a, t});
    }
    // A row with an empty artist must not be asked about. That leaves 253 rows - 1 without artist
    // - 2 already stored = 250 open titles.
    d.ausfuehren("INSERT INTO dj_track_features (nkey, bpm, artist, title) VALUES (?, ?, ?, ?)",
                 {"|leer", 120.0, "", "Leer"});
    // Has to come before the second connection writes, because SQLite admits one writer at a time.
    d.exec("COMMIT");
    store::Db c = online::con_schreib(db());
    // Two titles already have a row, one of them without any facts.
    online::speichern(c, keys::nkey("Artist 0", "Title 0"), "Artist 0", "Title 0", online::Info{});
    online::Info mit;
    mit.hoerer = 5;
    // The 5 listeners are checked again after the run, which shows that a title with a row is
    // skipped and not overwritten.
    online::speichern(c, keys::nkey("Artist 1", "Title 1"), "Artist 1", "Title 1", mit);
  }
  // The decade tag alone has to yield the year here: "80s" becomes 1980 with the source "tag".
  fake_->info_werte("Artist 2", "Title 2", 300000, 9, {"pop", "80s"});
  // No decade among the tags, so the year comes by way of Deezer: the search names album 3, and
  // that album's release date 2011-01-01 gives 2011.
  fake_->info_werte("Artist 3", "Title 3", 40000, 9, {"pop"});
  fake_->deezer_suche("artist:\"Artist 3\" track:\"Title 3\"",
                      {{"data", {{{"album", {{"id", 3}}}}}}});
  fake_->deezer_album("3", {{"release_date", "2011-01-01"}});
  // A release date of zeros must count as no year, which keeps the year counter at 2.
  fake_->deezer_suche("artist:\"Artist 4\" track:\"Title 4\"",
                      {{"data", {{{"release_date", "0000-00-00"}}}}});

  std::ostringstream aus;
  // The limit of 1000 lies above the 250 open titles, so it cuts nothing off.
  online::anreichern_schnell(1000, 6, aus, db());
  const auto z = zeilen_von(aus.str());
  // Head line, one progress line for each full hundred (100 and 200), and the closing line that
  // also covers the last 50.
  ASSERT_EQ(z.size(), 4u) << aus.str();
  EXPECT_EQ(z[0], "Anzureichern: 250 Titel, 6 Faeden");
  // Both counters are expected to stand at 2 by now, since titles 2 and 3 lie at the front of the
  // queue. Only the rate depends on the machine and is matched as digits.
  EXPECT_TRUE(std::regex_match(z[1], std::regex(R"(  100/250  Jahr 2  Hoerer 2  \(\d+\.\d/s\))")))
      << z[1];
  EXPECT_TRUE(std::regex_match(z[2], std::regex(R"(  200/250  Jahr 2  Hoerer 2  \(\d+\.\d/s\))")))
      << z[2];
  EXPECT_TRUE(std::regex_match(
      z[3], std::regex(R"(Fertig: 250 Titel in \d+s \| mit Jahr 2 \| mit Hoerer 2)")))
      << z[3];

  // One request per open title, and none to the path of MusicBrainz.
  EXPECT_EQ(fake_->methode("track.getInfo").size(), 250u);
  EXPECT_EQ(fake_->anzahl("/ws/2/"), 0u);
  auto r2 = zeile(db(), keys::nkey("Artist 2", "Title 2"));
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->jahr, 1980);
  EXPECT_EQ(r2->quelle, "tag");
  EXPECT_EQ(r2->key, "3B");
  auto r3 = zeile(db(), keys::nkey("Artist 3", "Title 3"));
  EXPECT_EQ(r3->jahr, 2011);
  EXPECT_EQ(r3->quelle, "deezer");
  EXPECT_EQ(r3->bpm, 104);  // 103.5 rounded to even
  auto r4 = zeile(db(), keys::nkey("Artist 4", "Title 4"));
  EXPECT_FALSE(r4->jahr);
  // Without tags the column holds an empty JSON list, not NULL.
  EXPECT_EQ(r4->tags, "[]");
  EXPECT_EQ(zeile(db(), keys::nkey("Artist 1", "Title 1"))->hoerer, 5);

  // A second run asks nothing, also for the titles stored without facts.
  fake_->vergiss_anfragen();
  std::ostringstream aus2;
  online::anreichern_schnell(1000, 6, aus2, db());
  EXPECT_EQ(zeilen_von(aus2.str())[0], "Anzureichern: 0 Titel, 6 Faeden");
  EXPECT_EQ(fake_->anzahl(), 0u);
}

TEST_F(Schnell, AnzahlBegrenztUndAufruf) {
  for (int i = 0; i < 5; ++i) katalog("A", "T" + std::to_string(i), 100);
  std::ostringstream aus, err;
  // With a single worker the requests arrive in a fixed order, so the list below can be compared
  // exactly. The limit of 3 takes the titles in the order in which they were put in.
  EXPECT_EQ(online::anreichern_schnell_main({"3", "1"}, aus, err), 0);
  EXPECT_EQ(zeilen_von(aus.str())[0], "Anzureichern: 3 Titel, 1 Faeden");
  std::vector<std::string> gefragt;
  for (const auto& a : fake_->methode("track.getInfo")) gefragt.push_back(a.wert("track"));
  EXPECT_EQ(gefragt, (std::vector<std::string>{"T0", "T1", "T2"}));

  std::ostringstream aus2, err2;
  // An argument that is no number ends with 2 and the usage on the error stream; a run that fails
  // ends with 1, as the next test shows.
  EXPECT_EQ(online::anreichern_schnell_main({"viele"}, aus2, err2), 2);
  EXPECT_NE(err2.str().find("Aufruf"), std::string::npos);

  ohne_schluessel();
  std::ostringstream aus3, err3;
  // A missing key is no failure: the program says so in one line and ends with 0.
  EXPECT_EQ(online::anreichern_schnell_main({}, aus3, err3), 0);
  EXPECT_EQ(aus3.str(), "Kein Last.fm-Schluessel.\n");
}

TEST_F(Schnell, OhneKatalogFehlerVorJedemSchreiben) {
  std::ostringstream aus, err;
  // katalog() was not called, so there is nothing to read titles from; the run has to stop before
  // its first request.
  EXPECT_EQ(online::anreichern_schnell_main({}, aus, err), 1);
  EXPECT_NE(err.str().find("Fehler: "), std::string::npos);
  EXPECT_EQ(fake_->anzahl(), 0u);
}

// --- file years ---------------------------------------------------------

bool ffmpeg_da() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Writes 0.2 seconds of silence in the format that the file extension selects. An empty argument
// leaves its tag out altogether. The values stand in single quotes on a shell command line, so
// they must not contain a single quote themselves.
void tagge(const fs::path& datei, const std::string& artist, const std::string& title,
           const std::string& datum) {
  fs::create_directories(datei.parent_path());
  std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i anullsrc=r=22050:cl=mono -t 0.2";
  if (!artist.empty()) cmd += " -metadata artist='" + artist + "'";
  if (!title.empty()) cmd += " -metadata title='" + title + "'";
  if (!datum.empty()) cmd += " -metadata date='" + datum + "'";
  cmd += " '" + datei.string() + "' >/dev/null 2>&1";
  // ASSERT in a helper returns from the helper only; the calling test goes on, but is marked as
  // failed.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

using DateiJahr = OnlineTest;

TEST_F(DateiJahr, FruehestesJahrUndGespeichertesDateiJahrBleibt) {
  if (!ffmpeg_da()) GTEST_SKIP() << "ffmpeg fehlt";
  // Four titles for four cases: Alpha has no row yet, Beta has a year from a tag, Gamma already
  // has one from a file, and Delta only has files that must not count.
  katalog("Alpha", "Eins", 120.5, 0);
  katalog("Beta", "Zwei", 100);
  katalog("Gamma", "Drei", 90);
  katalog("Delta", "Vier", 95);
  {
    store::Db c = online::con_schreib(db());
    online::Info lastfm;
    // The year from the file, 1994, has to replace this one although it is later: a file's year
    // ranks above a year guessed from a tag.
    lastfm.jahr = 1990;
    lastfm.jahr_quelle = "tag";
    lastfm.hoerer = 70000;
    lastfm.tags = {"pop", "90s"};
    online::speichern(c, keys::nkey("Beta", "Zwei"), "Beta", "Zwei", lastfm);
    online::Info datei;
    // A year that already came from a file stays, even though gamma.mp3 carries the earlier 2001.
    datei.jahr = 2010;
    datei.jahr_quelle = "datei";
    online::speichern(c, keys::nkey("Gamma", "Drei"), "Gamma", "Drei", datei);
  }
  const fs::path musik = ordner_ / "Musik";
  tagge(musik / "a/alpha1.mp3", "Alpha", "Eins", "2003");
  // Two things at once: the title with its bracketed addition must still match "Eins", and a full
  // date must be cut to its year.
  tagge(musik / "b/alpha2.flac", "Alpha", "Eins (Remix)", "1998-04-01");
  tagge(musik / "beta.m4a", "Beta", "Zwei", "1994");
  tagge(musik / "gamma.mp3", "Gamma", "Drei", "2001");
  tagge(musik / "fremd.mp3", "Niemand", "Unbekannt", "1999");
  tagge(musik / "ohnejahr.mp3", "Delta", "Vier", "");
  // Files below this folder and below Samples are left out. If they were read, Delta would get
  // 1985.
  tagge(musik / "djay Media Library/tief/delta.mp3", "Delta", "Vier", "1985");
  tagge(musik / "Samples/x/delta.mp3", "Delta", "Vier", "1986");
  { std::ofstream(musik / "kaputt.mp3") << "keine Musik"; }

  auto t = online::lies_tag((musik / "b/alpha2.flac").string());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->artist, "Alpha");
  EXPECT_EQ(t->title, "Eins (Remix)");
  EXPECT_EQ(t->jahr, 1998);
  // A file that is no audio gives nothing usable (TagLib may still accept it
  // as an MPEG file without tags).
  auto kaputt = online::lies_tag((musik / "kaputt.mp3").string());
  EXPECT_TRUE(!kaputt || (kaputt->artist.empty() && kaputt->title.empty() && !kaputt->jahr));

  std::ostringstream aus, err;
  // The second folder does not exist, which must neither end the run nor change the count.
  EXPECT_EQ(
      online::dateien_jahr_main({musik.string(), ordner_ / "fehlt"}, aus, err, ordner_.pfad()), 0)
      << err.str();
  const auto z = zeilen_von(aus.str());
  ASSERT_EQ(z.size(), 2u) << aus.str();
  EXPECT_EQ(z[0], "");
  // Seven files: two of Alpha, then beta, gamma, fremd, ohnejahr and kaputt. Three titles have a
  // file year (Alpha, Beta, Gamma), but Gamma keeps its row, so two are written.
  EXPECT_TRUE(std::regex_match(
      z[1],
      std::regex(
          R"(Fertig: 7 Dateien in \d+s \| 3 Titel der Bibliothek mit Datei-Jahr \| 2 neu geschrieben)")))
      << z[1];

  auto alpha = zeile(db(), keys::nkey("Alpha", "Eins"));
  ASSERT_TRUE(alpha);
  // The earlier of 2003 and 1998.
  EXPECT_EQ(alpha->jahr, 1998);
  EXPECT_EQ(alpha->quelle, "datei");
  EXPECT_EQ(alpha->key, "8B");
  // 120.5 goes to the even neighbour 120, just as 103.5 went to 104 above.
  EXPECT_EQ(alpha->bpm, 120);
  EXPECT_EQ(alpha->tags, "[]");
  EXPECT_FALSE(alpha->hoerer);
  auto beta = zeile(db(), keys::nkey("Beta", "Zwei"));
  EXPECT_EQ(beta->jahr, 1994);
  EXPECT_EQ(beta->quelle, "datei");
  // Only the year and its source change; listeners and tags of the existing row survive.
  EXPECT_EQ(beta->hoerer, 70000);
  EXPECT_EQ(beta->tags, "[\"pop\", \"90s\"]");
  EXPECT_EQ(zeile(db(), keys::nkey("Gamma", "Drei"))->jahr, 2010);
  EXPECT_FALSE(zeile(db(), keys::nkey("Delta", "Vier")));
  EXPECT_FALSE(zeile(db(), keys::nkey("Niemand", "Unbekannt")));
  // No network at all.
  EXPECT_EQ(fake_->anzahl(), 0u);
}

TEST_F(DateiJahr, FortschrittAlleZweitausendDateien) {
  katalog("A", "B", 100);
  const fs::path musik = ordner_ / "viele";
  fs::create_directories(musik);
  // Empty files are enough, since unreadable ones count as read too. 4001 is one past the second
  // progress mark, so exactly two progress lines are due.
  for (int i = 0; i < 4001; ++i) std::ofstream(musik / ("f" + std::to_string(i) + ".mp3"));
  std::ostringstream aus;
  online::dateien_jahr({musik.string()}, aus, db());
  const auto z = zeilen_von(aus.str());
  ASSERT_EQ(z.size(), 4u) << aus.str();
  EXPECT_TRUE(std::regex_match(
      z[0], std::regex(R"(  2000 Dateien gelesen, 0 Bibliothekstreffer \(\d+/s\))")))
      << z[0];
  EXPECT_TRUE(std::regex_match(
      z[1], std::regex(R"(  4000 Dateien gelesen, 0 Bibliothekstreffer \(\d+/s\))")));
  EXPECT_EQ(z[2], "");
  EXPECT_EQ(z[3].rfind("Fertig: 4001 Dateien in ", 0), 0u);
}

TEST_F(DateiJahr, OhneKatalogFehler) {
  std::ostringstream aus, err;
  EXPECT_EQ(online::dateien_jahr_main({ordner_.pfad()}, aus, err, ordner_.pfad()), 1);
  // Either there is no database file or it lacks the table. The check for the file comes first, so
  // that only an existing one is opened.
  EXPECT_FALSE(fs::exists(db()) && store::Db::lesen(db()).hat_tabelle("online_info"));
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// The three programs as built, on the fake server and a temporary database.
TEST_F(Schnell, ProgrammeLaufen) {
  // Tempo 120 against 121 and the key indices 0 and 1 make the two titles fit each other; index 1
  // is printed as 8A.
  katalog("Run", "Title", 120, 0);
  katalog("Lib", "Fit", 121, 1);
  // The catalogue decides the section: "Fit" is in it and is listed as fitting, "Ding" is not and
  // is listed as new.
  fake_->aehnliche_liste("Run", "Title", {{"Lib", "Fit", 0.9}, {"Neu", "Ding", 0.5}});
  // The programs run as processes of their own, so the fake server and the temporary database
  // reach them through the environment.
  const std::map<std::string, std::string> env = {
      {"LASTFM_KEY", "testkey"},          {"KELVO_DB", db()},
      {"KELVO_LASTFM_URL", fake_->url()}, {"KELVO_MUSICBRAINZ_URL", fake_->url()},
      {"KELVO_DEEZER_URL", fake_->url()}, {"KELVO_RESSOURCEN", ordner_.pfad()}};

  Prozess e(std::string(KELVO_BIN_DIR) + "/entdecken", {"Run", "Title"}, env);
  ASSERT_EQ(e.warte(60), 0) << e.fehler();
  EXPECT_EQ(e.ausgabe().rfind("passt (1):\n  Lib - Fit | BPM 121 8A | info ", 0), 0u)
      << e.ausgabe();
  EXPECT_NE(e.ausgabe().find("neu (1):\n  Neu - Ding | info "), std::string::npos);

  Prozess s(std::string(KELVO_BIN_DIR) + "/anreichern_schnell", {"5", "2"}, env);
  ASSERT_EQ(s.warte(60), 0) << s.fehler();
  // The discovery stored both catalogue titles, so nothing is left to ask.
  EXPECT_EQ(zeilen_von(s.ausgabe())[0], "Anzureichern: 0 Titel, 2 Faeden");

  // This folder is not created in the test; the program still ends with 0 and reports no files.
  Prozess d(std::string(KELVO_BIN_DIR) + "/dateien_jahr", {ordner_ / "leer"}, env);
  ASSERT_EQ(d.warte(60), 0) << d.fehler();
  EXPECT_NE(d.ausgabe().find("Fertig: 0 Dateien in "), std::string::npos) << d.ausgabe();
}

}  // namespace
}  // namespace kelvo::testing
