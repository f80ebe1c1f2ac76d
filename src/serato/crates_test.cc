#include "serato/crates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "tests/support/prozess.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace th = kelvo::testhilfe;

TEST(CrateDateien, EveryCrateBelowTheFolderInPathOrder) {
  testing::TempOrdner tmp;
  const std::string s = tmp / "_Serato_";
  th::schreibe(s + "/Subcrates/Zeta.crate", th::crate({}));
  th::schreibe(s + "/Subcrates/Tief/Unten/AFRO.CRATE", th::crate({}));
  th::schreibe(s + "/Subcrates/Alpha.crate", th::crate({}));
  th::schreibe(s + "/Subcrates/Afro.txt", th::crate({}));             // no crate
  th::schreibe(s + "/.crate", th::crate({}));                         // the name is only the ending
  std::filesystem::create_directories(s + "/Subcrates/Party.crate");  // a folder
  EXPECT_THAT(crate_dateien(s),
              ElementsAre(s + "/.crate", s + "/Subcrates/Alpha.crate",
                          s + "/Subcrates/Tief/Unten/AFRO.CRATE", s + "/Subcrates/Zeta.crate"));
  EXPECT_THAT(crate_dateien(tmp / "fehlt"), IsEmpty());
}

TEST(SeratoStr, Utf16) {
  EXPECT_EQ(serato_str(th::utf16be("Musik/a.mp3")), "Musik/a.mp3");
  EXPECT_EQ(serato_str(th::utf16be("\u00e9t\u00e9.mp3") + std::string("\0\0\0\0", 4)),
            "\u00e9t\u00e9.mp3");
  // Only trailing NULs go; blanks stay.
  EXPECT_EQ(serato_str(std::string("\0\0\0 \0a\0 ", 8)), std::string("\0 a ", 4));
  EXPECT_EQ(serato_str(std::string("\0a\0", 3)), "");        // odd length
  EXPECT_EQ(serato_str(std::string("\xd8\x00\0a", 4)), "");  // unpaired surrogate
  EXPECT_EQ(serato_str(""), "");
}

TEST(CratePfade, ChunkLayout) {
  std::string bytes =
      th::chunk("vrsn", th::utf16be("1.0/Serato ScratchLive Crate")) +
      th::chunk("osrt", th::chunk("tvcn", th::utf16be("song"))) +
      th::chunk("otrk", th::chunk("ptrk", th::utf16be("Music/a.mp3"))) +
      // a ptrk outside an otrk is no member
      th::chunk("ptrk", th::utf16be("Music/nein.mp3")) +
      // other chunks inside an otrk are skipped; two paths give two
      th::chunk("otrk", th::chunk("xxxx", "abcd") + th::chunk("ptrk", th::utf16be("Music/b.mp3")) +
                            th::chunk("ptrk", th::utf16be("Music/c.mp3"))) +
      th::chunk("otrk", th::chunk("ptrk", "odd"));
  EXPECT_THAT(crate_pfade_aus(bytes), ElementsAre("Music/a.mp3", "Music/b.mp3", "Music/c.mp3", ""));
  // Cut off inside the last chunk: its body ends at the end of the file.
  std::string kurz = th::chunk("otrk", th::chunk("ptrk", th::utf16be("Music/a.mp3")));
  kurz.resize(kurz.size() - 4);
  EXPECT_THAT(crate_pfade_aus(kurz), ElementsAre("Music/a.m"));
  // A length far past the end, and fewer than 8 bytes.
  EXPECT_THAT(crate_pfade_aus(std::string("otrk\xff\xff\xff\xff", 8)), IsEmpty());
  EXPECT_THAT(crate_pfade_aus("otrk"), IsEmpty());
  EXPECT_THAT(crate_pfade("/nicht/da.crate"), IsEmpty());
}

// Damaged crates (cut, overwritten, lengths changed) give some paths or none,
// never a read outside the bytes.
TEST(CratePfade, DamagedBytes) {
  std::string gut = th::chunk("vrsn", th::utf16be("1.0/Serato ScratchLive Crate")) +
                    th::chunk("otrk", th::chunk("ptrk", th::utf16be("Music/01 - A - B.mp3"))) +
                    th::chunk("otrk", th::chunk("ptrk", th::utf16be("Music/C.mp3")));
  std::uint32_t x = 12345;
  auto zufall = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string b = gut;
    for (int k = zufall() % 4; k >= 0; --k) b[zufall() % b.size()] = static_cast<char>(zufall());
    b.resize(zufall() % (b.size() + 1));
    for (const auto& p : crate_pfade_aus(b)) {
      EXPECT_LE(p.size(), 3 * b.size());
      artist_titel_aus_pfad(p);
    }
  }
}

TEST(ArtistTitel, FromFileNames) {
  struct Fall {
    const char* pfad;
    const char* artist;
    const char* title;
  };
  const Fall faelle[] = {
      {"Music/07 - Artist - Song (Remix).mp3", "Artist", "Song (Remix)"},
      {"Song.mp3", "", "Song"},
      {"/Users/dj/12_Fally Ipupa - Eloko Oyo.m4a", "Fally Ipupa", "Eloko Oyo"},
      {"01. Intro.flac", "", "Intro"},
      {"2Pac - Changes.mp3", "2Pac", "Changes"},       // no separator after the digits
      {"1999 - Prince - 1999.mp3", "Prince", "1999"},  // only the first number goes
      {"a.b - c.d.mp3", "a.b", "c.d"},
      {"Artist -Song.mp3", "", "Artist -Song"},
      {"  A  -  B  .wav", "A", "B"},
      {"C:\\Musik\\X - Y.mp3", "X", "Y"},
      {"Music/.hidden", "", ".hidden"},
      {"07 - .mp3", "", ""},
      {"", "", ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    auto [a, t] = artist_titel_aus_pfad(f.pfad);
    EXPECT_EQ(a, f.artist);
    EXPECT_EQ(t, f.title);
  }
}

TEST(CrateName, NestedCrates) {
  EXPECT_EQ(crate_name("/x/Subcrates/Hochzeit%%Dinner.crate"), "Hochzeit / Dinner");
  EXPECT_EQ(crate_name("A%%B%%C.crate"), "A / B / C");
  EXPECT_EQ(crate_name("100%%%.CRATE"), "100 / %");
  EXPECT_EQ(crate_name("Afro.Hits.crate"), "Afro.Hits");
}

}  // namespace
}  // namespace kelvo::serato
