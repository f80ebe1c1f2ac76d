/*
 * Tests the byte scanners and the decoding on hand-made strings, then both maps on a small djay
 * database. The scanner cases fix the edges of the search: where a match starts, where it ends and
 * what breaks it off. The database tests write media items and locations in a chosen order,
 * because that order decides which file or name wins in each map.
 */
#include "djay/pfade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "keys/schluessel.h"
#include "store/db.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::DjaySchreiber;

// Copies the found slice into a string of its own, so that it can be compared with the expected
// text.
std::optional<std::string> pfad_von(const std::string& b) {
  auto r = ort_pfad(b);
  return r ? std::optional(std::string(*r)) : std::nullopt;
}

TEST(Orte, FileUrlPattern) {
  struct Fall {
    std::string blob;
    std::optional<std::string> pfad;
  };
  // The s suffix keeps the 0x00 bytes inside the literals, where a plain C string would end at the
  // first one. The first literal is split because the hexadecimal escape would otherwise take the
  // f of "file" as another digit.
  for (const Fall& f : std::vector<Fall>{
           {"\x08"
            "file:///Users/dj/a.mp3\0"s,
            "/Users/dj/a.mp3"},
           {"xxFILE:///Users/dj/A.AIFF\0"s, "/Users/dj/A.AIFF"},
           {"file:///a.aif\0"s, std::nullopt},  // .aif is not .aiff
           {"file:///a.mp3.mp3\0"s, "/a.mp3"},  // as few bytes as possible
           {"file:///a.mp3x\0"s, "/a.mp3"},     // no word end needed
           {"file:///.mp3\0"s, std::nullopt},   // one byte before the dot
           {"file:///..mp3\0"s, "/..mp3"},
           {"file://host/a.mp3\0"s, std::nullopt},              // needs the third slash
           {"file:///a\0b.mp3 file:///c.m4p"s, "/c.m4p"},       // 0x00 ends a try
           {"file:///a/file:///b.flac"s, "/a/file:///b.flac"},  // first start wins
           {"file:///x.Ogg"s, "/x.Ogg"},
           {"file:///x.wav file:///y.mp3"s, "/x.wav"},
           {"file:///x.wa"s, std::nullopt},
           {""s, std::nullopt},
       })
    EXPECT_EQ(pfad_von(f.blob), f.pfad) << f.blob;
}

TEST(Orte, IdentifierPattern) {
  const std::string id = "307b767ff2463cce064180664e6b4c89";
  auto von = [](const std::string& b) {
    auto r = ort_id(b);
    return r ? std::optional(std::string(*r)) : std::nullopt;
  };
  EXPECT_EQ(von("\x08" + id + "\0\x08uuid\0"s), id);
  // The x after 31 matching characters sets the count back to zero, so the complete identifier
  // behind it is found.
  EXPECT_EQ(von(id.substr(0, 31) + "x" + id), id);
  EXPECT_EQ(von(id + "abcdef"), id);  // a longer run: its first 32
  EXPECT_EQ(von("307B767FF2463CCE064180664E6B4C89"), std::nullopt);
  EXPECT_EQ(von(id.substr(0, 31)), std::nullopt);
}

TEST(Orte, PercentDecoding) {
  EXPECT_EQ(url_dekodiert("/Music/My%20Song.mp3"), "/Music/My Song.mp3");
  EXPECT_EQ(url_dekodiert("/D:%5CMusik%5c%C3%A4.mp3"), "/D:\\Musik\\\xc3\xa4.mp3");
  // A lone 0xFF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(url_dekodiert("/a%FFb.mp3"),
            "/a\xEF\xBF\xBD"
            "b.mp3");
  // None of these percent signs is followed by two hexadecimal digits, so the text comes back
  // unchanged, and so does the plus sign.
  EXPECT_EQ(url_dekodiert("/100%/a+b%2/%zz%"), "/100%/a+b%2/%zz%");
  EXPECT_EQ(url_dekodiert("/a\xc3\xa4"
                          "b"),
            "/ab");  // raw non-ASCII bytes dropped
  // The umlaut sends this path through ICU, while the next one is pure ASCII and takes the short
  // way.
  EXPECT_EQ(pfad_klein("/Musik/\xc3\x84RGER.MP3"), "/musik/\xc3\xa4rger.mp3");
  EXPECT_EQ(pfad_klein("/A.MP3"), "/a.mp3");
}

