/*
 * Checks the tempo and key readers on hand-built bytes, the option parser on argument lists, and
 * the whole catalogue run on two SQLite files in a temporary directory. For a run, a DjaySchreiber
 * usually fills djay's database first, and some cases also prepare the learned database. The
 * outcome is then read from the printed text, the questions the fake genre source recorded and the
 * table rows. Writers and preparing connections live in inner blocks, so they are destroyed before
 * the run opens the same files.
 */
#include "djay/katalog_neu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "djay/fastcoder.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::DjaySchreiber;

// Puts two filler bytes and the float's four bytes before the name. The name thus starts at offset
// 6 and the reader takes offsets 2 to 5. The bytes are copied in host order while the reader loads
// little-endian, so the helper relies on a little-endian host.
std::string mit_bpm(float f) {
  // The s suffix keeps the zero byte, which a plain C string would end at.
  std::string b = "\x13\0"s;
  b.append(reinterpret_cast<const char*>(&f), 4);
  // The literal is split because a hex escape swallows every hex digit after it: in "\x08bpm" the
  // b would become part of the number.
  return b +
         "\x08"
         "bpm\0"s;
}

TEST(Katalog, TempoFromRawBytes) {
  EXPECT_EQ(bpm_von(mit_bpm(125.0f)), 125.0);
  // Both bounds are exclusive, so exactly 40 and exactly 220 give no tempo.
  EXPECT_EQ(bpm_von(mit_bpm(40.0f)), std::nullopt);
  EXPECT_EQ(bpm_von(mit_bpm(220.0f)), std::nullopt);
  // 40.1f is slightly below 40.1; times 10 it is about 400.99998, which rounds to 401 and gives
  // 40.1.
  EXPECT_EQ(bpm_von(mit_bpm(40.1f)), 40.1);
  EXPECT_EQ(bpm_von(mit_bpm(127.99999f)), 128.0);
  EXPECT_EQ(bpm_von(mit_bpm(219.99f)), 220.0);  // bounds test before rounding
  // 100.25 times 10 is exactly 1002.5 and goes to the even 1002; 100.75 gives 1007.5 and goes to
  // the even 1008.
  EXPECT_EQ(bpm_von(mit_bpm(100.25f)), 100.2);  // exact halves to the even tenth
  EXPECT_EQ(bpm_von(mit_bpm(100.75f)), 100.8);
  // Each comparison with NaN is false, so the negated range test rejects it.
  EXPECT_EQ(bpm_von(mit_bpm(NAN)), std::nullopt);
  EXPECT_EQ(bpm_von("\x08"
                    "bpm\0"s),
            std::nullopt);  // nothing before it
  EXPECT_EQ(bpm_von("\x00\xfa\x42\x08"
                    "bpm\0"s),
            std::nullopt);  // offset 3
  // Read as little-endian these four bytes are 0x42fa0000, the float 125.0.
  EXPECT_EQ(bpm_von("\0\0\xfa\x42\x08"
                    "bpm\0"s),
            125.0);  // offset 4
  EXPECT_EQ(bpm_von("\0\0\xfa\x42\x08"
                    "bpm"s),
            std::nullopt);  // without its 0x00
  // Only the first occurrence counts.
  EXPECT_EQ(bpm_von(mit_bpm(10.0f) + mit_bpm(125.0f)), std::nullopt);
}

TEST(Katalog, KeyFromRawBytes) {
  const std::string name =
      "\x08"
      "keySignatureIndex\0"s;
  EXPECT_EQ(keyidx_von("x\x05\x07"s + name), 7);
  EXPECT_EQ(keyidx_von("x\x0f\x0f"s + name), 15);
  EXPECT_EQ(keyidx_von("\x03\x40\x30"s + name), 3);  // nearest first, up to 3 back
  // The 3 is now four bytes before the name, out of reach; the three nearer bytes are all 24 or
  // more.
  EXPECT_EQ(keyidx_von("\x03\x40\x30\x30"s + name), std::nullopt);
  // Without its leading 0x08 the name is not found, although a fitting byte stands before it.
  EXPECT_EQ(keyidx_von("\x05\x07"s + name.substr(1)), std::nullopt);
  // Two bytes before the name are too few even when the nearest would qualify, because the reader
  // demands three before it looks at any.
  EXPECT_EQ(keyidx_von("\x07\x07"s + name), std::nullopt);  // offset 2
  // Shows the upper limit: 0x18 is 24 and is passed over, 0x17 is 23 and is taken.
  EXPECT_EQ(keyidx_von("\x17\x18\x18"s + name), 23);
  EXPECT_EQ(keyidx_von(""), std::nullopt);
}

