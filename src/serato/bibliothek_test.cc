/*
 * Checks tempo parsing, the decoding of library bytes, the audio name test and both catalogue
 * writers. The pure functions get their input straight from the byte builders of the test support
 * header. The writers run inside the Katalog fixture, which gives each test its own folder and a
 * database path; a test puts files there, calls a writer, and reads the rows back through
 * zeilen(). The fixture does not create the database file, so a test can also prove that a writer
 * left it untouched.
 */
#include "serato/bibliothek.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "keys/familie.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

// strtod would accept "nan", "inf" and "0x80", so a parser that merely wraps it fails here. "128
// bpm" shows that the whole text must be a number, not just its start.
TEST(TempoAusText, DecimalFormsOnly) {
  struct Fall {
    const char* text;
    // No value means the text must be refused; "0" is a number and must come back as 0.0.
    std::optional<double> wert;
  };
  // The last row has a no-break space in front and an em space behind, so trimming has to know
  // Unicode white space and not just ASCII blanks.
  const Fall faelle[] = {
      {"128.00", 128.0},
      {" 128 ", 128.0},
      {"1.28e2", 128.0},
      {".5", 0.5},
      {"+90", 90.0},
      {"0", 0.0},
      {"128 bpm", {}},
      {"", {}},
      {"abc", {}},
      {"nan", {}},
      {"inf", {}},
      {"0x80", {}},
      {"1,5", {}},
      {"\u00a0"
       "99\u2003",
       99.0},
  };
  for (const auto& f : faelle) EXPECT_EQ(tempo_aus_text(f.text), f.wert) << f.text;
}

TEST(BibliothekAusBytes, TitlesKeysAndSkips) {
  auto t = bibliothek_aus_bytes(datenbank_v2({
      {"Artist", "Song", "128.00", "Am", "House"},
      {"Ohne", "", "120", "8A", ""},           // no tsng: skipped
      {"", "Nur Titel", "", "", ""},           // no tempo: read
      {"X", "Y", "schnell", "H-Moll?", "  "},  // bad tempo and key
  }));
  // Four records go in and the one without a title is dropped, so t[1] is the third record and
  // t[2] the fourth.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], (BibTitel{"Artist", "Song", 128.0, keys::tonart_index_aus_text("Am"), "House"}));
  EXPECT_EQ(t[1], (BibTitel{"", "Nur Titel", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(t[2].bpm, std::nullopt);
  // The expected index comes from the same key parser, so this holds whatever that parser makes of
  // the odd text.
  EXPECT_EQ(t[2].keyidx, keys::tonart_index_aus_text("H-Moll?"));
  // A genre of two blanks counts as missing, not as an empty text.
  EXPECT_EQ(t[2].genre, std::nullopt);
}

TEST(BibliothekAusBytes, LaterTagWinsAndOtherTopLevelChunksIgnored) {
  std::string otrk = chunk("tsng", utf16be("Alt")) + chunk("tsng", utf16be("Neu"));
  // The same body is wrapped once as "oent" and once as "otrk"; a reader that ignored the outer
  // tag would return two titles.
  auto t = bibliothek_aus_bytes(chunk("vrsn", "x") + chunk("oent", otrk) + chunk("otrk", otrk));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].title, "Neu");
}

TEST(IstAudio, Extensions) {
  EXPECT_TRUE(ist_audio("a.MP3"));
  EXPECT_TRUE(ist_audio("a.opus"));
  EXPECT_TRUE(ist_audio("a.AIF"));
  EXPECT_FALSE(ist_audio("a.txt"));
  // Without a dot the name has no extension, even though it spells one.
  EXPECT_FALSE(ist_audio("mp3"));
}

class Katalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name keep parallel runs apart; clearing the folder first removes
    // leftovers of an earlier process with the same number.
    basis_ = fs::temp_directory_path() /
             ("serato_katalog_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(basis_);
    fs::create_directories(basis_ / "_Serato_");
    // Just the path is set. Tests that expect an unopened database rely on no file being there
    // yet.
    db_ = (basis_ / "kelvo.db").string();
  }
  void TearDown() override { fs::remove_all(basis_); }

  // zeilen() fills this by position, so the members must stay in the order of the columns in its
  // SELECT.
  struct Zeile {
    std::string nkey, artist, title;
    std::optional<double> bpm;
    std::optional<std::int64_t> keyidx;
    std::optional<std::string> genre, familie;
  };
  // Rows come back in the order they were inserted, because rowid grows with each insert; the
  // tests index into the result on that basis.
  std::vector<Zeile> zeilen() {
    auto db = store::Db::lesen(db_);
    auto st = db.prepare(
        "SELECT nkey, artist, title, bpm, keyidx, genre, familie FROM dj_track_features "
        "ORDER BY rowid");
    std::vector<Zeile> out;
    while (st.step())
      out.push_back({st.text_oder_leer(0), st.text_oder_leer(1), st.text_oder_leer(2), st.real(3),
                     st.ganz(4), st.text(5), st.text(6)});
    return out;
  }
  std::string serato() const { return (basis_ / "_Serato_").string(); }
  // `name` may hold a subfolder, as in "unter/Tief - Titel.mp3".
  std::string musik(const std::string& name) const { return (basis_ / "Musik" / name).string(); }

  fs::path basis_;
  std::string db_;
};

