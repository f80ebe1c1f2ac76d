#include "keys/schluessel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvo::keys {
namespace {

struct NormFall {
  std::string ein;
  std::string bibliothek;
  std::string anlass;
};

TEST(Schluessel, NormBibliothekUndAnlass) {
  const std::vector<NormFall> faelle = {
      {"", "", ""},
      // Accented capital dropped, the tail from the cut word on cut.
      {"\xC3\x89lan Vital feat. Mo", "lanvital", "lanvitalfeatmo"},
      {"Summer Song (Radio Edit)", "summersong", "summersong"},
      {"Summer Song - Radio Edit", "summersong", "summersongradioedit"},
      // "radio edit" needs exactly one blank; "edit" alone still cuts.
      {"Summer Song - Radio  Edit", "summersongradio", "summersongradioedit"},
      {"Radio Editor", "radioeditor", "radioeditor"},
      // A title that begins with a cut word is empty.
      {"Mix It Up", "", "mixitup"},
      {"Remix", "", "remix"},
      {"Version 2", "", "version2"},
      {"Featuring", "", "featuring"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "", ""},  // Cyrillic only
      {"2 Fast [Live] (2019 Remaster)", "2fast", "2fast"},
      // The underscore joins the words, so mix is no whole word.
      {"Live_Mix", "livemix", "livemix"},
      {"feat_x", "featx", "featx"},
      // Cut words only as whole words; only "remaster" takes "ed".
      {"Song ft. Other", "song", "songftother"},
      {"Song Ft Other", "song", "songftother"},
      {"Defeated Left Soft", "defeatedleftsoft", "defeatedleftsoft"},
      {"Mixed Emotions", "mixedemotions", "mixedemotions"},
      {"Edited Out", "editedout", "editedout"},
      {"Remixed", "remixed", "remixed"},
      {"Versions", "versions", "versions"},
      {"Song Remastered 2011", "song", "songremastered2011"},
      {"Song - 2011 Remaster", "song2011", "song2011remaster"},
      {"r\xC3\xA9mix", "rmix", "rmix"},  // é is a word character
      {"Song.Mix", "song", "songmix"},
      {"Song (feat. X) Extended Mix", "songextended", "songextendedmix"},
      // Brackets: no nesting, leftmost opener first, never over a line feed.
      {"x (y (z) w) v", "xwv", "xwv"},
      {"[a (b] c)", "c", "c"},
      {"a (b\nc) d", "abcd", "abcd"},
      {"a (b\nc) (d) e", "abce", "abce"},
      {"a (b", "ab", "ab"},
      {"a ]b[ c", "abc", "abc"},
      {"a [b\nc] d [e]", "abcd", "abcd"},
      // Every line is cut at its own first cut word.
      {"Song feat. A\nOther Mix B\nThird", "songotherthird", "songfeataothermixbthird"},
      {"Song\nfeat B", "song", "songfeatb"},
      // Full lowercase mapping: capital I with dot above becomes "i" plus a
      // combining dot, which is no word character, so "mix" stands alone.
      {"\xC4\xB0stanbul", "istanbul", "istanbul"},
      {"\xC4\xB0mix", "i", "imix"},
      {"\xE2\x84\xAAiss Mix", "kiss", "kissmix"},  // Kelvin sign lowercases to k
      // Numeric characters are word characters for the cut but are dropped.
      {"\xC2\xB2mix", "mix", "mix"},  // superscript two
      {"Song mix\xC2\xB2", "songmix", "songmix"},
      {"\xE2\x85\xA1remix", "remix", "remix"},  // Roman numeral two
      {"\xE2\x85\xA1 remix", "", "remix"},
      {"\xC2\xBD"
       "feat",
       "feat", "feat"},                   // one half
      {"\xD9\xA3 Song", "song", "song"},  // Arabic-Indic digit dropped
      {"Song \xD9\xA3 Mix", "song", "songmix"},
  };
  for (const NormFall& f : faelle) {
    EXPECT_EQ(norm_bibliothek(f.ein), f.bibliothek) << f.ein;
    EXPECT_EQ(norm_anlass(f.ein), f.anlass) << f.ein;
  }
}

TEST(Schluessel, NormGedaechtnis) {
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"", ""},
      {"\xC3\x89lan Vital feat. Mo", "\xC3\xA9lanvitalfeatmo"},
      {"Live_Mix (Remix) [x]", "livemixremixx"},
      {"\xC4\xB0stanbul", "istanbul"},  // the combining dot is no letter
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"Song \xC2\xB2 \xE2\x85\xA1", "song\xC2\xB2\xE2\x85\xB1"},
      // Final sigma by context.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(norm_gedaechtnis(ein), aus) << ein;
}