// Gives each test a randomly named folder of its own. SetUp only sets the database path and
// creates no file there; DatabaseErrorsReachTheCaller relies on that.
class OrteDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device r;
    dir_ = fs::temp_directory_path() / ("kelvo_orte_" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(dir_ / "Musik");
    db_ = (dir_ / "MediaLibrary.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // One byte of content is enough, because pfad_map asks only whether the file exists.
  std::string datei(const std::string& name) {
    std::string p = (dir_ / "Musik" / name).string();
    std::ofstream(p) << "x";
    return p;
  }
  fs::path dir_;
  std::string db_;
};

TEST_F(OrteDb, BothMaps) {
  const std::string m1 = test::id32_aus(1), m2 = test::id32_aus(2), m3 = test::id32_aus(3),
                    m4 = test::id32_aus(4);
  std::string eins = datei("Eins Zwei.mp3"), zwei = datei("zwei.m4a"), drei = datei("drei.aif");
  std::string fehlt = (dir_ / "Musik" / "fehlt.mp3").string();
  {
    DjaySchreiber w(db_);
    w.medium(m1, "Artist", "Titel Eins");
    w.medium(m2, "Artist", "Titel Zwei");
    w.medium(m3, "Artist", "Titel Drei");
    w.medium(m4, "Artist", "");                              // no title: no entry
    w.einfuegen("mediaItems", "TSAF\0\0\0\0\0\0\0\0\x13"s);  // unreadable: skipped
    // The order of the locations from here on is part of the test: m1 has its missing file before
    // the existing one, and the file eins belongs first to m1 and later to m2.
    w.ort(m1, test::datei_url(fehlt));                       // file missing
    w.ort(m1, test::datei_url(eins));                        // blank as %20
    w.ort(m2, test::datei_url(zwei));
    w.ort(m2, test::datei_url(eins));  // second existing file of m2
    w.ort(m3, test::datei_url(drei));  // .aif: no path
    w.ort(m4, test::datei_url(zwei));
    w.ort(test::id32_aus(99), test::datei_url(zwei));  // unknown item
    w.ort(m1, "no url here");
  }
  // Title m1 passes over its missing file and takes eins; m2 keeps zwei, its first existing file,
  // although eins follows.
  auto karte = pfad_map(db_);
  EXPECT_EQ(karte, (std::unordered_map<std::string, std::string>{
                       {keys::nkey("Artist", "Titel Eins"), eins},
                       {keys::nkey("Artist", "Titel Zwei"), zwei}}));
  // The missing file has an entry here, since existence is not checked. The later records of m4
  // and of the unknown item also point to zwei but are dropped before they reach the map, so m2
  // keeps that path.
  auto namen = pfad_zu_namen(db_);
  using Paar = std::pair<std::string, std::string>;
  EXPECT_EQ(namen, (std::unordered_map<std::string, Paar>{
                       {pfad_klein(fehlt), {"Artist", "Titel Eins"}},
                       {pfad_klein(eins), {"Artist", "Titel Zwei"}},  // the later one replaces
                       {pfad_klein(zwei), {"Artist", "Titel Zwei"}}}));
}

// A missing file must raise without being created by the attempt. The 4096 bytes of x then stand
// for a file that exists but has no SQLite header.
TEST_F(OrteDb, DatabaseErrorsReachTheCaller) {
  EXPECT_THROW(pfad_map(db_), store::DbFehler);
  EXPECT_THROW(pfad_zu_namen(db_), store::DbFehler);
  EXPECT_FALSE(fs::exists(db_));
  { std::ofstream(db_) << std::string(4096, 'x'); }
  EXPECT_THROW(pfad_map(db_), store::DbFehler);
}

}  // namespace
}  // namespace kelvo::djay