TEST(Katalog, CommandLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(genre_option(V{}), 40);
  EXPECT_EQ(genre_option(V{"--genre", "5"}), 5);
  EXPECT_EQ(genre_option(V{"--genre", "0"}), 0);
  EXPECT_EQ(genre_option(V{"--genre", "x"}), 40);
  // The whole value has to be a number; a leading digit is not enough, so the default of 40
  // applies.
  EXPECT_EQ(genre_option(V{"--genre", "5x"}), 40);
  EXPECT_EQ(genre_option(V{"--genre", "2.5"}), 40);
  EXPECT_EQ(genre_option(V{"--genre"}), 40);
  EXPECT_EQ(genre_option(V{"--genre", " 7 "}), 7);
}

// A genre source that answers from a table and fails for one artist.
struct FalscheQuelle : GenreQuelle {
  bool schluessel = true;
  std::vector<std::string> gefragt;
  bool hat_schluessel() const override { return schluessel; }
  std::optional<std::string> genre_online(const std::string& artist,
                                          const std::string& title) override {
    // Recorded before the answer is chosen, so failed requests appear in the list although the run
    // does not count them.
    gefragt.push_back(artist + "|" + title);
    if (artist == "Kaputt") throw std::runtime_error("keine Verbindung");
    if (artist == "Leer") return std::nullopt;
    return "Dancehall";
  }
};

