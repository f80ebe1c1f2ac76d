// Harvests over a djay-shaped database and a Serato folder with crates,
// checked row by row in `track_tags`; templates applied, replaced and left
// behind by a playlist that no longer exists; real Serato crates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "djay/fastcoder.h"
#include "keys/schluessel.h"
#include "quellen/programme.h"
#include "serato/crates.h"
#include "serato/programm.h"
#include "store/db.h"
#include "tags/tags.h"
#include "tags/vorlagen.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::tags {
namespace {

namespace fs = std::filesystem;
namespace th = kelvo::testhilfe;
using djay::test::DjaySchreiber;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Zeile {
  std::string nkey, artist, title, regionen, phasen, stimmungen, anlaesse;
  std::int64_t playlists;
  std::string quellen;
  bool operator==(const Zeile&) const = default;
};

void PrintTo(const Zeile& z, std::ostream* os) {
  *os << z.nkey << " | " << z.artist << " | " << z.title << " | " << z.regionen << " | " << z.phasen
      << " | " << z.stimmungen << " | " << z.anlaesse << " | " << z.playlists << " | " << z.quellen;
}

class Ernte : public ::testing::Test {
 protected:
  std::string djay_db() const { return tmp_ / "djay/MediaLibrary.db"; }
  // djay's database and the Serato folder set (whether or not they exist).
  Orte orte() const {
    return {quellen::orte_mit({{"djay", djay_db()}, {"serato", tmp_ / "_Serato_"}}),
            tmp_ / "kelvo.db"};
  }
  // One program's harvest in a report; none read: nothing.
  static tags::Ernte von(const Bericht& b, const std::string& id) {
    for (const auto& [p, e] : b.programme)
      if (p == id) return e;
    return {};
  }

  std::vector<Zeile> zeilen(std::vector<std::string>* staende = nullptr) {
    store::Db db = store::Db::lesen(orte().kelvo_db);
    auto st = db.prepare(
        "SELECT nkey, artist, title, regionen, phasen, stimmungen, anlaesse, playlists, quellen, "
        "stand FROM track_tags ORDER BY rowid");
    std::vector<Zeile> z;
    while (st.step()) {
      z.push_back({st.text_oder_leer(0), st.text_oder_leer(1), st.text_oder_leer(2),
                   st.text_oder_leer(3), st.text_oder_leer(4), st.text_oder_leer(5),
                   st.text_oder_leer(6), st.ganz(7).value_or(-1), st.text_oder_leer(8)});
      if (staende) staende->push_back(st.text_oder_leer(9));
    }
    return z;
  }

  Bericht lauf() {
    aus_.str("");
    return tag_fabrik(orte(), aus_);
  }

  // A djay library: four media items (one replaced by a later row), five
  // playlists (one untagged, one renamed by a later row), and their entries.
  void djay_bibliothek() {
    fs::create_directories(tmp_ / "djay");
    DjaySchreiber w(djay_db());
    w.beginne();
    w.medium("M-1", "Fally Ipupa", "Eloko Oyo");
    w.medium("M-2", "DJ Arafat", "Alt");
    w.medium("M-3", "", "");
    w.medium("M-4", "Magic System", "Premier Gaou");
    w.medium("M-2", "DJ Arafat", "Moto Moto");
    w.playlist("P-1", "Cocktail Afro Chic");
    w.playlist("P-2", "Sonstiges");
    w.playlist("P-3", "Coup\u00e9 D\u00e9cal\u00e9 Hits");
    w.playlist("P-4", "Alter Name");
    w.playlist("P-5", "Repas Love");
    w.playlist("P-4", "Mariage Soir\u00e9e");
    int n = 0;
    auto eintrag = [&](const char* pl, const char* m) {
      w.playlist_eintrag("E-" + std::to_string(++n), pl, m);
    };
    eintrag("P-1", "M-1");
    eintrag("P-1", "M-3");      // no names: skipped
    eintrag("P-1", "M-fehlt");  // unknown item: skipped
    eintrag("P-2", "M-1");      // untagged playlist
    eintrag("P-3", "M-2");
    eintrag("P-3", "M-1");
    eintrag("P-4", "M-1");
    eintrag("P-4", "M-4");
    eintrag("P-4", "M-4");  // listed twice: counts twice
    eintrag("P-9", "M-2");  // playlist djay no longer holds
    w.beende();
  }

