/*
 * Checks the work around the requests that needs no connection: cleaning names, encoding URLs,
 * turning a parsed Last.fm track into an Info, and handing settings over through setze_netz. The
 * first groups call pure functions with tables of input and expected result, so their order does
 * not matter. The last test replaces the configuration shared by the whole process and puts an
 * empty one back at its end.
 */
#include "online/klienten.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo::online {
namespace {

TEST(Saeubern, TrackNummernUndSymbole) {
  // A number counts as a track number only with white space after it and its separator, so
  // "12.Intro" stays whole. Four digits stay as well ("1999 Intro"), while a two-digit number is
  // dropped even where it belongs to the title ("99 Sterne").
  const std::pair<const char*, const char*> faelle[] = {
      {"\xF0\x9F\x94\xA5Mon Titre (Live)", "Mon Titre (Live)"},
      {"12. Intro", "Intro"},
      {"04 Intro", "Intro"},
      {"3) Intro", "Intro"},
      {"7- Intro", "Intro"},
      {"1999 Intro", "1999 Intro"},
      {"99 Sterne", "Sterne"},
      {"\xF0\x9F\x94\xA5\xE2\x98\x85!!", ""},
      // The number goes before the symbols: only the symbol is removed.
      {"\xF0\x9F\x94\xA5"
       "04 Intro",
       "04 Intro"},
      {"  (Intro) ", "(Intro)"},
      {"12.Intro", "12.Intro"},
      {"\xD9\xA1\xD9\xA2 Intro", "Intro"},  // Arabic-Indic digits are digits
      {"", ""},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(saeubere_fuer_lastfm(ein), aus) << ein;
  EXPECT_EQ(saeubere_fuer_lastfm(std::nullopt), "");
}

// "+" must become %2B because a query may read a bare plus as a space. The accented letter is two
// UTF-8 bytes and so gives two escapes, %C3%A9.
TEST(UrlTeil, KodiertAlsUtf8MitGrossenHexziffern) {
  EXPECT_EQ(url_teil("AC/DC & Co. ~_-"), "AC/DC%20%26%20Co.%20~_-");
  EXPECT_EQ(url_teil("Beyonc\xC3\xA9+"), "Beyonc%C3%A9%2B");
  EXPECT_EQ(url_teil("artist:\"X\""), "artist%3A%22X%22");
}

Json track_mit_tags(std::initializer_list<const char*> tags) {
  Json t = Json::array();
  for (const char* n : tags) t.push_back({{"name", n}});
  return {{"toptags", {{"tag", t}}}};
}

TEST(TitelInfo, DekadenUndGenre) {
  struct Fall {
    // The list only refers to its elements; they live as long as `faelle` because the table is
    // initialised in place.
    std::initializer_list<const char*> tags;
    std::optional<int> jahr;
    std::optional<std::string> genre;
  };
  // The first tag that names a decade sets the year: "90s" before "80s" gives 1990. The genre is
  // the first tag that is neither empty, a decade nor a personal remark such as "seen live".
  // "1955s" is no decade, so it passes as a genre.
  const Fall faelle[] = {
      {{"Pop", "80s", "dance"}, 1980, "pop"},
      {{"seen live", "1950s", "soul"}, 1950, "soul"},
      {{"seen live", "favorites"}, std::nullopt, std::nullopt},
      {{"90s", "80s"}, 1990, std::nullopt},
      {{"2030s", "eighties"}, 1980, std::nullopt},  // the table comes before the form
      {{"1955s", "Love", "AFRO house"}, std::nullopt, "1955s"},
      {{"", "my music", "cool", "Awesome", "\xC3\x84THNO"}, std::nullopt, "\xC3\xA4thno"},
  };
  for (const auto& f : faelle) {
    Info i = info_aus_track(track_mit_tags(f.tags));
    EXPECT_EQ(i.jahr, f.jahr);
    EXPECT_EQ(i.jahr_quelle, f.jahr ? std::optional<std::string>("tag") : std::nullopt);
    EXPECT_EQ(i.genre_online, f.genre);
  }
  EXPECT_EQ(info_aus_track(track_mit_tags({"", "Rock"})).tags, std::vector<std::string>{"rock"});
}

TEST(TitelInfo, HoererUndAbspielungenAlsGanzeZahl) {
  EXPECT_EQ(info_aus_track({{"listeners", "12345"}}).hoerer, 12345);
  EXPECT_EQ(info_aus_track({{"listeners", ""}}).hoerer, std::nullopt);
  EXPECT_EQ(info_aus_track(Json::object()).hoerer, std::nullopt);
  // Text with a trailing letter gives none, not the 12 in front of it.
  EXPECT_EQ(info_aus_track({{"listeners", "12k"}}).hoerer, std::nullopt);
  EXPECT_EQ(info_aus_track({{"playcount", 77}}).abspielungen, 77);
  // Anything but an object is an unknown title.
  Info leer = info_aus_track("kaputt");
  EXPECT_FALSE(leer.hoerer);
  EXPECT_TRUE(leer.tags.empty());
}

TEST(TitelInfo, EinzelnerTagAlsObjekt) {
  // Here `tag` is a bare object instead of an array and must count as a list of one.
  Json t = {{"toptags", {{"tag", {{"name", "House"}}}}}};
  EXPECT_EQ(info_aus_track(t).genre_online, "house");
}

TEST(TitelInfo, FremdeFormenBrechenNichts) {
  const char* formen[] = {
      R"([1, 2])",
      R"({"toptags": "", "listeners": 12.5, "playcount": null})",
      R"({"toptags": {"tag": "pop"}, "listeners": [1]})",
      R"({"toptags": {"tag": [1, null, {"name": 7}, {"name": ["x"]}]}})",
      R"({"listeners": "99999999999999999999999"})",
  };
  for (const char* f : formen) {
    Info i = info_aus_track(Json::parse(f));
    // A fraction, a list and a number too large for 64 bits all give none, neither rounded nor
    // wrapped.
    EXPECT_FALSE(i.jahr) << f;
    EXPECT_FALSE(i.hoerer) << f;
  }
  // A numeric tag name reads as its text.
  EXPECT_EQ(info_aus_track(Json::parse(R"({"toptags": {"tag": [{"name": 7}]}})")).tags,
            std::vector<std::string>{"7"});
}

TEST(Netz, SchluesselUndKontaktDerEinstellungen) {
  konfig::Einstellungen e;
  e.lastfm_key = "abc123";
  e.hosts.kontakt = "dj@example.org";
  setze_netz(Netz::aus(e));
  EXPECT_EQ(lastfm_key(), "abc123");
  EXPECT_TRUE(hat_schluessel());
  EXPECT_EQ(user_agent(), "Kelvo-Music/0.3 ( dj@example.org )");
  // Later tests in this process would otherwise still see the key set above.
  setze_netz(Netz{});
  EXPECT_FALSE(hat_schluessel());
  EXPECT_EQ(user_agent(), "Kelvo-Music/0.3 ( kelvo-dovar@users.noreply.invalid )");
}

}  // namespace
}  // namespace kelvo::online
