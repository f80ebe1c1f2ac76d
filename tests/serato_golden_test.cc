// Golden cases: real Serato files and tagged audio files written by common
// taggers (tests/fixtures/PROVENANCE.md says where each comes from). Every title,
// artist, time, tempo and key they visibly hold must come out right where
// the readers' rules reach it; where a rule deliberately does not reach a
// value, the case says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "keys/schluessel.h"
#include "serato/bibliothek.h"
#include "serato/chunks.h"
#include "serato/dateitags.h"
#include "serato/sessions.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;

// The three roots are initialised in the order they stand here, so FIXTURES has to come before
// SESSIONS and TAGS, which are built from it.
const fs::path FIXTURES = KELVO_FIXTURES_DIR;
const fs::path SESSIONS = FIXTURES / "serato" / "sessions";
const fs::path TAGS = FIXTURES / "tags";

// A missing fixture fails the test; it never passes without checking.
#define BRAUCHT(pfad) ASSERT_TRUE(fs::exists(pfad)) << "Fixture fehlt: " << (pfad).string()

// One expected play. The start is in whole seconds, as Serato stores it, and is scaled only when
// compared; an empty artist means the reader must return an empty artist, not that the check is
// skipped.
struct E {
  std::uint64_t start;
  std::string artist, title;
};

// Reads a whole session file and compares it entry by entry, in file order. The size is asserted
// first because the loop indexes the read entries by the length of the expected list. A failed
// ASSERT leaves only this helper, so the calling test still goes on to its next file.
void pruefe(const fs::path& p, const std::vector<E>& erwartet) {
  auto s = lies_session(p.string());
  ASSERT_EQ(s.eintraege.size(), erwartet.size()) << p;
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    // The reader's starts are in microseconds: 1612643898 in the table must match
    // 1612643898000000. The cast comes before the multiplication so that both sides have the type
    // Mikros.
    EXPECT_EQ(s.eintraege[i].start, static_cast<Mikros>(erwartet[i].start) * 1000000)
        << p << " " << i;
    EXPECT_EQ(s.eintraege[i].artist, erwartet[i].artist) << p << " " << i;
    EXPECT_EQ(s.eintraege[i].title, erwartet[i].title) << p << " " << i;
  }
}

TEST(GoldenSessions, SeratoMacOsFourByteTimes) {
  BRAUCHT(SESSIONS / "whats-now-playing");
  const fs::path mac = SESSIONS / "whats-now-playing" / "serato-2.4-mac";
  // 16 entries: every play written twice with the same start; the direct
  // repeats collapse to 8.
  pruefe(mac / "1.session", {{1612643898, "LĪVE", "10,000 Years (Peace Is Now)"},
                             {1612644007, "Björk", "5 Years"},
                             {1612645200, "Björk", "107 Steps"},
                             {1612645235, "Coverdale/Page", "Absolution Blues"},
                             {1612645275, "Björk", "Alarm Call"},
                             {1612645772, "LĪVE", "10,000 Years (Peace Is Now)"},
                             {1612645837, "Matthew Sweet & Susanna Hoffs",
                              "(What's So Funny 'Bout) Peace, Love and Understanding"},
                             {1612646001, "LĪVE", "All I Need"}});
  // Entries without artist fields.
  pruefe(mac / "66.session",
         {{1612679049, "", "Leonard Nimoy - The Ballad of Bilbo Baggins"},
          {1612679153, "",
           "Leonard Nimoy - The Ballad of Bilbo Baggins - Full Album Version-BC35cQKHwzg"},
          {1612679181, "", "Sing The Song (Laprock)"},
          {1612679232, "", "4seasons"},
          {1612679236, "", "Daft Punk Coachella 2006"}});
  pruefe(mac / "74.session", {{1612723940, "Björk", "Venus as a Boy"},
                              {1612724037, "Björk", "Big Time Sensuality"},
                              {1612724346, "Björk", "Like Someone in Love"}});
  // Still playing: no end time, the start is enough.
  pruefe(mac / "80.session", {{1612761664, "Björk", "Big Time Sensuality"}});

  // Too long to list in full, so the count, both ends and one entry in between stand for the rest.
  // The asserted count also protects the index 7 and the calls to front and back below.
  auto gross = lies_session((mac / "12.session").string());
  ASSERT_EQ(gross.eintraege.size(), 51u);
  // The identifier is the file name without its extension, here 12 from 12.session.
  EXPECT_EQ(gross.kennung, "12");
  EXPECT_EQ(gross.eintraege.front().title, "4-12 Towers of London");
  EXPECT_EQ(gross.eintraege.front().artist, "");
  EXPECT_EQ(gross.eintraege[7].artist, "Hüsker Dü");
  // Mikros{...} makes the product a Mikros value. Written as plain int literals, 1612660364 would
  // still fit into 32 bits but the product with 1000000 would not.
  EXPECT_EQ(gross.eintraege.back().start, Mikros{1612660364} * 1000000);
  EXPECT_EQ(gross.eintraege.back().title, "Immature");

  auto s84 = lies_session((mac / "84.session").string());
  ASSERT_EQ(s84.eintraege.size(), 16u);
  EXPECT_EQ(s84.eintraege[0].title, "Human Behaviour");
  EXPECT_EQ(s84.eintraege[2].artist, "Fischerspooner");
  // A title made of a single character outside Latin-1, which must arrive as its three UTF-8
  // bytes.
  EXPECT_EQ(s84.eintraege[2].title, "●");
  EXPECT_EQ(s84.eintraege.back().title, "Lakini's Juice");
}