  void serato_crates() {
    th::schreibe(tmp_ / "_Serato_/Subcrates/Afro%%Naija.crate",
                 th::crate({"Music/Afro/01 - fally ipupa - ELOKO OYO.mp3",
                            "Music/Afro/Burna Boy - Last Last.m4a"}));
    th::schreibe(tmp_ / "_Serato_/Subcrates/Hochzeit%%Dinner.crate",
                 th::crate({"Music/Song.mp3", "Music/07 - .mp3"}));
    th::schreibe(tmp_ / "_Serato_/Subcrates/Tech.crate", th::crate({"Music/X - Y.mp3"}));
  }

  testing::TempOrdner tmp_;
  std::ostringstream aus_;
};

TEST_F(Ernte, DjayAndSeratoRowByRow) {
  djay_bibliothek();
  serato_crates();
  Bericht b = lauf();
  EXPECT_EQ(von(b, "djay").gelesen, 5);
  EXPECT_EQ(von(b, "djay").gezaehlt, 6);
  EXPECT_EQ(von(b, "serato").gelesen, 3);
  EXPECT_EQ(von(b, "serato").gezaehlt, 3);
  EXPECT_EQ(b.vorlagen, 0);
  EXPECT_EQ(b.titel, 5);

  std::vector<std::string> staende;
  EXPECT_THAT(
      zeilen(&staende),
      ElementsAre(Zeile{"fallyipupa|elokooyo", "Fally Ipupa", "Eloko Oyo",
                        "{\"afro\": 2, \"ivoir\": 1, \"naija\": 1}",
                        "{\"empfang\": 1, \"party\": 1}", "{\"chic\": 1, \"party\": 1}",
                        "{\"hochzeit\": 1}", 4, "{\"djay\": 3, \"serato\": 1}"},
                  Zeile{"djarafat|motomoto", "DJ Arafat", "Moto Moto", "{\"ivoir\": 1}", "{}",
                        "{\"party\": 1}", "{}", 1, "{\"djay\": 1}"},
                  Zeile{"magicsystem|premiergaou", "Magic System", "Premier Gaou", "{}",
                        "{\"party\": 2}", "{}", "{\"hochzeit\": 2}", 2, "{\"djay\": 2}"},
                  Zeile{"burnaboy|lastlast", "Burna Boy", "Last Last",
                        "{\"afro\": 1, \"naija\": 1}", "{}", "{}", "{}", 1, "{\"serato\": 1}"},
                  Zeile{"|song", "", "Song", "{}", "{\"dinner\": 1}", "{}", "{\"hochzeit\": 1}", 1,
                        "{\"serato\": 1}"}));
  ASSERT_EQ(staende.size(), 5u);
  for (const auto& s : staende) {
    EXPECT_EQ(s, staende[0]);
    EXPECT_EQ(s.size(), 19u);
  }
}

TEST_F(Ernte, RunTwiceSameRowsAndNothingLeftOver) {
  djay_bibliothek();
  serato_crates();
  lauf();
  auto erst = zeilen();
  lauf();
  EXPECT_EQ(zeilen(), erst);
  // A title that left every tagged crate loses its row.
  fs::remove(tmp_ / "_Serato_/Subcrates/Hochzeit%%Dinner.crate");
  lauf();
  auto danach = zeilen();
  EXPECT_EQ(danach.size(), erst.size() - 1);
  for (const auto& z : danach) EXPECT_NE(z.nkey, "|song");
}

TEST_F(Ernte, NeitherSourceLeavesTheTableEmpty) {
  {
    store::Db db = store::Db::schreiben(orte().kelvo_db, 1000);
    db.exec(
        "CREATE TABLE track_tags (nkey TEXT PRIMARY KEY, artist TEXT, title TEXT, regionen TEXT, "
        "phasen TEXT, stimmungen TEXT, anlaesse TEXT, playlists INTEGER, quellen TEXT, stand "
        "TEXT)");
    db.exec("INSERT INTO track_tags (nkey) VALUES ('alt|titel')");
  }
  Bericht b = lauf();
  EXPECT_EQ(von(b, "djay"), (tags::Ernte{0, 0}));
  EXPECT_EQ(von(b, "serato"), (tags::Ernte{0, 0}));
  EXPECT_TRUE(zeilen().empty());
}

TEST_F(Ernte, DjayReadErrorWritesNothing) {
  serato_crates();
  lauf();
  auto vorher = zeilen();
  ASSERT_FALSE(vorher.empty());
  fs::create_directories(tmp_ / "djay");
  {
    DjaySchreiber w(djay_db());
    w.playlist("P-1", "Afro");
    // A text without its terminating zero: the record reader rejects it.
    w.einfuegen("mediaItems", std::string("TSAF\0\0\0\0\0\0\0\0\x08kaputt", 19));
  }
  EXPECT_THROW(lauf(), djay::FastCoderFehler);
  EXPECT_EQ(zeilen(), vorher);
  // Not a database at all.
  th::schreibe(djay_db(), "kein SQLite");
  EXPECT_THROW(lauf(), store::DbFehler);
  EXPECT_EQ(zeilen(), vorher);
}

// A database file without djay's table: djay is there but holds nothing.
TEST_F(Ernte, DatabaseWithoutDjayTable) {
  serato_crates();
  th::schreibe(djay_db(), "");
  auto d = djay::djay_daten(djay_db());
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->playlists.empty());
  Bericht b = lauf();
  EXPECT_EQ(von(b, "djay"), (tags::Ernte{0, 0}));
  EXPECT_EQ(von(b, "serato").gezaehlt, 3);
}

