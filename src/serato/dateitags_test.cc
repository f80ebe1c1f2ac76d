#include "serato/dateitags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;

// A string literal with its NUL bytes.
#define S(lit) std::string(lit, sizeof(lit) - 1)
using namespace kelvo::testhilfe;

class TagDateien : public ::testing::Test {
 protected:
  void SetUp() override {
    ordner_ = fs::temp_directory_path() /
              ("serato_tags_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  void TearDown() override { fs::remove_all(ordner_); }
  std::string datei(const std::string& name, std::string_view bytes) {
    std::string p = (ordner_ / name).string();
    schreibe(p, bytes);
    return p;
  }
  fs::path ordner_;
};

TEST(FrameRoh, SizeLimitsAndMissingFrames) {
  EXPECT_EQ(frame_roh(id3_frame("TIT2", 0, std::string(299, 'a')), "TIT2"), std::string(299, 'a'));
  // 301 bytes: encoding byte plus 300 letters.
  EXPECT_EQ(frame_roh(id3_frame("TIT2", 0, std::string(300, 'a')), "TIT2"), std::nullopt);
  EXPECT_EQ(frame_roh("TIT2" + u32be(0) + S("\0\0x"), "TIT2"), std::nullopt);
  EXPECT_EQ(frame_roh(S("xxTIT2\0\0"), "TIT2"), std::nullopt);  // fewer than 4 size bytes
  EXPECT_EQ(frame_roh("TIT2" + u32be(5) + S("\0\0"), "TIT2"), std::nullopt);  // empty body
  EXPECT_EQ(frame_roh(id3_frame("TPE1", 0, "A"), "TIT2"), std::nullopt);
  // A body cut off at the end of the block still gives its text.
  EXPECT_EQ(frame_roh("TIT2" + u32be(50) + std::string(2, '\0') +
                          S("\x00"
                            "Kurz"),
                      "TIT2"),
            "Kurz");
}

TEST(FrameRoh, Encodings) {
  struct Fall {
    std::uint8_t kodierung;
    std::string text;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {1,
       S("\xFF\xFE"
         "C\0a\0f\0\xE9\0"),
       "Café"},  // mark FF FE: little-endian
      {1,
       S("\xFE\xFF"
         "\0C\0a\0f\0\xE9"),
       "Café"},                           // mark FE FF: big-endian
      {1, S("C\0a\0f\0\xE9\0"), "Café"},  // no mark, encoding 1: little-endian
      {2, S("\0C\0a\0f\0\xE9"), "Café"},  // no mark, encoding 2: big-endian
      {0, S("Caf\xE9"), "Café"},          // Latin-1
      {0, S(" Song \0Rest"), "Song"},     // ends at the first 0x00
      {3, S("Caf\xC3\xA9\0x"), "Café"},   // UTF-8
      {1,
       S("\xFF\xFE"
         "A\0\0\0B\0"),
       "A"},  // ends at the first U+0000
      {1,
       S("\xFF\xFE"
         "A\0\x00\xD8"
         "B\0"),
       "AB"},                     // unpaired surrogate dropped
      {7, S("Caf\xE9"), "Café"},  // unknown encodings as Latin-1
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(frame_roh(id3_frame("TIT2", f.kodierung, f.text), "TIT2"), f.erwartet)
        << int(f.kodierung) << " " << f.erwartet;
  }
}

TEST(FrameRoh, SyncSafeSizesInsideAnId3v24Tag) {
  std::string lang(199, 'b');
  // 200 bytes sync-safe are the bytes 00 00 01 48; read plainly that is 328,
  // beyond the limit.
  std::string v24 = id3_tag(id3_frame("TIT2", 0, lang, true), 4);
  EXPECT_EQ(frame_roh(v24, "TIT2"), lang);
  std::string v23 = id3_tag(id3_frame("TIT2", 0, lang, false), 3);
  EXPECT_EQ(frame_roh(v23, "TIT2"), lang);
  // A v2.4 tag whose writer wrote a size plainly (200 = 00 00 00 C8, no
  // valid sync-safe number) is read plainly.
  std::string falsch = id3_tag(id3_frame("TIT2", 0, lang, false), 4);
  EXPECT_EQ(frame_roh(falsch, "TIT2"), lang);
  // A frame found behind the v2.4 tag is read plainly.
  std::string dahinter =
      id3_tag(id3_frame("TPE1", 0, "A", true), 4, 16) + id3_frame("TIT2", 0, lang, false);
  EXPECT_EQ(frame_roh(dahinter, "TIT2"), lang);
}

TEST(FrameZahl, FirstNumberRun) {
  EXPECT_EQ(frame_zahl(id3_frame("TBPM", 0, "128.50 bpm"), "TBPM"), 128.5);
  EXPECT_EQ(frame_zahl(id3_frame("TBPM", 0, "ca. 97"), "TBPM"), 97.0);
  EXPECT_EQ(frame_zahl(id3_frame("TBPM", 0, "128."), "TBPM"), 128.0);
  EXPECT_EQ(frame_zahl(id3_frame("TBPM", 0, "0"), "TBPM"), 0.0);
  EXPECT_EQ(frame_zahl(id3_frame("TBPM", 0, "schnell"), "TBPM"), std::nullopt);
  EXPECT_EQ(frame_text(id3_frame("TKEY", 0, "  "), "TKEY"), std::nullopt);
}

TEST(Mp4, AtomValuesAndFields) {
  std::string atome = mp4_text("\xA9nam", "Titel ") +
                      mp4_text(
                          "\xA9"
                          "ART",
                          "Künstler") +
                      mp4_u16("tmpo", 124) + mp4_u16("gnre", 22);
  std::string d = m4a_datei(atome);
  EXPECT_EQ(mp4_wert(d, "\xA9nam"), "Titel ");
  EXPECT_EQ(mp4_wert(d, "fehlt"), std::nullopt);
  TagMap m = mp4_felder(d);
  EXPECT_EQ(m.title, "Titel");
  EXPECT_EQ(m.artist, "Künstler");
  EXPECT_EQ(m.bpm, 124.0);
  EXPECT_EQ(m.genre, "Ska");  // gnre 22 is ID3v1 genre 21
  EXPECT_EQ(m.tonart, std::nullopt);
  // Text genre wins over the numeric one.
  EXPECT_EQ(mp4_felder(m4a_datei(mp4_u16("gnre", 22) + mp4_text("\xA9gen", "House"))).genre,
            "House");
}

TEST(Mp4, EdgeValues) {
  EXPECT_EQ(mp4_felder(m4a_datei(mp4_u16("tmpo", 0))).bpm, std::nullopt);
  EXPECT_EQ(mp4_felder(m4a_datei(mp4_u16("gnre", 0))).genre, std::nullopt);
  EXPECT_EQ(mp4_felder(m4a_datei(mp4_u16("gnre", 193))).genre, std::nullopt);
  EXPECT_EQ(mp4_felder(m4a_datei(mp4_u16("gnre", 192))).genre, "Psybient");
  // A data atom smaller than 16 bytes gives an empty value.
  std::string klein = "\xA9nam" + u32be(12) + "data" + u32be(1) + "xyz";
  EXPECT_EQ(mp4_wert(klein, "\xA9nam"), Bytes());
  // "data" more than 80 bytes after the name is not taken.
  std::string weit =
      "\xA9nam" + std::string(80, 'x') + u32be(20) + "data" + u32be(1) + u32be(0) + "abcd";
  EXPECT_EQ(mp4_wert(weit, "\xA9nam"), std::nullopt);
  // A size reaching past the block is cut off.
  std::string lang = "\xA9nam" + u32be(999) + "data" + u32be(1) + u32be(0) + "Ende";
  EXPECT_EQ(mp4_wert(lang, "\xA9nam"), "Ende");
}

TEST(Vorbis, AnyCaseAndEndsBelowBlank) {
  std::string d = flac_datei({"Title=Lied", "BPM=128.00", "initialKEY=8A", "artist=Ä"});
  EXPECT_EQ(vorbis(d, "TITLE"), "Lied");
  EXPECT_EQ(vorbis(d, "bpm"), "128.00");
  EXPECT_EQ(vorbis(d, "InitialKey"), "8A");
  EXPECT_EQ(vorbis(d, "ARTIST"), "Ä");
  EXPECT_EQ(vorbis(d, "GENRE"), std::nullopt);
  // The value ends with its comment even when the next comment's length
  // starts with a printable byte (37 = "%").
  std::string lang(31, 'x');
  EXPECT_EQ(vorbis(flac_datei({"TITLE=Lied", "GENRE=" + lang}), "TITLE"), "Lied");
  // Without a fitting length in front, the first byte below 0x20 ends it.
  EXPECT_EQ(vorbis(S("xx title=Frei%\x01"), "TITLE"), "Frei%");
  // The search for TITLE also finds SUBTITLE.
  EXPECT_EQ(vorbis(flac_datei({"SUBTITLE=Unter", "TITLE=Haupt"}), "TITLE"), "Unter");
}

TEST(Riff, SizesAndTrimming) {
  EXPECT_EQ(riff(wav_datei({{"INAM", "Name"}}), "INAM"), "Name");
  EXPECT_EQ(riff(wav_datei({{"INAM", "Name"}}, 0), "INAM"), std::nullopt);
  EXPECT_EQ(riff(wav_datei({{"INAM", "Name"}}, 500), "INAM"), std::nullopt);
  EXPECT_EQ(riff("INAM" + u32le(499) + " Lang ", "INAM"), "Lang");
  EXPECT_EQ(riff("INAM\x05\x00", "INAM"), std::nullopt);
  EXPECT_EQ(riff("INAM" + u32le(4) + std::string(4, '\0'), "INAM"), std::nullopt);
}

TEST(TagMapAusBloecken, FillOrderFirstSourceWinsPerKey) {
  // ID3 with a tempo of 0 and a Vorbis-like text behind it: the tempo comes
  // from the Vorbis step, the title stays the ID3 one.
  std::string d = id3_tag(id3_frame("TIT2", 0, "Id3 Titel") + id3_frame("TBPM", 0, "0"), 3) +
                  "title=Vorbis\x01"
                  "bpm=121\x01";
  int schwanz_gefragt = 0;
  auto m = tag_map(d, [&]() -> std::optional<Bytes> {
    ++schwanz_gefragt;
    return Bytes(d);
  });
  EXPECT_EQ(m.title, "Id3 Titel");
  EXPECT_EQ(m.bpm, 121.0);
  EXPECT_EQ(schwanz_gefragt, 0);
  // Without a Vorbis tempo the tempo stays none.
  std::string ohne = id3_tag(id3_frame("TBPM", 0, "0"), 3) + "title=x\x01";
  EXPECT_EQ(tag_map(ohne, [] { return std::optional<Bytes>(); }).bpm, std::nullopt);
}

TEST(TagMapAusBloecken, WavFromRiffUnlessTitleKnown) {
  auto m = tag_map(wav_datei({{"INAM", "Wav Titel"}, {"IART", "Wav Artist"}, {"IGNR", "Soul"}}),
                   [] { return std::optional<Bytes>(); });
  EXPECT_EQ(m.title, "Wav Titel");
  EXPECT_EQ(m.artist, "Wav Artist");
  EXPECT_EQ(m.genre, "Soul");
  EXPECT_EQ(m.bpm, std::nullopt);
}

TEST(TagMapAusBloecken, UnreadableTailKeepsValuesFound) {
  // An M4A without a title atom in the head, carrying an ID3 frame in a
  // "free" atom: the ID3 value stays when the tail cannot be read.
  std::string d = m4a_datei(mp4_text("\xA9"
                                     "ART",
                                     "Ohne Titel")) +
                  u32be(40) + "free" + id3_frame("TIT2", 0, "Vorn");
  int gefragt = 0;
  auto m = tag_map(d, [&] {
    ++gefragt;
    return std::optional<Bytes>();
  });
  EXPECT_EQ(gefragt, 1);
  EXPECT_EQ(m.title, "Vorn");
  EXPECT_EQ(m.artist, std::nullopt);  // the MP4 step never ran
}

TEST_F(TagDateien, M4aWithMetadataBehindTheHead) {
  std::string atome = mp4_text("\xA9nam", "Am Ende") +
                      mp4_text(
                          "\xA9"
                          "ART",
                          "Hinten") +
                      mp4_u16("tmpo", 100);
  auto p = datei("spaet.m4a", m4a_datei(atome, 500000));
  auto m = datei_id3(p);
  EXPECT_EQ(m->title, "Am Ende");
  EXPECT_EQ(m->artist, "Hinten");
  EXPECT_EQ(m->bpm, 100.0);
}

TEST_F(TagDateien, FlacKeysAndTempo) {
  auto m = datei_id3(datei("a.flac", flac_datei({"TITLE=T", "bpm=128.00", "InitialKey=8A"})));
  EXPECT_EQ(m->bpm, 128.0);
  EXPECT_EQ(m->tonart, "8A");
  auto k = datei_id3(datei("b.flac", flac_datei({"TITLE=T", "KEY=Am"})));
  EXPECT_EQ(k->tonart, "Am");
  // Without a title comment in the head the tail is read: for a short file
  // the head stands in for it.
  auto ohne_titel = datei_id3(datei("c.flac", flac_datei({"ARTIST=Nur", "GENRE=Techno"})));
  EXPECT_EQ(ohne_titel->artist, "Nur");
  EXPECT_EQ(ohne_titel->genre, "Techno");
}

TEST_F(TagDateien, CacheByPathAndModificationTime) {
  auto p = datei("x.mp3", id3_tag(id3_frame("TIT2", 0, "Eins"), 3));
  auto a = datei_id3(p);
  EXPECT_EQ(datei_id3(p), a);  // the same shared map
  schreibe(p, id3_tag(id3_frame("TIT2", 0, "Zwei"), 3));
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
  EXPECT_EQ(datei_id3(p)->title, "Zwei");
  EXPECT_EQ(a->title, "Eins");
  EXPECT_EQ(namen_aus_datei(p), (std::pair<std::string, std::string>{"", "Zwei"}));
  // A new time replaces the path's entry instead of adding one.
  const std::size_t n = tag_cache_groesse();
  for (int i = 1; i <= 3; ++i) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
    datei_id3(p);
  }
  EXPECT_EQ(tag_cache_groesse(), n);
}

TEST_F(TagDateien, MissingAndUnreadableFiles) {
  EXPECT_EQ(*datei_id3((ordner_ / "fehlt.mp3").string()), TagMap{});
  auto t = tags_aus_datei((ordner_ / "fehlt.mp3").string());
  EXPECT_FALSE(t.bpm || t.tonart || t.genre);
  fs::create_directories(ordner_ / "ordner.mp3");
  EXPECT_EQ(*datei_id3((ordner_ / "ordner.mp3").string()), TagMap{});
}

TEST_F(TagDateien, WhatIsNoRegularFileReadsEmptyAtOnce) {
  // Each would block a plain open or read forever (a pipe without writer,
  // endless zeros) or is no file at all.
  const std::string fifo = (ordner_ / "B - song.mp3").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", ordner_ / "Z - null.mp3");
  fs::create_symlink("/dev/null", ordner_ / "G - geraet.mp3");
  fs::create_symlink(fifo, ordner_ / "L - link.flac");
  for (const char* name : {"B - song.mp3", "Z - null.mp3", "G - geraet.mp3", "L - link.flac"})
    EXPECT_EQ(*datei_id3((ordner_ / name).string()), TagMap{}) << name;
}

}  // namespace
}  // namespace kelvo::serato
