/*
 * Checks the online module's storage against a real SQLite file and its small helpers without one.
 * The storage tests write with speichern and read back with bekannt, and go past both with plain
 * SQL where they need the stored text or a fetch time in the past. The other tests pin the edges
 * of the hit levels, the tempo rounding, the short JSON form and the parsing of numeric arguments.
 */
#include "online/entdecken.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/zeit.h"

namespace kelvo::online {
namespace {

namespace fs = std::filesystem;

// A test's connection is a local of its body, so it is gone before TearDown deletes the folder
// under it.
class Speicher : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number plus the clock in microseconds keeps test runs on one machine out of each
    // other's folder.
    ordner_ =
        fs::temp_directory_path() / ("kelvo_online_" + std::to_string(std::random_device{}()) +
                                     "_" + std::to_string(jetzt_mikros()));
    fs::create_directories(ordner_);
    pfad_ = (ordner_ / "k.db").string();
  }
  void TearDown() override { fs::remove_all(ordner_); }

  fs::path ordner_;
  std::string pfad_;
};

TEST_F(Speicher, TagsMitEscapesUndKommaBlank) {
  EXPECT_EQ(tags_text({}), "[]");
  // U+00E9 fits one escape; U+1F525 lies above U+FFFF and needs the surrogate pair d83d, dd25. The
  // separator is a comma and a blank.
  EXPECT_EQ(tags_text({"pop", "caf\xC3\xA9", "\xF0\x9F\x94\xA5"}),
            "[\"pop\", \"caf\\u00e9\", \"\\ud83d\\udd25\"]");
}

TEST_F(Speicher, AktualisierungsregelJeSpalte) {
  store::Db con = con_schreib(pfad_);
  Info erst;
  erst.hoerer = 5000;
  erst.abspielungen = 9000;
  erst.tags = {"pop", "80s"};
  erst.jahr = 1980;
  erst.jahr_quelle = "tag";
  erst.genre_online = "pop";
  speichern(con, "a|t", "A", "T", erst, "8A", 120);

  // A failed lookup (no facts) keeps everything but the fetch time.
  speichern(con, "a|t", "Anders", "Anders", Info{});
  auto r = bekannt(con, "a|t");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->artist, "A");
  EXPECT_EQ(r->title, "T");
  EXPECT_EQ(r->hoerer, 5000);
  EXPECT_EQ(r->abspielungen, 9000);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"pop", "80s"}));
  EXPECT_EQ(r->jahr, 1980);
  EXPECT_EQ(r->jahr_quelle, "tag");
  EXPECT_EQ(r->genre_online, "pop");
  EXPECT_EQ(r->key_camelot, "8A");
  EXPECT_EQ(r->bpm, 120);
  EXPECT_EQ(r->quelle, "lastfm");
  EXPECT_FALSE(r->energie);

  // A file year replaces the year and its source, nothing else.
  Info datei;
  datei.jahr = 1994;
  datei.jahr_quelle = "datei";
  // No key but a tempo of 121: "8A" has to survive while 120 gives way, so key and tempo are
  // updated independently of each other.
  speichern(con, "a|t", "A", "T", datei, std::nullopt, 121);
  r = bekannt(con, "a|t");
  EXPECT_EQ(r->jahr, 1994);
  EXPECT_EQ(r->jahr_quelle, "datei");
  EXPECT_EQ(r->hoerer, 5000);
  EXPECT_EQ(r->tags.size(), 2u);
  EXPECT_EQ(r->key_camelot, "8A");
  EXPECT_EQ(r->bpm, 121);

  // A second write with a listener count replaces it.
  Info neu;
  neu.hoerer = 7;
  neu.tags = {"rock"};
  speichern(con, "a|t", "A", "T", neu);
  r = bekannt(con, "a|t");
  EXPECT_EQ(r->hoerer, 7);
  EXPECT_EQ(r->tags, std::vector<std::string>{"rock"});
  EXPECT_EQ(r->abspielungen, 9000);

  // Reads the column itself, since bekannt would hide how the list is written.
  auto st = con.prepare("SELECT tags FROM online_info");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text_oder_leer(0), "[\"rock\"]");
}