// While djay runs its newest rows are in the write-ahead log; the factory
// reads them through SQLite's locking instead of as an immutable file.
TEST_F(Ernte, ReadsDjayWhileItWrites) {
  fs::create_directories(tmp_ / "djay");
  DjaySchreiber w(djay_db(), true);
  w.medium("M-1", "Fally Ipupa", "Eloko Oyo");
  w.playlist("P-1", "Afro");
  w.playlist_eintrag("E-1", "P-1", "M-1");
  ASSERT_GT(fs::file_size(djay_db() + "-wal"), 0u);
  auto d = djay::djay_daten(djay_db());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->playlists.size(), 1u);
  EXPECT_THAT(d->mitglieder_von("P-1"), ElementsAre("M-1"));
}

TEST_F(Ernte, DjayDataAsRead) {
  djay_bibliothek();
  auto d = djay::djay_daten(djay_db());
  ASSERT_TRUE(d);
  std::vector<std::pair<std::string, std::string>> pl(d->playlists.begin(), d->playlists.end());
  // A later row replaces the name and keeps the place.
  EXPECT_THAT(pl, ElementsAre(std::pair<std::string, std::string>{"P-1", "Cocktail Afro Chic"},
                              std::pair<std::string, std::string>{"P-2", "Sonstiges"},
                              std::pair<std::string, std::string>{
                                  "P-3", "Coup\u00e9 D\u00e9cal\u00e9 Hits"},
                              std::pair<std::string, std::string>{"P-4", "Mariage Soir\u00e9e"},
                              std::pair<std::string, std::string>{"P-5", "Repas Love"}));
  EXPECT_EQ(d->medien.at("M-2").second, "Moto Moto");
  EXPECT_EQ(d->medien.at("M-3"), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_THAT(d->mitglieder_von("P-4"), ElementsAre("M-1", "M-4", "M-4"));
  EXPECT_THAT(d->mitglieder_von("P-9"), ElementsAre("M-2"));
  EXPECT_FALSE(djay::djay_daten(tmp_ / "nicht/da.db"));
  EXPECT_FALSE(fs::exists(tmp_ / "nicht"));
}

TEST_F(Ernte, TemplatesAppliedReplacedAndOrphaned) {
  djay_bibliothek();
  std::ostringstream aus;
  EXPECT_EQ(lerne_vorlage("P-1", "Cocktail Afro Chic", {"afro"}, {}, {}, {}, orte(), aus), 3);
  EXPECT_THAT(aus.str(), HasSubstr("  Vorlagen: 1 Titel bestaetigt (+5 gewichtet)\n"));
  auto z = zeilen();
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z[0].nkey, "fallyipupa|elokooyo");
  EXPECT_EQ(z[0].regionen, "{\"afro\": 6, \"ivoir\": 1}");
  EXPECT_EQ(z[0].quellen, "{\"djay\": 3, \"vorlage\": 1}");
  EXPECT_EQ(z[0].playlists, 4);

  // Saved again with other tags: only the second template counts.
  aus.str("");
  lerne_vorlage("P-1", "Cocktail Afro Chic", {"latin", "Eigene Region"}, {"dinner"}, {"taufe"},
                {"chill"}, orte(), aus);
  z = zeilen();
  EXPECT_EQ(z[0].regionen, "{\"afro\": 1, \"ivoir\": 1, \"Eigene Region\": 5, \"latin\": 5}");
  EXPECT_EQ(z[0].phasen, "{\"empfang\": 1, \"party\": 1, \"dinner\": 5}");
  EXPECT_EQ(z[0].stimmungen, "{\"chic\": 1, \"party\": 1, \"chill\": 5}");
  EXPECT_EQ(z[0].anlaesse, "{\"hochzeit\": 1, \"taufe\": 5}");

  // A template with four empty lists and one for a playlist djay does not
  // hold are stored and change nothing.
  auto vorher = zeilen();
  EXPECT_EQ(lerne_vorlage("P-2", "Sonstiges", {}, {}, {}, {}, orte(), aus), 1);
  EXPECT_EQ(lerne_vorlage("P-weg", "Weg", {"afro"}, {}, {}, {}, orte(), aus), 0);
  EXPECT_EQ(zeilen(), vorher);

  // A template's members come from djay's current playlist: with P-1 gone
  // from djay the template stays stored but adds nothing.
  fs::remove(djay_db());
  {
    DjaySchreiber w(djay_db());
    w.medium("M-1", "Fally Ipupa", "Eloko Oyo");
    w.playlist("P-3", "Coup\u00e9");
    w.playlist_eintrag("E-1", "P-3", "M-1");
  }
  Bericht b = lauf();
  EXPECT_EQ(b.vorlagen, 0);
  z = zeilen();
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].regionen, "{\"ivoir\": 1}");
  EXPECT_EQ(z[0].quellen, "{\"djay\": 1}");
  store::Db db = store::Db::lesen(orte().kelvo_db);
  auto st = db.prepare("SELECT count(*) FROM vorlagen");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.ganz(0), 3);
}

