// The music-information clients against the fake server: URLs, encoding,
// query order, retries, failures, and the answers each client reads.
#include <gtest/gtest.h>

#include <fstream>

#include "online/klienten.h"
#include "tests/online_hilfe.h"

namespace kelvo::testing {
namespace {

using online::Info;

// The client functions are called directly, and their results are compared with the exact request
// targets that the fake server recorded. Prepared answers are found by artist and title or by the
// query text, so a question that was cleaned or quoted wrongly gets none. The fixture supplies the
// key and a 0.5 s time-out and records waits instead of sleeping. This helper returns the query
// names in the order in which they were sent.
std::vector<std::string> schluessel(const FakeAnfrage& a) {
  std::vector<std::string> out;
  for (const auto& [k, v] : a.query) out.push_back(k);
  return out;
}

using Klienten = OnlineTest;

TEST_F(Klienten, AehnlicheBereinigtKodiertUndInReihenfolge) {
  fake_->aehnliche_liste("Mon Titre", "Sterne (Live)",
                         {{"X", "Eins", 1.0}, {"", "ohne Artist", 0.5}, {"Y", "Zwei", 0.25}});
  // The emoji and the leading "99 " are removed before asking, while "(Live)" stays. Of the three
  // entries returned, the one without an artist is dropped.
  auto r = online::aehnliche("\xF0\x9F\x94\xA5Mon Titre", "99 Sterne (Live)", 40);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].artist, "X");
  EXPECT_EQ(r[0].title, "Eins");
  EXPECT_DOUBLE_EQ(r[0].match, 1.0);
  EXPECT_EQ(r[1].artist, "Y");

  auto a = fake_->methode("track.getsimilar");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ziel,
            "/2.0/?method=track.getsimilar&artist=Mon%20Titre&track=Sterne%20%28Live%29"
            "&api_key=testkey&format=json&autocorrect=1&limit=40");
  EXPECT_EQ(a[0].user_agent, "Kelvo-Music/0.3 ( kelvo-dovar@users.noreply.invalid )");
}

TEST_F(Klienten, MatchAlsTextOderFehlend) {
  // The match value may come as text: "0.75" is read as a number, while a missing or empty one
  // becomes 0 and the entry is kept.
  fake_->aehnliche("A", "T",
                   {{"similartracks",
                     {{"track",
                       {{{"name", "Eins"}, {"match", "0.75"}, {"artist", {{"name", "X"}}}},
                        {{"name", "Zwei"}, {"artist", {{"name", "Y"}}}},
                        {{"name", "Drei"}, {"match", ""}, {"artist", {{"name", "Z"}}}}}}}}});
  auto r = online::aehnliche("A", "T");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_DOUBLE_EQ(r[0].match, 0.75);
  EXPECT_DOUBLE_EQ(r[1].match, 0);
  EXPECT_DOUBLE_EQ(r[2].match, 0);
}

TEST_F(Klienten, OhneSchluesselKeineAnfrage) {
  ohne_schluessel();
  EXPECT_TRUE(online::aehnliche("A", "T").empty());
  Info i = online::track_info("A", "T");
  EXPECT_TRUE(i.tags.empty());
  EXPECT_FALSE(i.hoerer);
  EXPECT_EQ(fake_->anzahl(), 0u);
}

TEST_F(Klienten, SchluesselDerEinstellungen) {
  ohne_schluessel();
  EXPECT_FALSE(online::hat_schluessel());
  // The key is taken from the current settings at each request, so a change applies without any
  // restart.
  setze_schluessel("dateikey");
  EXPECT_EQ(online::lastfm_key(), "dateikey");
  online::track_info("A", "T");
  ASSERT_EQ(fake_->methode("track.getInfo").size(), 1u);
  EXPECT_EQ(fake_->methode("track.getInfo")[0].wert("api_key"), "dateikey");
}