TEST_F(Speicher, FrischeHundertzwanzigTage) {
  store::Db con = con_schreib(pfad_);
  speichern(con, "ohne|jahr", "A", "B", Info{});
  Info mit;
  mit.jahr = 2001;
  speichern(con, "mit|jahr", "A", "B", mit);
  speichern(con, "kaputt|datum", "A", "B", Info{});
  auto setze = [&](const char* nk, const std::string& stempel) {
    con.ausfuehren("UPDATE online_info SET geholt_am = ? WHERE nkey = ?", {stempel, nk});
  };
  // One day in microseconds, the unit of jetzt_mikros. Without a year, a record of 119 days is
  // still found and one of 122 days is not.
  const Mikros tag = 86400LL * 1000000;
  setze("ohne|jahr", lokal_text(jetzt_mikros() - 119 * tag));
  EXPECT_TRUE(bekannt(con, "ohne|jahr"));
  setze("ohne|jahr", lokal_text(jetzt_mikros() - 122 * tag));
  EXPECT_FALSE(bekannt(con, "ohne|jahr"));
  // A record with a year is found however old it is.
  setze("mit|jahr", "1999-01-01 00:00:00");
  EXPECT_TRUE(bekannt(con, "mit|jahr"));
  // A fetch time that cannot be read as a date does not make the record stale.
  setze("kaputt|datum", "gestern");
  EXPECT_TRUE(bekannt(con, "kaputt|datum"));
  EXPECT_FALSE(bekannt(con, "gibt|esnicht"));
}

TEST(HitStufe, Schwellen) {
  // Both limits belong to the upper level: 200000 is already "hit", 20000 already "bekannt".
  EXPECT_EQ(hit_stufe(200000), "hit");
  EXPECT_EQ(hit_stufe(199999), "bekannt");
  EXPECT_EQ(hit_stufe(20000), "bekannt");
  EXPECT_EQ(hit_stufe(19999), std::nullopt);
  EXPECT_EQ(hit_stufe(0), std::nullopt);
  EXPECT_EQ(hit_stufe(std::nullopt), std::nullopt);
}

TEST(Tempo, HalbeZurGeradenZahl) {
  // Halves go to the even neighbour, so 124.5 falls and 125.5 rises; a tempo of 0 counts as none.
  EXPECT_EQ(tempo_gerundet(124.5), 124);
  EXPECT_EQ(tempo_gerundet(125.5), 126);
  EXPECT_EQ(tempo_gerundet(0.0), std::nullopt);
  EXPECT_EQ(tempo_gerundet(std::nullopt), std::nullopt);
}

TEST(Kurz, SchluesselUndHit) {
  Info i;
  i.hoerer = 250000;
  i.jahr = 1990;
  i.genre_online = "pop";
  EXPECT_EQ(json_text(kurz(i).als_json()),
            R"({"jahr":1990,"hoerer":250000,"hit":"hit","genre":"pop","energie":null})");
  EXPECT_EQ(json_text(kurz(Info{}).als_json()),
            R"({"jahr":null,"hoerer":null,"hit":null,"genre":null,"energie":null})");
}

TEST(ArgumentZahl, NineCharactersSignIncluded) {
  struct Fall {
    const char* text;
    std::optional<long> zahl;
  };
  // The limit counts characters, not digits: "-12345678" has nine and passes, "-123456789" has ten
  // and fails.
  for (const Fall& f : {Fall{"60", 60}, Fall{"123456789", 123456789}, Fall{"-12345678", -12345678},
                        Fall{"+00000007", 7}, Fall{"1234567890", std::nullopt},
                        Fall{"-123456789", std::nullopt}, Fall{" 5", std::nullopt},
                        Fall{"", std::nullopt}, Fall{"-", std::nullopt}, Fall{"5x", std::nullopt}})
    EXPECT_EQ(argument_zahl(f.text), f.zahl) << f.text;
}

}  // namespace
}  // namespace kelvo::online