// A title that only a template's playlist holds, with Serato's spelling
// already in the aggregate: the template fills nothing that is set.
TEST_F(Ernte, TemplateKeepsEarlierSpelling) {
  fs::create_directories(tmp_ / "djay");
  {
    DjaySchreiber w(djay_db());
    w.medium("M-1", "burna boy", "LAST LAST");
    w.playlist("P-1", "Meine Liste");
    w.playlist_eintrag("E-1", "P-1", "M-1");
  }
  serato_crates();
  std::ostringstream aus;
  EXPECT_EQ(lerne_vorlage("P-1", "Meine Liste", {"naija"}, {}, {}, {}, orte(), aus), 1);
  bool gefunden = false;
  for (const auto& z : zeilen())
    if (z.nkey == "burnaboy|lastlast") {
      gefunden = true;
      EXPECT_EQ(z.artist, "Burna Boy");
      EXPECT_EQ(z.regionen, "{\"afro\": 1, \"naija\": 6}");
      EXPECT_EQ(z.quellen, "{\"serato\": 1, \"vorlage\": 1}");
      EXPECT_EQ(z.playlists, 2);
    }
  EXPECT_TRUE(gefunden);
}

TEST(GoldenCrates, TriseratopsUsbDrive) {
  const fs::path ordner = fs::path(KELVO_FIXTURES_DIR) / "serato/triseratops/usb_drive/_Serato_";
  ASSERT_TRUE(fs::exists(ordner)) << "Fixture fehlt: " << ordner.string();
  EXPECT_THAT(serato::crate_pfade((ordner / "Subcrates/French House.crate").string()),
              ElementsAre("ALAN BRAXE - INTRO ( Max Padovani Remix).mp3",
                          "CASSIUS_-_99_Keller 2016 RE-EDIT -.mp3"));
  EXPECT_THAT(serato::crate_pfade((ordner / "Subcrates/80s Mashup.crate").string()),
              ElementsAre("Lipps, Inc-Funky Town meets Joris Voorn-Spank The Maid - Mood Funk - "
                          "Mash_Up.mp3"));
  Aggregat agg;
  // "80s Mashup" gives no tag; "French House" gives "international" (the
  // "us" in house) and no "francais": "french" does not contain "franc".
  EXPECT_EQ(ernte(agg, serato::listen(ordner.string()), "serato", false), (tags::Ernte{2, 2}));
  ASSERT_EQ(agg.size(), 2u);
  const Eintrag* a = agg.finde(keys::nkey("ALAN BRAXE", "INTRO ( Max Padovani Remix)"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->artist, "ALAN BRAXE");
  EXPECT_EQ(a->title, "INTRO ( Max Padovani Remix)");
  EXPECT_EQ(json_objekt(a->regionen), "{\"international\": 1}");
  const Eintrag* c = agg.finde(keys::nkey("", "CASSIUS_-_99_Keller 2016 RE-EDIT -"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->artist, "");
}

}  // namespace
}  // namespace kelvo::tags
