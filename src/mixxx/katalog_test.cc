/*
 * Checks the catalogue run and its three pure readers of keys and years against fixed expected
 * values. The readers are tested through tables of input and expected result, with keys compared
 * as Camelot codes. The run itself is tested on a Mixxx library built in a temporary folder: a
 * test writes titles, calls katalog_schreiben, then compares its printed lines and the rows of
 * both learned tables as text. Running it again on the same files shows which titles and years
 * count as new.
 */
#include "mixxx/katalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "keys/familie.h"
#include "keys/schluessel.h"
#include "store/schema.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::mixxx {
namespace {

using test::MixxxSchreiber;

// Turns a key index into its Camelot code so that a failed check shows "8A" rather than a number;
// no index stays no code.
std::optional<std::string> code(std::optional<int> index) { return keys::camelot(index); }

TEST(MixxxKatalog, TonartAusKeyId) {
  // Expected code by Mixxx key number, so codes[22] is "8A" for Am. Slot 0 is a filler that keeps
  // number and array index equal, which is why the loop below starts at 1.
  const char* codes[25] = {nullptr, "8B",  "3B", "10B", "5B", "12B", "7B", "2B", "9B",
                           "4B",    "11B", "6B", "1B",  "5A", "12A", "7A", "2A", "9A",
                           "4A",    "11A", "6A", "1A",  "8A", "3A",  "10A"};
  for (int id = 1; id <= 24; ++id) EXPECT_EQ(code(tonart_aus_key_id(id)), codes[id]) << id;
  // No number, the neighbours just outside 1-24 (0 and 25), a negative number and one too large
  // for 32 bits; none of them may give a key.
  for (std::optional<std::int64_t> id :
       {std::optional<std::int64_t>{}, {0}, {25}, {-1}, {1LL << 40}})
    EXPECT_FALSE(tonart_aus_key_id(id)) << id.value_or(-99);
}

TEST(MixxxKatalog, TonartAusText) {
  struct Fall {
    const char* text;
    const char* code;  // nullptr: no key
  };
  const std::vector<Fall> faelle = {
      {"Am", "8A"},     {"C#m", "12A"},   {"Ebm", "2A"},       {"8A", "8A"},
      {"08b", "8B"},    {" 12A ", "12A"}, {"1m", "8A"},        {"1d", "8B"},
      {"6d", "1B"},     {"12m", "7A"},    {"C\u266Fm", "12A"}, {"E\u266D", "5B"},
      {"1d (C)", "8B"}, {"8B (C)", "8B"}, {"x (Am)", "8A"},    {"F\u266F/G\u266D", "2B"},
      {"A min", "8A"},  {"C", "8B"},      {"", nullptr},       {"13A", nullptr},
      {"0A", nullptr},  {"8C", nullptr},  {"H", nullptr},      {"o", nullptr},
      {"1x", nullptr},  {"((", nullptr},  {"/", nullptr},
  };
  // A nullptr code has to become nullopt here, because a std::string must not be built from a null
  // pointer.
  for (const Fall& f : faelle)
    EXPECT_EQ(code(tonart_aus_text(f.text)),
              f.code ? std::optional<std::string>(f.code) : std::nullopt)
        << f.text;
}

TEST(MixxxKatalog, JahrAusText) {
  // 1949 and 2030 lie one year outside the accepted range on either side; "01.05.1999" shows that
  // the year need not stand at the start of the text.
  const std::vector<std::pair<const char*, std::optional<int>>> faelle = {
      {"2019", 2019},         {"2019-05-01", 2019}, {"01.05.1999", 1999}, {"1949", std::nullopt},
      {"2030", std::nullopt}, {"", std::nullopt},   {"neu", std::nullopt}};
  for (const auto& [text, jahr] : faelle) EXPECT_EQ(jahr_aus_text(text), jahr) << text;
}

// Gives each test its own folder with the paths of both databases, and reads the learned tables
// back as one line of text per row, so that a whole table is compared at once.
struct MixxxKatalogLauf : ::testing::Test {
  testing::TempOrdner ordner;
  std::string mixxx = ordner / "mixxxdb.sqlite", kelvo = ordner / "kelvo.db";