TEST(Schluessel, WortzeichenKategorien) {
  EXPECT_TRUE(ist_wortzeichen(U'a'));
  EXPECT_TRUE(ist_wortzeichen(U'_'));
  EXPECT_TRUE(ist_wortzeichen(U'7'));
  EXPECT_TRUE(ist_wortzeichen(U'\u00E9'));   // Ll
  EXPECT_TRUE(ist_wortzeichen(U'\u01C5'));   // Lt
  EXPECT_TRUE(ist_wortzeichen(U'\u02B0'));   // Lm
  EXPECT_TRUE(ist_wortzeichen(U'\u4E2D'));   // Lo
  EXPECT_TRUE(ist_wortzeichen(U'\u00B2'));   // superscript two
  EXPECT_TRUE(ist_wortzeichen(U'\u00BD'));   // one half
  EXPECT_TRUE(ist_wortzeichen(U'\u2161'));   // Roman numeral two
  EXPECT_TRUE(ist_wortzeichen(U'\u0663'));   // Arabic-Indic three
  EXPECT_FALSE(ist_wortzeichen(U'\u0307'));  // combining dot above
  EXPECT_FALSE(ist_wortzeichen(U'-'));
  EXPECT_FALSE(ist_wortzeichen(U' '));
  EXPECT_FALSE(ist_wortzeichen(U'\u00A0'));
  EXPECT_FALSE(ist_wortzeichen(U'\u2014'));
}

// Pure-ASCII text takes a path without ICU. A leading no-break space (no word
// character, dropped by every normalisation) forces the general path without
// changing the result, so the two must agree.
void pruefe_pfade(const std::string& s) {
  const std::string u = "\xC2\xA0" + s;
  EXPECT_EQ(norm_bibliothek(s), norm_bibliothek(u)) << s;
  EXPECT_EQ(norm_anlass(s), norm_anlass(u)) << s;
  EXPECT_EQ(norm_gedaechtnis(s), norm_gedaechtnis(u)) << s;
}

TEST(Schluessel, AsciiPfadGleichAllgemeinemPfad) {
  for (const char* s :
       {"", "Summer Song (Radio Edit)", "Summer Song - Radio Edit", "MIX IT UP", "Live_Mix",
        "x (y (z) w) v", "[a (b] c)", "a (b\nc) d", "Song feat. A\nOther Mix B\nThird", "DEFEATED",
        "Song Remastered", "feat", "a\tft\tb", "Version2 version", "(", "]["})
    pruefe_pfade(s);
  // Random texts over the characters the rules care about.
  const std::string abc = "aAeEfFdDiImMrRsStTvVxXoOnNgG()[]\n _-.0129";
  std::mt19937 zufall(4711);
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    const int laenge = static_cast<int>(zufall() % 24);
    for (int k = 0; k < laenge; ++k) {
      // Bias towards whole cut words so the cut is exercised.
      if (zufall() % 6 == 0) {
        static const char* woerter[] = {"feat", "FT",      "remix",      "Radio Edit", "edit",
                                        "mix",  "Version", "remastered", "mixed"};
        s += woerter[zufall() % 9];
      } else {
        s += abc[zufall() % abc.size()];
      }
    }
    pruefe_pfade(s);
  }
}