TEST_F(Katalog, SeratoLibraryInsertsOnlyNewTitlesWithTempo) {
  {
    // The block ends this connection's life before the writer opens the database itself.
    auto db = store::Db::schreiben(db_, 5000);
    db.exec(
        "CREATE TABLE dj_track_features (nkey TEXT PRIMARY KEY, bpm REAL, keyidx INTEGER, "
        "artist TEXT, title TEXT, genre TEXT, familie TEXT, grp TEXT)");
    // This row has tempo 99 while the library below gives the same title 120, so an overwrite
    // would show.
    db.ausfuehren(
        "INSERT INTO dj_track_features (nkey, bpm, artist, title) VALUES (?, 99, 'a', 'b')",
        {keys::nkey("Alt", "Bekannt")});
  }
  schreibe(serato() + "/database V2",
           datenbank_v2({
               {"Artist", "Song", "128.00", "Am", "House"},
               {"Alt", "Bekannt", "120", "", ""},          // key exists: unchanged
               {"Artist", "Song (Remix)", "100", "", ""},  // same nkey as the first: first wins
               {"Ohne", "Tempo", "", "", ""},              // not written
               {"Null", "Tempo", "0", "", ""},             // a tempo of 0 is written
           }));
  // Bracketed parts are no part of the title key.
  ASSERT_EQ(keys::nkey("Artist", "Song (Remix)"), keys::nkey("Artist", "Song"));
  // Of five titles two are inserted, "Song" and the one with tempo 0. "Bekannt" is already there,
  // the remix shares the key of "Song", and "Ohne" has no tempo.
  EXPECT_EQ(katalog_schreiben(db_, serato()), 2);
  auto z = zeilen();
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(z.size(), 3u);
  EXPECT_EQ(z[0].bpm, 99.0);
  EXPECT_EQ(z[1].nkey, keys::nkey("Artist", "Song"));
  // 128 and not 100: the first title with a key is kept, the later remix is ignored.
  EXPECT_EQ(z[1].bpm, 128.0);
  EXPECT_EQ(z[1].keyidx, keys::tonart_index_aus_text("Am"));
  EXPECT_EQ(z[1].genre, "House");
  EXPECT_EQ(z[1].familie, keys::familie_von("House"));
  EXPECT_EQ(z.back().title, "Tempo");
  // Rules out a check that takes a tempo of zero for a missing one.
  EXPECT_EQ(z.back().bpm, 0.0);
  // Written twice: nothing new.
  EXPECT_EQ(katalog_schreiben(db_, serato()), 0);
}

TEST_F(Katalog, SeratoLibraryMissingLeavesDatabaseUnopened) {
  EXPECT_EQ(katalog_schreiben(db_, serato()), 0);
  // Opening the database for writing would have created the file, so its absence shows that it was
  // not opened.
  EXPECT_FALSE(fs::exists(db_));
  EXPECT_EQ(katalog_schreiben("", serato()), 0);
}