TEST(GoldenSessions, SeratoWindowsEightByteTimes) {
  BRAUCHT(SESSIONS / "whats-now-playing");
  pruefe(SESSIONS / "whats-now-playing" / "serato-2.5-win" / "1.session",
         {{1621816540, "", "Origami Repetika - Get Suzie With The Corks"},
          {1621816623, "Broke For Free", "Night Owl"},
          {1621816677, "Bio Unit", "Heaven"}});
  auto tidal =
      lies_session((SESSIONS / "whats-now-playing" / "seratotidal-win" / "86.session").string());
  // Asserted before the entries are indexed, since positions 5 and 7 and both ends are read
  // directly.
  ASSERT_EQ(tidal.eintraege.size(), 20u);
  // Compares start, artist and title in one step. The extra parentheses around the braced value
  // are needed because the preprocessor would otherwise split the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(tidal.eintraege.front(), (SessionEintrag{Mikros{1675130176} * 1000000, "David Bowie",
                                                     "I'm Afraid of Americans"}));
  // The same title twice, not directly after each other: both stay.
  EXPECT_EQ(tidal.eintraege[5].title, "Army of Me");
  EXPECT_EQ(tidal.eintraege[7].title, "Army of Me");
  EXPECT_EQ(tidal.eintraege.back(),
            (SessionEintrag{Mikros{1675134275} * 1000000, "Doomroar", "Laser Evolution"}));
}

TEST(GoldenSessions, ScratchLive2010IsBeforeTheWindow) {
  BRAUCHT(SESSIONS / "sslscrobbler");
  // Serato Scratch Live wrote these in 2010 (starts around 1276632481 and,
  // 8 bytes wide, 1278466475): before the window that starts in May 2014,
  // so no entry counts. Their titles and artists decode all the same.
  for (const char* name : {"test.session", "ssl200.session"})
    EXPECT_TRUE(lies_session((SESSIONS / "sslscrobbler" / name).string()).eintraege.empty())
        << name;
  // Goes past lies_session, which drops these entries by their time, and walks the chunk layer
  // directly: each oent entry holds an adat chunk, whose body felder splits into numbered fields.
  std::string d = lies_datei((SESSIONS / "sslscrobbler" / "ssl200.session").string());
  for (const auto& o : chunks(d))
    if (o.tag == "oent")
      for (const auto& a : chunks(o.body))
        if (a.tag == "adat") {
          // The fields are looked up with at, so an entry lacking field 7 or 28 throws and fails
          // the test instead of being passed over.
          auto f = felder(a.body);
          EXPECT_EQ(text_wert(f.at(7)), "Prolific");
          // Checks the raw width, not the value: 8 bytes is the wide form of the start named
          // above.
          EXPECT_EQ(f.at(28).size(), 8u);
        }
}