// Gives each test its own directory with two database paths. Neither file is created here, which
// lets a test check whether the run itself created one.
class KatalogLauf : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    dir_ =
        fs::temp_directory_path() / ("kelvo_katalog_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(dir_);
    djay_ = (dir_ / "MediaLibrary.db").string();
    kelvo_ = (dir_ / "kelvo.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One catalogue row with its nullable columns as optionals. Trailing members left out of an
  // expected row become nullopt, so a short initialiser also asserts that those columns are NULL.
  struct Zeile {
    std::string nkey;
    std::optional<double> bpm;
    std::optional<std::int64_t> keyidx;
    std::string artist, title;
    std::optional<std::string> genre, familie, grp;
    bool operator==(const Zeile&) const = default;
  };
  // Reading by rowid returns rows in the order they were inserted, which lets tests compare the
  // order of the run as well.
  std::vector<Zeile> zeilen() {
    store::Db db = store::Db::lesen(kelvo_);
    auto st = db.prepare(
        "SELECT nkey, bpm, keyidx, artist, title, genre, familie, grp FROM dj_track_features "
        "ORDER BY rowid");
    std::vector<Zeile> z;
    while (st.step())
      z.push_back({st.text_oder_leer(0), st.real(1), st.ganz(2), st.text_oder_leer(3),
                   st.text_oder_leer(4), st.text(5), st.text(6), st.text(7)});
    return z;
  }

  fs::path dir_;
  std::string djay_, kelvo_;
};

TEST_F(KatalogLauf, AddsNewAnalysedTitles) {
  {
    DjaySchreiber w(djay_);
    // The surrounding blanks and the tab must be gone from the stored artist and title.
    w.analyse("1", " Burna Boy ", "Last Last\t", 102.0f, 3);
    w.analyse("2", "Schon", "Da", 90.0f, 1);
    w.analyse("3", "", "Ohne Artist", 120.0f, 1);
    // Rejected by the exclusive lower bound, while title 8 with 40.1 gets in. Three of the eight
    // remain: 1, 7 and 8.
    w.analyse("4", "Langsam", "Grenze", 40.0f, 1);
    w.analyse("5", "Ohne", "Tempo", std::nullopt, 1);
    w.analyse("6", "Burna Boy", "Last Last (Remix)", 99.0f, 4);  // same key: the first wins
    w.analyse("7", "Online", "Genre", 128.0f, std::nullopt);
    w.analyse("8", "Fast", "Grenze", 40.1f, 22);
  }
  {
    store::Db db = store::Db::schreiben(kelvo_, 1000);
    store::lege_an(db, store::Tabelle::dj_track_features);
    store::lege_an(db, store::Tabelle::online_info);
    // The stored tempo of 77 differs from the 90 in djay's analysis, so overwriting a known title
    // would show up.
    db.ausfuehren("INSERT INTO dj_track_features (nkey, bpm, artist, title) VALUES (?, 77, ?, ?)",
                  {keys::nkey("Schon", "Da"), std::string("Schon"), std::string("Da")});
    db.ausfuehren("INSERT INTO online_info (nkey, genre_online) VALUES (?, ?)",
                  {keys::nkey("Online", "Genre"), std::string("Afro House")});
  }
  std::ostringstream aus;
  // This source has a key and would answer, so only the limit of 0 keeps it from being asked.
  FalscheQuelle quelle;
  auto bericht = katalog_neu_main(0, &quelle, aus, djay_, kelvo_);
  EXPECT_EQ(aus.str(),
            "3 neue analysierte Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 4 Titel (0 online nach Genre gefragt)\n");
  EXPECT_EQ(bericht.neu, 3);
  EXPECT_TRUE(quelle.gefragt.empty());
  EXPECT_EQ(zeilen(),
            (std::vector<Zeile>{
                {keys::nkey("Schon", "Da"), 77.0, std::nullopt, "Schon", "Da"},
                {keys::nkey("Burna Boy", "Last Last"), 102.0, 3, "Burna Boy", "Last Last"},
                {keys::nkey("Online", "Genre"), 128.0, std::nullopt, "Online", "Genre",
                 "Afro House", "afro"},
                {keys::nkey("Fast", "Grenze"), 40.1, 22, "Fast", "Grenze"},
            }));
  // A second run adds nothing and changes nothing.
  std::ostringstream noch;
  katalog_neu_main(0, nullptr, noch, djay_, kelvo_);
  EXPECT_EQ(noch.str(),
            "0 neue analysierte Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 4 Titel (0 online nach Genre gefragt)\n");
}

TEST_F(KatalogLauf, OnlineGenresWithinTheLimit) {
  {
    DjaySchreiber w(djay_);
    w.analyse("1", "Kaputt", "Eins", 100.0f, 1);  // failed request: not counted
    w.analyse("2", "Leer", "Zwei", 100.0f, 1);    // answer without genre: counted
    w.analyse("3", "Sean Paul", "Drei", 100.0f, 1);
    w.analyse("4", "Sean Paul", "Vier", 100.0f, 1);  // over the limit
  }
  FalscheQuelle quelle;
  std::ostringstream aus;
  // With a limit of 2 the count stays 0 after the failure, becomes 1 after the empty answer and 2
  // after the third title, so the fourth is not asked about.
  katalog_neu_main(2, &quelle, aus, djay_, kelvo_);
  EXPECT_EQ(quelle.gefragt,
            (std::vector<std::string>{"Kaputt|Eins", "Leer|Zwei", "Sean Paul|Drei"}));
  EXPECT_EQ(aus.str(),
            "4 neue analysierte Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 4 Titel (2 online nach Genre gefragt)\n");
  auto z = zeilen();
  ASSERT_EQ(z.size(), 4u);
  EXPECT_EQ(z[0].genre, std::nullopt);
  EXPECT_EQ(z[1].genre, std::nullopt);
  EXPECT_EQ(z[2].genre, "Dancehall");
  EXPECT_EQ(z[2].familie, "reggae");
  EXPECT_EQ(z[3].genre, std::nullopt);

  // Without a configured key nothing is asked.
  fs::remove(kelvo_);
  // The learned database was removed, so all four titles are new again. The limit of 40 leaves
  // room, and the missing key alone prevents requests.
  FalscheQuelle ohne;
  ohne.schluessel = false;
  katalog_neu_main(40, &ohne, aus, djay_, kelvo_);
  EXPECT_TRUE(ohne.gefragt.empty());
}

TEST_F(KatalogLauf, DjayErrorsWriteNothing) {
  std::ostringstream aus;
  // No djay: the error comes before the learned database is even created.
  EXPECT_THROW(katalog_neu_main(0, nullptr, aus, djay_, kelvo_), store::DbFehler);
  EXPECT_FALSE(fs::exists(kelvo_));
  {
    DjaySchreiber w(djay_);
    w.analyse("1", "A", "T", 120.0f, 1);
    // A valid title precedes this damaged blob; the run must still write nothing, since it reads
    // all blobs before it opens the learned database.
    w.einfuegen("mediaItemAnalyzedData", "TSAF\0\0\0\0\0\0\0\0\x08kein Ende"s);
  }
  EXPECT_THROW(katalog_neu_main(0, nullptr, aus, djay_, kelvo_), FastCoderFehler);
  EXPECT_FALSE(fs::exists(kelvo_));
  // The count of new titles is printed only after both databases were read, so neither failed run
  // prints anything.
  EXPECT_EQ(aus.str(), "");
}

TEST_F(KatalogLauf, WriteErrorKeepsNoRowOfTheRun) {
  {
    DjaySchreiber w(djay_);
    w.analyse("1", "A", "Eins", 120.0f, 1);
    w.analyse("2", "Boom", "Zwei", 120.0f, 1);
  }
  {
    store::Db db = store::Db::schreiben(kelvo_, 1000);
    store::lege_an(db, store::Tabelle::dj_track_features);
    // RAISE(ABORT) undoes just the failing statement and leaves the first title's insert pending
    // in the transaction. The table can therefore be empty afterwards only if the run's
    // transaction is rolled back.
    db.exec(
        "CREATE TRIGGER halt BEFORE INSERT ON dj_track_features WHEN NEW.artist = 'Boom' "
        "BEGIN SELECT RAISE(ABORT, 'voll'); END");
  }
  std::ostringstream aus;
  EXPECT_THROW(katalog_neu_main(0, nullptr, aus, djay_, kelvo_), store::DbFehler);
  EXPECT_TRUE(zeilen().empty());
}

}  // namespace
}  // namespace kelvo::djay