TEST_F(Katalog, FolderCatalogueNamesTempoAndCounts) {
  schreibe(musik("Artist - Song.mp3"), id3_tag(id3_frame("TBPM", 0, "120")));
  // Has an artist tag but no title tag, so the row mixes both sources: "Tag Artist" from the tag
  // and "Name" from the file name.
  schreibe(musik("Tagged - Name.mp3"),
           id3_tag(id3_frame("TBPM", 0, "121") + id3_frame("TPE1", 0, "Tag Artist")));
  schreibe(musik("Song.flac"), flac_datei({"BPM=122", "INITIALKEY=8A", "GENRE=Techno"}));
  schreibe(musik("ohne tempo.MP3"), id3_tag(id3_frame("TIT2", 0, "Kein Tempo")));
  schreibe(musik("notiz.txt"), "nicht angesehen");
  schreibe(musik("unter/Tief - Titel.mp3"), id3_tag(id3_frame("TBPM", 0, "123")));
  auto r = ordner_katalog((basis_ / "Musik").string(), db_);
  // Five audio files are looked at, four inserted, and one left out for want of a tempo. The text
  // file appears in none of the counts.
  EXPECT_EQ(r, (OrdnerErgebnis{5, 4, 1}));
  // Two rows are titled "Song". Leaving out rows without an artist keeps the FLAC row from
  // replacing the MP3 row here.
  std::map<std::string, Zeile> nach_titel;
  for (auto& z : zeilen())
    if (!z.artist.empty()) nach_titel[z.title] = z;
  EXPECT_EQ(nach_titel.at("Song").artist, "Artist");
  EXPECT_EQ(nach_titel.at("Name").artist, "Tag Artist");
  EXPECT_EQ(nach_titel.at("Song").bpm, 120.0);
  // "Song.flac" has neither title nor artist tag and no " - " in its name:
  // an empty artist and the title "Song".
  bool flac_gefunden = false;
  for (auto& z : zeilen())
    if (z.artist.empty() && z.title == "Song") {
      flac_gefunden = true;
      EXPECT_EQ(z.bpm, 122.0);
      EXPECT_EQ(z.keyidx, keys::tonart_index_aus_text("8A"));
      EXPECT_EQ(z.familie, keys::familie_von("Techno"));
    }
  // Without this check a missing FLAC row would pass unnoticed, since the loop would simply find
  // nothing to compare.
  EXPECT_TRUE(flac_gefunden);
  EXPECT_EQ(nach_titel.at("Titel").artist, "Tief");
  // A second run inserts nothing new.
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), db_), (OrdnerErgebnis{5, 0, 1}));
}

TEST_F(Katalog, FolderCatalogueOrderLimitAndLinks) {
  // Top-down: the folder's own files before those of its subfolders, so a
  // limit of 2 takes both top-level files.
  schreibe(musik("a/x - Tief.mp3"), id3_tag(id3_frame("TBPM", 0, "120")));
  schreibe(musik("Oben1 - A.mp3"), id3_tag(id3_frame("TBPM", 0, "120")));
  schreibe(musik("Oben2 - B.mp3"), id3_tag(id3_frame("TBPM", 0, "120")));
  // The link points at a folder of the same tree; following it would make the count of the
  // unlimited run 4 instead of 3.
  fs::create_directory_symlink(basis_ / "Musik" / "a", basis_ / "Musik" / "link");
  // Reaching the limit does not set `unvollstaendig`; that flag is kept for the deadline.
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), db_, 2), (OrdnerErgebnis{2, 2, 0}));
  for (auto& z : zeilen()) EXPECT_NE(z.title, "Tief");
  // Without a limit: the linked folder is not followed.
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), db_), (OrdnerErgebnis{3, 1, 0}));
}

TEST_F(Katalog, FolderCatalogueReadsOnlyRegularFilesWithinItsDeadline) {
  schreibe(musik("Gut - Titel.mp3"), id3_tag(id3_frame("TBPM", 0, "120")));
  fs::create_directories(basis_ / "Musik" / "unter");
  // Opening a pipe for reading blocks until a writer appears, so a walk that tried it would hang
  // rather than fail.
  ASSERT_EQ(::mkfifo(musik("B - song.mp3").c_str(), 0600), 0);
  // Reading /dev/zero never reaches an end. The link also shows that the file type must be judged
  // by the link's target.
  fs::create_symlink("/dev/zero", musik("Z - null.mp3"));
  fs::create_symlink("/dev/null", musik("G - geraet.mp3"));
  ASSERT_EQ(::mkfifo(musik("unter/C - tief.flac").c_str(), 0600), 0);
  // Entries that are passed over do not count as looked at, hence 1 and not 5.
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), db_), (OrdnerErgebnis{1, 1, 0}));
  // A deadline already passed: nothing read, nothing written, said so.
  OrdnerErgebnis abgelaufen;
  // All counts stay 0 and just the flag is set, which tells this result from that of an empty
  // folder.
  abgelaufen.unvollstaendig = true;
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), db_, 30000, std::chrono::seconds(0)),
            abgelaufen);
}

TEST_F(Katalog, FolderCatalogueWithoutFolderOrDatabase) {
  schreibe(musik("x.txt"), "x");
  // The path exists but is a regular file, which has to be treated like a missing folder.
  EXPECT_EQ(ordner_katalog(musik("x.txt"), db_), OrdnerErgebnis{});
  EXPECT_EQ(ordner_katalog((basis_ / "fehlt").string(), db_), OrdnerErgebnis{});
  EXPECT_EQ(ordner_katalog("", db_), OrdnerErgebnis{});
  EXPECT_FALSE(fs::exists(db_));
  EXPECT_EQ(ordner_katalog((basis_ / "Musik").string(), ""), OrdnerErgebnis{});
}

}  // namespace
}  // namespace kelvo::serato