TEST(Schluessel, Schluessel) {
  EXPECT_EQ(nkey("", ""), "|");
  EXPECT_EQ(nkey("The Artist feat. B", "Title (Remix)"), "theartist|title");
  EXPECT_EQ(anlass_titelkey("The Artist feat. B", "Title (Remix)"), "theartistfeatb|title");
  EXPECT_EQ(anzeige_key("", "Titel"), " \xE2\x80\x94 Titel");
  EXPECT_EQ(anzeige_key("A", "B"), "A \xE2\x80\x94 B");
  EXPECT_EQ(titel_nk("Artist \xE2\x80\x94 Title (Remix)"), "artist|title");
  EXPECT_EQ(titel_nk("A \xE2\x80\x94 B \xE2\x80\x94 C"), "a|bc");
  EXPECT_EQ(titel_nk(" \xE2\x80\x94 Titel"), "|titel");
  EXPECT_EQ(titel_nk("Ohne Trenner"), "ohnetrenner|");
  EXPECT_EQ(titel_nk("A\xE2\x80\x94"
                     "B"),
            "ab|");  // the dash needs its blanks
  EXPECT_EQ(titel_nk(""), "|");
}

TEST(Schluessel, CleanAnzeige) {
  const std::vector<std::pair<std::string, std::string>> faelle = {
      {"", ""},
      {"Song Title || mp3site.com", "Song Title"},
      // "||" only counts on the last line; a single final line feed is no line.
      {"a || b\nc", "a || b\nc"},
      {"a || b\nc || d", "a || b\nc"},
      {"a\nb || c\n", "a\nb"},
      {"- Artist", "Artist"},
      {"\xE2\x80\x93_.: Artist", "Artist"},
      {"Title ( 2007 )", "Title"},
      {"Title (2007)(1999)", "Title"},
      {"Title (\xD9\xA2\xD9\xA0\xD9\xA0\xD9\xA7)", "Title"},  // Arabic-Indic digits
      {"Title (20071)", "Title (20071)"},
      {"Title (207)", "Title (207)"},
      {"Title (\xC2\xB2\xE2\x81\xB0\xE2\x81\xB0\xE2\x81\xB7)",
       "Title (\xC2\xB2\xE2\x81\xB0\xE2\x81\xB0\xE2\x81\xB7)"},  // superscripts are no decimals
      {"Artist.com", "Artist"},
      {"Artist.COM", "Artist"},
      {"Artist.co.uk Rest", "Artist Rest"},
      {"Artist.community", "Artist.community"},
      {"Artist.Com-Tail x", "Artist x"},
      {"Two   words", "Two words"},
      {"a\tb", "a\tb"},
      {"a \t b", "a b"},
      {"   ", ""},
      {"Visit www.site.net now", "Visit now"},
      {"WWW.Site.Com Song", "Song"},
      // www. needs a word start for the plain rule; glued to a word it goes
      // with everything up to "]" or the end of the text.
      {"Titel xwww.abc Rest", "Titel x"},
      {"Song [Awww.x\ny] Rest", "Song [A Rest"},
      {"Song [www.abc] Rest", "Song [ Rest"},
      {"Song http://x.y/z Rest", "Song Rest"},
      {"Song HTTPS://x Rest", "Song Rest"},
      {"Songhttp://x", "Song"},
      {"Song httpx://x", "Song httpx://x"},
      // White space only after the year: the text before the blank-folding.
      {"(2007)  ", "  "},
      {" (2007)", ""},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(saeubere_anzeige(ein), aus) << ein;
}

TEST(Schluessel, Camelot) {
  const char* tabelle[24] = {"8B",  "8A",  "3B",  "3A",  "10B", "10A", "5B", "5A",
                             "12B", "12A", "7B",  "7A",  "2B",  "2A",  "9B", "9A",
                             "4B",  "4A",  "11B", "11A", "6B",  "6A",  "1B", "1A"};
  for (int tonart_index = 0; tonart_index < 24; ++tonart_index)
    EXPECT_EQ(camelot(tonart_index), tabelle[tonart_index]) << tonart_index;
  EXPECT_FALSE(camelot(std::nullopt).has_value());
}

TEST(Schluessel, Harmonisch) {
  struct Fall {
    const char* a;
    const char* b;
    bool ja;
  };
  for (const Fall& f : std::vector<Fall>{{"12A", "1A", true},
                                         {"1A", "12A", true},
                                         {"8A", "8B", true},
                                         {"8A", "8A", true},
                                         {"8A", "9A", true},
                                         {"8B", "7B", true},
                                         {"8A", "9B", false},
                                         {"8A", "10A", false},
                                         {"8A", "2A", false},
                                         {"", "8A", false},
                                         {"8A", "", false},
                                         {"", "", false},
                                         {"A", "1A", false},
                                         {"xA", "1A", false}})
    EXPECT_EQ(harmonisch(f.a, f.b), f.ja) << f.a << " " << f.b;
}

TEST(Schluessel, TonartIndexAusText) {
  EXPECT_EQ(tonart_index_aus_text("Am"), 1);
  EXPECT_EQ(tonart_index_aus_text("A min"), 1);
  EXPECT_EQ(tonart_index_aus_text("  am \t"), 1);
  EXPECT_EQ(tonart_index_aus_text("C maj"), 0);
  EXPECT_EQ(tonart_index_aus_text("C"), 0);
  EXPECT_EQ(tonart_index_aus_text("Abm"), 23);
  EXPECT_EQ(tonart_index_aus_text("F#m"), 19);
  EXPECT_EQ(tonart_index_aus_text("Gb"), 12);
  EXPECT_FALSE(tonart_index_aus_text("A minor").has_value());
  EXPECT_FALSE(tonart_index_aus_text("8A").has_value());
  EXPECT_FALSE(tonart_index_aus_text("").has_value());
  EXPECT_FALSE(tonart_index_aus_text("   ").has_value());
  EXPECT_FALSE(tonart_index_aus_text("H").has_value());
  // Every spelling the reader knows, around the Camelot wheel. A key index
  // is twice the pitch class of the major key (C = 0) plus 1 for minor; a
  // minor key goes with its relative major (A minor with C: index 1).
  struct Fall {
    const char* text;
    int tonart_index;
    const char* code;
  };
  const std::vector<Fall> faelle = {
      {"Abm", 23, "1A"},  {"G#m", 23, "1A"},  {"B", 22, "1B"},  {"Ebm", 13, "2A"},
      {"D#m", 13, "2A"},  {"F#", 12, "2B"},   {"Gb", 12, "2B"}, {"Bbm", 3, "3A"},
      {"A#m", 3, "3A"},   {"Db", 2, "3B"},    {"C#", 2, "3B"},  {"Fm", 17, "4A"},
      {"Ab", 16, "4B"},   {"G#", 16, "4B"},   {"Cm", 7, "5A"},  {"Eb", 6, "5B"},
      {"D#", 6, "5B"},    {"Gm", 21, "6A"},   {"Bb", 20, "6B"}, {"A#", 20, "6B"},
      {"Dm", 11, "7A"},   {"F", 10, "7B"},    {"Am", 1, "8A"},  {"C", 0, "8B"},
      {"Em", 15, "9A"},   {"G", 14, "9B"},    {"Bm", 5, "10A"}, {"D", 4, "10B"},
      {"F#m", 19, "11A"}, {"Gbm", 19, "11A"}, {"A", 18, "11B"}, {"C#m", 9, "12A"},
      {"Dbm", 9, "12A"},  {"E", 8, "12B"}};
  ASSERT_EQ(faelle.size(), 34u);
  for (const Fall& f : faelle) {
    EXPECT_EQ(tonart_index_aus_text(f.text), f.tonart_index) << f.text;
    EXPECT_EQ(camelot(f.tonart_index), f.code) << f.text;
  }
}

}  // namespace
}  // namespace kelvo::keys