TEST(GoldenSessions, MemoryOverAFolderOfRealSessions) {
  BRAUCHT(SESSIONS / "whats-now-playing");
  // The process id keeps test runs going on at the same time apart, and remove_all clears what an
  // earlier run with the same id may have left. The checks below are all EXPECT, so a failed one
  // does not return before the clean-up at the end.
  fs::path ordner = fs::temp_directory_path() / ("serato_golden_" + std::to_string(::getpid()));
  fs::remove_all(ordner);
  fs::create_directories(ordner / "History" / "Sessions");
  const fs::path mac = SESSIONS / "whats-now-playing" / "serato-2.4-mac";
  fs::copy_file(mac / "74.session", ordner / "History" / "Sessions" / "74.session");
  fs::copy_file(mac / "80.session", ordner / "History" / "Sessions" / "80.session");
  // The Windows file takes the name 1.session, which is free because the Mac folder's own
  // 1.session is not copied; copy_file throws if its target already exists.
  fs::copy_file(SESSIONS / "whats-now-playing" / "serato-2.5-win" / "1.session",
                ordner / "History" / "Sessions" / "1.session");
  std::vector<std::string> kennungen;
  // push_back returns nothing, so the comma operator supplies the true that the callback hands
  // back for each session.
  alle_sessions([&](Session&& s) { return kennungen.push_back(s.kennung), true; }, ordner.string());
  // The order follows the names, not the times: session 1 is first although it was copied last and
  // holds the latest starts (1621816540, against 1612761664 in session 80).
  EXPECT_EQ(kennungen, (std::vector<std::string>{"1", "74", "80"}));
  auto g = lade_gedaechtnis_serato(ordner.string());
  // Counted across files: the title is played once in session 74 and once in session 80, which
  // makes 2. The keys join artist and title with an em dash between spaces.
  EXPECT_EQ(*g.gesamt.finde("Björk \u2014 Big Time Sensuality"), 2);
  // In session 74 Big Time Sensuality starts 97 seconds after Venus as a Boy, and this is the only
  // such pair in the three files, hence one follower with count 1.
  EXPECT_EQ(*g.folgt.finde("Björk \u2014 Venus as a Boy"),
            (std::vector<keys::Folger>{{"Björk \u2014 Big Time Sensuality", 1}}));
  EXPECT_EQ(*g.folgt.finde("Broke For Free \u2014 Night Owl"),
            (std::vector<keys::Folger>{{"Bio Unit \u2014 Heaven", 1}}));
  fs::remove_all(ordner);
}

TEST(GoldenBibliothek, DatabaseV2FromAUsbDrive) {
  const fs::path serato = FIXTURES / "serato" / "triseratops" / "usb_drive" / "_Serato_";
  BRAUCHT(serato);
  // Takes the _Serato_ folder itself. The expected records below give artist, title, tempo, key
  // and genre in that order, and an absent genre is nullopt, while an absent artist is an empty
  // string.
  auto b = bibliothek(serato.string());
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0], (BibTitel{"", "CASSIUS_-_99_Keller 2016 RE-EDIT -", 126.0,
                            keys::tonart_index_aus_text("Bb"), std::nullopt}));
  EXPECT_EQ(b[1], (BibTitel{"",
                            "Lipps, Inc-Funky Town meets Joris Voorn-Spank The Maid - Mood Funk "
                            "Mash_Up",
                            126.0, keys::tonart_index_aus_text("C#m"), "Funky Tech"}));
  EXPECT_EQ(b[2], (BibTitel{"Pete Heller", "Big Love (Vaudafunk 2019 Reinterpretation)", 123.0,
                            keys::tonart_index_aus_text("Am"), std::nullopt}));
  EXPECT_EQ(b[3], (BibTitel{"", "ALAN BRAXE - INTRO ( Max Padovani Remix)", 124.0,
                            keys::tonart_index_aus_text("Fm"), std::nullopt}));
  // The expected keys above come from the same text conversion the records are compared with. If
  // it gave nothing for Am, an unread key would equal the expectation unnoticed; this line rules
  // that out.
  EXPECT_TRUE(keys::tonart_index_aus_text("Am").has_value());
}