TEST_F(Klienten, TitelInfoUnbereinigtUndAbfrageReihenfolge) {
  // Unlike the search for similar titles, this one sends the names uncleaned: "04 " stays. The "&"
  // must be encoded, or it would begin a new parameter. The tag "00s" gives the year 2000.
  fake_->info_werte("04 Beyonc\xC3\xA9", "Halo & Co", 12345, 99, {"RnB", "00s"});
  Info i = online::track_info("04 Beyonc\xC3\xA9", "Halo & Co");
  EXPECT_EQ(i.hoerer, 12345);
  EXPECT_EQ(i.abspielungen, 99);
  EXPECT_EQ(i.jahr, 2000);
  EXPECT_EQ(i.genre_online, "rnb");
  auto a = fake_->methode("track.getInfo");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ziel,
            "/2.0/?method=track.getInfo&api_key=testkey&artist=04%20Beyonc%C3%A9"
            "&track=Halo%20%26%20Co&autocorrect=1&format=json");
  EXPECT_EQ(schluessel(a[0]), (std::vector<std::string>{"method", "api_key", "artist", "track",
                                                        "autocorrect", "format"}));
}

TEST_F(Klienten, UnbekannterTitelGibtLeereFelder) {
  Info i = online::track_info("Niemand", "Nichts");
  EXPECT_FALSE(i.hoerer);
  EXPECT_FALSE(i.jahr);
  EXPECT_FALSE(i.genre_online);
  EXPECT_TRUE(i.tags.empty());
}

TEST_F(Klienten, DreiFehlversucheZweiPausen) {
  // A server error, a body that is not JSON and a reply that comes too late must all be treated
  // alike.
  const FakeStoerung arten[] = {FakeStoerung::status_500, FakeStoerung::kein_json,
                                FakeStoerung::haengen};
  fake_->haenge_ms(1500);  // beyond the test's time-out of 0.5 s
  for (auto art : arten) {
    // Both records are emptied in each round, since the counts below are per kind of failure.
    fake_->vergiss_anfragen();
    pausen_.clear();
    fake_->stoere(art);
    Json j = online::hole(fake_->url() + "/search?q=x&limit=1");
    EXPECT_EQ(j, Json::object());
    EXPECT_EQ(fake_->anzahl(), 3u);
    // Three attempts have two waits between them; none follows the last.
    EXPECT_EQ(pausen(), (std::vector<double>{0.8, 0.8}));
  }
}

TEST_F(Klienten, ZweiterVersuchGelingt) {
  fake_->deezer_suche("x", {{"data", Json::array()}});
  fake_->stoere(FakeStoerung::status_500, 1);
  Json j = online::hole(fake_->url() + "/search?q=x&limit=1");
  EXPECT_EQ(j, (Json{{"data", Json::array()}}));
  EXPECT_EQ(fake_->anzahl(), 2u);
  EXPECT_EQ(pausen(), std::vector<double>{0.8});
}

TEST_F(Klienten, KeineVerbindungGibtLeereAntwort) {
  // Nothing listens on this port, so the fake server cannot count the attempts. The two waits show
  // that a refused connection is retried like other failures.
  const int tot = freier_port();
  EXPECT_EQ(online::hole("http://127.0.0.1:" + std::to_string(tot) + "/x"), Json::object());
  EXPECT_EQ(pausen().size(), 2u);
}

TEST_F(Klienten, MusicbrainzKleinstesJahr) {
  // Double quotes delimit the phrases of the query, so those inside the names are taken out: The
  // "Band" becomes The Band.
  const std::string such = "artist:\"The Band\" AND recording:\"Say Hi\"";
  fake_->musicbrainz(such, {{"recordings",
                             {{{"first-release-date", "1994-05-02"},
                               {"releases",
                                {{{"date", "1993"}},
                                 {{"date", "2001-01-01"}},
                                 {{"date", ""}},
                                 {{"title", "ohne"}}}}}}}});
  // The earliest of 1994, 1993 and 2001 wins, wherever it stands. A bare year is enough, and empty
  // or missing dates are passed over.
  EXPECT_EQ(online::musicbrainz_jahr("The \"Band\"", "Say \"Hi\""), 1993);
  auto a = fake_->anfragen();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].ziel,
            "/ws/2/recording/?query=artist%3A%22The%20Band%22%20AND%20recording%3A%22Say%20Hi%22"
            "&fmt=json&limit=1");

  fake_->musicbrainz(
      "artist:\"L\" AND recording:\"E\"",
      {{"recordings", {{{"first-release-date", ""}, {"releases", {{{"date", ""}}}}}}}});
  // With only empty dates there is no year at all, rather than 0.
  EXPECT_EQ(online::musicbrainz_jahr("L", "E"), std::nullopt);
  EXPECT_EQ(online::musicbrainz_jahr("Gar", "Nichts"), std::nullopt);
}