  // nkey, bpm, keyidx as Camelot, genre, familie of every catalogue row.
  std::vector<std::string> zeilen() {
    std::vector<std::string> z;
    store::Db db = store::Db::lesen(kelvo);
    // Sorting by nkey makes the expected lines independent of the order in which the run wrote the
    // rows.
    auto st = db.prepare(
        "SELECT nkey, bpm, keyidx, artist, title, genre, familie FROM dj_track_features "
        "ORDER BY nkey");
    while (st.step()) {
      std::ostringstream s;
      // NULL stays visible in the line: a missing tempo prints as -1, a missing key, genre or
      // family as "-".
      s << st.text_oder_leer(0) << " " << st.real(1).value_or(-1) << " "
        << code(st.ganz(2)).value_or("-") << " " << st.text_oder_leer(3) << "/"
        << st.text_oder_leer(4) << " " << st.text(5).value_or("-") << " "
        << st.text(6).value_or("-");
      z.push_back(s.str());
    }
    return z;
  }
  // The online_info rows in the same manner; a missing year or tempo prints as 0, missing texts as
  // "-". That separates tags "[]" in a row the run added from "-" in a row that was there before.
  std::vector<std::string> jahre() {
    std::vector<std::string> z;
    store::Db db = store::Db::lesen(kelvo);
    auto st = db.prepare(
        "SELECT nkey, jahr, jahr_quelle, key_camelot, bpm, tags FROM online_info ORDER BY nkey");
    while (st.step())
      z.push_back(st.text_oder_leer(0) + " " + std::to_string(st.ganz(1).value_or(0)) + " " +
                  st.text(2).value_or("-") + " " + st.text(3).value_or("-") + " " +
                  std::to_string(st.ganz(4).value_or(0)) + " " + st.text(5).value_or("-"));
    return z;
  }
};

TEST_F(MixxxKatalogLauf, GoldeneBibliothek) {
  {
    // What the learned database already holds.
    store::Db db = store::Db::schreiben(kelvo, 1000);
    // Three starting points for the run: a title already catalogued without a key, an online_info
    // row that has only a genre, and one whose year came from another source.
    store::lege_an(db, store::Tabelle::dj_track_features);
    store::lege_an(db, store::Tabelle::online_info);
    db.exec(
        "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title) "
        "VALUES ('bekannt|titel', 99, NULL, 'Bekannt', 'Titel');"
        "INSERT INTO online_info (nkey, jahr, jahr_quelle, genre_online) VALUES "
        "('online|genre', NULL, NULL, 'Salsa'), ('schon|jahr', 1988, 'lastfm', NULL)");
  }
  {
    MixxxSchreiber w(mixxx);
    // Expected as "deep|eins 124 8A": the blanks are trimmed, 123.96 rounds to 124.0, and key
    // number 22 (Am) wins over the differing text "Cm". The year becomes 2011, taken from the next
    // row with the same key, since the earliest counts even though that row's tempo and key are
    // dropped.
    w.track({" Deep ", " Eins ", 123.96, 22, "Cm", "Deep House", "2019-05-01"});
    w.track({"Deep", "Eins (Extended Mix)", 130.0, 1, {}, {}, "2011"});  // same key: first wins
    // Key number 0 here and 99 in the next row give no key, so the key text decides: 8A and 12A.
    // The blank genre of the next row counts as none.
    w.track({"Text", "Schluessel", 100.0, 0, "8A", {}, {}});
    w.track({"Bereich", "Aus", 100.0, 99, "C\u266Fm", "  ", {}});
    // The library has no genre for this title, so the Salsa stored in online_info is used, and its
    // family with it.
    w.track({"Online", "Genre", 90.0, {}, "1d", {}, {}});
    // Already catalogued, so tempo 99 and the empty key stay as they were. Its year is still new
    // to online_info, and the row added there takes key 9B and tempo 120 from Mixxx.
    w.track({"Bekannt", "Titel", 120.0, 8, {}, "Rock", "1975"});
    w.track({"Schon", "Jahr", 120.0, {}, {}, {}, "2001"});
    // From here on each title fails one condition of the run: hidden, tempo 0, no tempo, negative
    // tempo, no artist, no title. None may show up in either table.
    w.track({.artist = "Weg", .title = "Versteckt", .bpm = 120.0, .deleted = true});
    w.track({.artist = "Null", .title = "Tempo", .bpm = 0.0});
    w.track({.artist = "Kein", .title = "Tempo"});
    w.track({.artist = "Minus", .title = "Tempo", .bpm = -5.0});
    w.track({.title = "Ohne Kuenstler", .bpm = 120.0});
    w.track({.artist = "Ohne Titel", .bpm = 120.0});
  }
  std::ostringstream aus;
  katalog_schreiben(kelvo, mixxx, aus);
  // Five new titles plus the one already there make 6. The two years are those of "bekannt|titel"
  // and "deep|eins"; 1988 from lastfm is kept against Mixxx's 2001.
  EXPECT_EQ(aus.str(),
            "5 neue Mixxx-Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 6 Titel (2 Jahre aus Mixxx)\n");
  const auto haus = keys::familie_von("Deep House").value_or("-");
  const auto salsa = keys::familie_von("Salsa").value_or("-");
  EXPECT_EQ(zeilen(), (std::vector<std::string>{
                          "bekannt|titel 99 - Bekannt/Titel - -",
                          "bereich|aus 100 12A Bereich/Aus - -",
                          "deep|eins 124 8A Deep/Eins Deep House " + haus,
                          "online|genre 90 8B Online/Genre Salsa " + salsa,
                          "schon|jahr 120 - Schon/Jahr - -",
                          "text|schluessel 100 8A Text/Schluessel - -",
                      }));
  EXPECT_EQ(jahre(), (std::vector<std::string>{
                         "bekannt|titel 1975 datei 9B 120 []",
                         "deep|eins 2011 datei 8A 124 []",
                         "online|genre 0 - - 0 -",
                         "schon|jahr 1988 lastfm - 0 -",
                     }));
  // A second run finds nothing new and keeps every year.
  std::ostringstream wieder;
  katalog_schreiben(kelvo, mixxx, wieder);
  EXPECT_EQ(wieder.str(),
            "0 neue Mixxx-Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 6 Titel (0 Jahre aus Mixxx)\n");
}

// Libraries with fewer columns: without key_id the key text decides, without both the titles come
// in with no key, and without bpm the run fails.
TEST_F(MixxxKatalogLauf, AeltereSchemata) {
  {
    MixxxSchreiber w(mixxx, {.key_id = false});
    w.track({.artist = "A", .title = "T", .bpm = 120.0, .key = "E\u266Dm"});
  }
  {
    // Schema 6 and older: no key text either; a hidden flag of NULL hides
    // nothing.
    store::Db db = store::Db::schreiben(mixxx, 1000);
    // Written by hand rather than through the writer, so that mixxx_deleted can be NULL.
    db.exec(
        "INSERT INTO library (artist, title, bpm, key, mixxx_deleted) "
        "VALUES ('B', 'U', 121, NULL, NULL)");
  }
  std::ostringstream aus;
  katalog_schreiben(kelvo, mixxx, aus);
  EXPECT_EQ(zeilen(), (std::vector<std::string>{"a|t 120 2A A/T - -", "b|u 121 - B/U - -"}));

  store::Db::schreiben(mixxx, 1000).exec("ALTER TABLE library DROP COLUMN key");
  // Without a fresh learned database both titles would already be catalogued, and the count below
  // would hold even if the run had read nothing.
  std::filesystem::remove(kelvo);
  katalog_schreiben(kelvo, mixxx, aus);
  EXPECT_EQ(zeilen().size(), 2u);

  // Without tempo the library is not Mixxx's.
  store::Db::schreiben(mixxx, 1000).exec("ALTER TABLE library DROP COLUMN bpm");
  EXPECT_THROW(katalog_schreiben(kelvo, mixxx, aus), store::DbFehler);
}

}  // namespace
}  // namespace kelvo::mixxx