TEST(GoldenBibliothek, CratesShareTheChunkLayerWithTheTestWriter) {
  const fs::path crate = FIXTURES / "serato" / "triseratops" / "usb_drive" / "_Serato_" /
                         "Subcrates" / "French House.crate";
  BRAUCHT(crate);
  // Returns the tag of the first chunk and the text of each ptrk found inside an otrk, in file
  // order. The data must hold at least one chunk, because front is called on the tag list.
  auto lies_pfade = [](Bytes d) {
    std::vector<std::string> tags, pfade;
    for (const auto& c : chunks(d)) {
      tags.push_back(std::string(c.tag));
      if (c.tag == "otrk")
        for (const auto& p : chunks(c.body))
          if (p.tag == "ptrk") pfade.push_back(text_wert(p.body));
    }
    // The pair holds copies of the tag and the paths, so the result outlives the local vectors.
    return std::pair{tags.front(), pfade};
  };
  auto [kopf, pfade] = lies_pfade(lies_datei(crate.string()));
  EXPECT_EQ(kopf, "vrsn");
  // Stops here on an empty list; otherwise the loop and the round trip below would pass without
  // comparing a single path.
  ASSERT_FALSE(pfade.empty());
  for (const auto& p : pfade) EXPECT_NE(p.find(".mp3"), std::string::npos) << p;
  // Round trip: the paths from the real crate go through the test writer and back through the same
  // lambda. Equal lists in equal order show that the writer nests and encodes tracks in a way the
  // reader understands as it does the real file.
  auto [kopf2, pfade2] = lies_pfade(testhilfe::crate(pfade));
  EXPECT_EQ(kopf2, "vrsn");
  EXPECT_EQ(pfade2, pfade);
}

// One row per file. The expected values are tempo, key, genre, artist and title in that order, and
// the remark is printed when the row fails.
struct TagFall {
  const char* datei;
  TagMap erwartet;
  const char* anmerkung;
};