TEST_F(Klienten, DeezerJahrUndGenre) {
  // Deezer needs two steps: the search yields the album id, and the album holds the date and
  // genres.
  fake_->deezer_suche("artist:\"A\" track:\"T\"",
                      {{"data", {{{"release_date", "1977-01-01"}, {"album", {{"id", 42}}}}}}});
  fake_->deezer_album("42", {{"release_date", "1985-03-04"},
                             {"genres", {{"data", {{{"name", ""}}, {{"name", "Pop"}}}}}}});
  // The album's date goes before the 1977 of the search element. For the genre, the entry with an
  // empty name is skipped.
  EXPECT_EQ(online::deezer_jahr("A", "T"), 1985);
  EXPECT_EQ(online::deezer_genre("A", "T"), "Pop");
  auto a = fake_->anfragen();
  // Year and genre each make their own search and album request, hence four.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].ziel, "/search?q=artist%3A%22A%22%20track%3A%22T%22&limit=1");
  EXPECT_EQ(a[1].ziel, "/album/42");

  // Album without a date: the search element's own date.
  fake_->deezer_album("42", {{"title", "x"}});
  EXPECT_EQ(online::deezer_jahr("A", "T"), 1977);
  EXPECT_EQ(online::deezer_genre("A", "T"), std::nullopt);
  // Deezer's empty date reads as year 0.
  fake_->deezer_album("42", {{"release_date", "0000-00-00"}});
  // The date is present, so the 1977 of the search element is not used in its place.
  EXPECT_EQ(online::deezer_jahr("A", "T"), 0);

  // Without an album id there is no genre and only the element's date.
  fake_->deezer_suche("artist:\"B\" track:\"U\"", {{"data", {{{"release_date", "2003-01-01"}}}}});
  EXPECT_EQ(online::deezer_jahr("B", "U"), 2003);
  EXPECT_EQ(online::deezer_genre("B", "U"), std::nullopt);
  EXPECT_EQ(online::deezer_jahr("C", "V"), std::nullopt);
}

TEST_F(Klienten, KatalogUndNachschlagen) {
  katalog("Daft Punk", "One More Time", 122.5, 7);
  katalog("Ohne Tempo", "X", std::nullopt);
  auto k = online::lade_katalog(db());
  EXPECT_EQ(k.size(), 2u);
  // The lookup goes by nkey, so neither case nor "(Radio Edit)" matters. The row without a tempo
  // was loaded too.
  auto* e = online::nachschlagen(k, "DAFT PUNK", "One More Time (Radio Edit)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bpm, 122.5);
  EXPECT_EQ(e->keyidx, 7);
  EXPECT_EQ(e->artist, "Daft Punk");
  EXPECT_FALSE(online::nachschlagen(k, "Daft Punk", "Around the World"));
  // A missing database is an error here, whereas the list of finds answers it with an empty
  // result.
  EXPECT_THROW(online::lade_katalog(ordner_ / "fehlt.db"), store::DbFehler);
}

TEST_F(Klienten, GenreQuelleDesKatalogLaufs) {
  fake_->info_werte("A", "T", 1, 1, {"seen live", "Afro House"});
  // This is the form in which the catalogue run sees Last.fm: whether there is a key, and one
  // lower-case genre per title.
  online::LastfmGenre q;
  EXPECT_TRUE(q.hat_schluessel());
  EXPECT_EQ(q.genre_online("A", "T"), "afro house");
}

}  // namespace
}  // namespace kelvo::testing