TEST(GoldenTags, RealTaggedFiles) {
  BRAUCHT(TAGS);
  // Stands for a text value the reader must leave unset, which differs from an empty string; tempo
  // is a number and uses nullopt directly.
  const std::optional<std::string> n;
  // Texts are expected as the reader returns them, so a genre such as (3)Dance stays unresolved.
  // The m4a atom gnre counts from one, the ID3v1 list from zero: 22 in taglib_gnre.m4a therefore
  // means genre 21, Ska. A row with {} expects all five values unset.
  const TagFall faelle[] = {
      {"mp3/wnp_15_Ghosts_II_64kb_fullytagged.mp3",
       {101.0, "E", "Industrial", "Nine Inch Nails", "15 Ghosts II"},
       "ID3v2.4, encoding 3 (UTF-8)"},
      {"mp3/mm_issue-331.apev2.mp3",
       {126.0, "Gbm", "House", "Criminal Vibes", "Push The Feeling On"},
       "ID3v2.4 with Serato and Mixed In Key frames"},
      {"mp3/mm_issue-2497.mp3",
       {129.0, n, "Dance", "Mylo Vs Miami Sound Machine", "Doctor Pressure (Dirty Club Mix)"},
       "Traktor: TBPM 129 (the finer TXXX fBPM is no text frame the reader asks for)"},
      {"mp3/mm_issue-406-geob.mp3", {std::nullopt, "Db", n, n, "test"}, "Serato-written TKEY"},
      {"mp3/taglib_w000.mp3",
       {128.0, n, "(3)", "Sergio Galoyan f. Tamra Keenan", "Knowing You"},
       "TCON keeps the numeric reference \"(3)\" as written"},
      {"mp3/mutagen_vbri.mp3",
       {std::nullopt, n, "(3)Dance", "Basshunter", "I Can Walk On Water I Can Fly"},
       "UTF-16 with BOM; TCON as written"},
      {"mp3/tinytag_id3_comment_utf_16_double_bom.mp3",
       {std::nullopt, n, n, "Johannes Heil & D.Diggler", "The Embrace (Romano Alfieri Remix)"},
       "UTF-16"},
      {"mp3/tinytag_utf16_no_bom.mp3",
       {std::nullopt, n, n, "no bom test 2 ë", "no bom test ë"},
       "encoding 2 without a mark: big-endian"},
      {"mp3/tinytag_chinese_id3.mp3",
       {std::nullopt, n, "ÐÝÏÐÒôÀÖ", "ËÕÔÆ", "½ÇÂäÖ®¸è"},
       "GBK bytes declared as Latin-1 are read as Latin-1, as declared"},
      {"mp3/taglib_itunes10.mp3", {}, "ID3v2.2 three-letter frames (TT2, TP1, TBP) are not read"},
      {"m4a/mm_issue-151.m4a",
       {89.0, n, "Rock", "Angels and Airwaves", "Distraction"},
       "tmpo 89; gnre 18 is ID3v1 genre 17, Rock"},
      {"m4a/mm_Trumpsta_Djuro_Remix.m4a",
       {std::nullopt, n, "Dance", "Contiez", "Trumpsta (Djuro Remix)"},
       "iTunes Store file"},
      {"m4a/taglib_gnre.m4a", {std::nullopt, n, "Ska", "Test Artist", n}, "gnre 22 only"},
      {"m4a/mm_pr-544.m4a", {}, "holds none of the five atoms"},
      {"flac/mm_MusicBrainz-Picard-tags.flac",
       {std::nullopt, n, "Alt. Rock", "MGMT", "Brian Eno"},
       "mixed-case comment names"},
      {"flac/mutagen_silence-44-s.flac",
       {std::nullopt, n, "Silence", "piman", "Silence"},
       "ARTIST twice: the first value"},
      {"ogg/mm_ogg-multipagemetadata-bug.ogg",
       {140.0, n, "Dubstep", "Break The Noize & The Autobots",
        "Modestep - To The Stars (Break the Noize & The Autobots Remix)"},
       "BPM=140.000000; the next comment's length begins with a printable byte"},
      {"ogg/tinytag_test.opus",
       {std::nullopt, n, n, "Alstroemeria Records", "Bad Apple!!"},
       "ARTIST=nomico: the name search matches inside the earlier ALBUMARTIST first"},
      {"wav/tinytag_riff_extra_zero.wav",
       {std::nullopt, n, "Hip-Hop/Rap", "B.O.S.E.", "Mission Bass"},
       "LIST/INFO only"},
      {"wav/mm_riff_adobe_audition.wav",
       {std::nullopt, n, "Blues", "Wolfgang Amadeus Mozart", "The Magic Flute"},
       "IKEY holds keywords, no musical key, and is not read"},
      {"wav/mutagen_silence-2s-PCM-16000-08-ID3v23.wav",
       {std::nullopt, n, "Silence", "piman / jzig", "Silence"},
       "the embedded ID3 tag comes first; INFO's IART \"piman, jzig\" is not needed"},
  };
  for (const auto& f : faelle) {
    const fs::path p = TAGS / f.datei;
    // A missing file ends the whole test at this row, while a wrong value below is only recorded
    // and the remaining rows still run.
    BRAUCHT(p);
    // The result is dereferenced for the {} rows too: a readable file without usable tags gives an
    // empty TagMap, not an absent one.
    EXPECT_EQ(*datei_id3(p.string()), f.erwartet) << f.datei << ": " << f.anmerkung;
  }
}

TEST(GoldenTags, FrameLimitOnARealFile) {
  const fs::path p = TAGS / "mp3" / "wnp_15_Ghosts_II_64kb_fullytagged.mp3";
  BRAUCHT(p);
  // Frames above 300 bytes are not read: a TIT2 grown to 301 bytes in the
  // same tag gives no title from the ID3 step.
  std::string d = lies_datei(p.string()).substr(0, TAG_BLOCK);
  // Control on the unchanged bytes: the title is found, so the missing title further down is due
  // to the altered size alone.
  EXPECT_EQ(frame_text(d, "TIT2"), "15 Ghosts II");
  std::size_t pos = d.find("TIT2");
  std::string zu_gross = d;
  // An ID3v2.4 frame header has the four-byte name first and the size in the next four, so the
  // size begins at pos + 4. Each size byte carries 7 bits: 2 * 128 + 45 = 301, one above the
  // limit. The length 4 is passed explicitly because the literal starts with zero bytes, at which
  // a plain C string would end.
  zu_gross.replace(pos + 4, 4, std::string("\x00\x00\x02\x2D", 4));  // 301, sync-safe
  EXPECT_EQ(frame_text(zu_gross, "TIT2"), std::nullopt);
}

}  // namespace
}  // namespace kelvo::serato
