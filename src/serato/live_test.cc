/*
 * Checks how the tail of a Serato log becomes a title, from parsing single lines up to merging the
 * result with session entries. The parser tests pass strings straight to letzte_ladung. The
 * resolver tests run stream_aufloesen against an HTTP server inside the test process, and the
 * folder tests write a log and a session file into a temporary directory before asking for titles.
 * Resolved streaming titles stay cached for the life of the process, so a test that counts
 * requests or looks at the last one needs an identifier no earlier test has resolved.
 */
#include "serato/live.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

// Takes the length from the array size less the closing NUL, so bytes of any value survive:
// S("\xc2\x85") has sizeof 3 and gives 2 bytes. It needs a literal, because sizeof of a pointer
// would give the pointer's size.
#define S(lit) std::string(lit, sizeof(lit) - 1)

// Expected instants are converted through the machine's own time zone, as the log stamps are, so
// the tests do not depend on where they run. The result is dereferenced unchecked, so pass only
// dates and times that exist.
Mikros lokal(int j, int mo, int t, int h, int mi, int s) {
  return *lokal_zu_mikros(j, mo, t, h, mi, s);
}

TEST(LetzteLadung, LocalLoads) {
  std::string zeile =
      "I20250901 21:05:09.123456 x Creating audio cache store resource for "
      "'cache:///Music/A - B.mp3'";
  auto l = letzte_ladung(zeile);
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->lokal);
  EXPECT_EQ(l->pfad, "/Music/A - B.mp3");
  EXPECT_EQ(l->zeit, lokal(2025, 9, 1, 21, 5, 9));

  struct Fall {
    std::string zeile;
    std::optional<std::string> pfad;
  };
  // A path ends at the first known extension, even inside a folder name: "/Music/best.mp3s/x.flac"
  // gives "/Music/best.mp3", while the dot in "v1.2" ends nothing. The extension is matched in any
  // case but returned as written. A path without a leading "/" or without a known extension is no
  // load, and neither is a line whose stamp is malformed or impossible.
  const Fall faelle[] = {
      {log_lokal("20250901 21:05:09", "/Music/A - B.mp3", true), "/Music/A - B.mp3"},
      {log_lokal("20250901 21:05:09", "/Music/x.aiff"), "/Music/x.aiff"},
      {log_lokal("20250901 21:05:09", "/Music/x.AIF"), "/Music/x.AIF"},
      {log_lokal("20250901 21:05:09", "/Music/best.mp3s/x.flac"), "/Music/best.mp3"},
      {log_lokal("20250901 21:05:09", "/Music/v1.2/x.m4a"), "/Music/v1.2/x.m4a"},
      {log_lokal("20250901 21:05:09", "Music/relativ.mp3"), std::nullopt},
      {log_lokal("20250901 21:05:09", "/Music/ohne.endung"), std::nullopt},
      {"I20250901 21:05:09 CREATING AUDIO CACHE STORE RESOURCE FOR 'CACHE://STEM-/M/x.MP3'",
       "/M/x.MP3"},
      {"Ä20250901 21:05:09 Creating audio cache store resource for 'cache:///M/u.ogg'", "/M/u.ogg"},
      {"20250901 21:05:09 Creating audio cache store resource for 'cache:///M/kein.mp3'",
       std::nullopt},  // no severity letter: no stamp
      {"xI20250901 21:05:09 Creating audio cache store resource for 'cache:///M/x.mp3'",
       std::nullopt},
      {"I2025091 21:05:09 Creating audio cache store resource for 'cache:///M/x.mp3'",
       std::nullopt},
      {"I20251301 21:05:09 Creating audio cache store resource for 'cache:///M/x.mp3'",
       std::nullopt},  // month 13
      {"I20250901 25:05:09 Creating audio cache store resource for 'cache:///M/x.mp3'",
       std::nullopt},  // hour 25
      {"I20250230 21:05:09 Creating audio cache store resource for 'cache:///M/x.mp3'",
       std::nullopt},  // 30 February
  };
  for (const auto& f : faelle) {
    auto r = letzte_ladung(f.zeile);
    // Maps a missing load to an empty optional, so that rows expecting a path and rows expecting
    // none share one comparison.
    EXPECT_EQ(r ? std::optional<std::string>(r->pfad) : std::nullopt, f.pfad) << f.zeile;
  }
}

TEST(LetzteLadung, StreamedLoads) {
  struct Fall {
    std::string zeile;
    std::optional<std::pair<std::string, std::string>> erwartet;
  };
  // The service comes back in lower case and the identifier stops at the first character that is
  // not a letter or digit, so "Apple_Music/123abc!" gives "apple_music" and "123abc". An unknown
  // service or an empty identifier gives no load.
  const Fall faelle[] = {
      {log_stream("20250901 21:05:09", "spotify", "4uLU6hMCjMI75M1A2tKUQC"),
       std::pair<std::string, std::string>{"spotify", "4uLU6hMCjMI75M1A2tKUQC"}},
      // The pattern ignores case: the second occurrence names the service.
      {"I20250901 21:05:09 Creating audio cache streaming://x STREAMING://Apple_Music/123abc!",
       std::pair<std::string, std::string>{"apple_music", "123abc"}},
      {"I20250901 21:05:09 Creating audio cache for STREAMING://apple_music/123abc", std::nullopt},
      // The containment tests are exact: upper-case "STREAMING://" alone
      // does not count.
      {"I20250901 21:05:09 STREAMING://spotify/abc was requested", std::nullopt},
      {"I20250901 21:05:09 streaming://spotify/abc WAS REQUESTED", std::nullopt},
      {"I20250901 21:05:09 streaming://tidal/abc was requested", std::nullopt},
      {"I20250901 21:05:09 streaming://spotify/ was requested", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto r = letzte_ladung(f.zeile);
    std::optional<std::pair<std::string, std::string>> ist;
    // A local load would leave ist empty and so fail the rows that expect a service.
    if (r && !r->lokal) ist = std::pair{r->dienst, r->kennung};
    EXPECT_EQ(ist, f.erwartet) << f.zeile;
  }
}

TEST(LetzteLadung, LineOrderDecidesAndEveryLineBreakSplits) {
  std::string text = log_lokal("20250901 22:00:00", "/M/spaet.mp3") +
                     log_sonstiges("20250901 22:00:01") +
                     log_lokal("20250901 21:00:00", "/M/frueh.mp3");
  // The later line wins although its stamp, 21:00:00, is an hour before the other one.
  EXPECT_EQ(letzte_ladung(text)->pfad, "/M/frueh.mp3");
  // A cut first line, invalid bytes, and each kind of line break.
  for (std::string br : {S("\r"), S("\r\n"), S("\x0b"), S("\x0c"), S("\x1c"), S("\x1d"), S("\x1e"),
                         S("\xc2\x85"), S("\xe2\x80\xa8"), S("\xe2\x80\xa9")}) {
    // Only the middle piece begins with a stamp. If br did not split, the whole text would start
    // with the cut "0901" and hold no load at all, so finding a.mp3 proves the break was seen. The
    // \xff checks that invalid UTF-8 does not make the line unreadable.
    std::string t = "0901 23:00:00 Creating audio cache store resource for 'cache:///M/cut.mp3'" +
                    br + "I20250901 21:05:09 \xff Creating audio cache store resource for " +
                    "'cache:///M/a.mp3'" + br + "Zeile ohne Stempel 'cache:///M/b.mp3'";
    auto l = letzte_ladung(t);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->pfad, "/M/a.mp3");
  }
  // A stamp in the middle of a line (no break before it) does not count.
  std::string ohne =
      "I20250901 21:05:09 x\tI20250901 21:05:10 Creating audio cache store "
      "resource for 'cache:///M/x.mp3'";
  // The time is that of the stamp at the line start, :09, and not the :10 after the tab.
  EXPECT_EQ(letzte_ladung(ohne)->zeit, lokal(2025, 9, 1, 21, 5, 9));
  EXPECT_EQ(letzte_ladung(""), std::nullopt);
}

// A fake of Apple's lookup and Spotify's oEmbed on 127.0.0.1.
class FakeDienste {
 public:
  FakeDienste() {
    server_.Get("/lookup", [this](const httplib::Request& q, httplib::Response& r) {
      // Counted before the failure branch, so requests answered with 500 are included in anfragen.
      ++anfragen;
      laender += q.get_param_value("country") + ",";
      if (fehler) {
        r.status = 500;
        return;
      }
      // One identifier in one country has a hit; everything else gets a valid answer with no
      // results, which is not a failure and lets the lookup go on to the next country.
      if (q.get_param_value("country") == land && q.get_param_value("id") == "1440")
        r.set_content(R"({"resultCount":1,"results":[{"artistName":"Apfel","trackName":"Lied"}]})",
                      "application/json");
      else
        r.set_content(R"({"resultCount":0,"results":[]})", "application/json");
    });
    server_.Get("/oembed", [this](const httplib::Request& q, httplib::Response& r) {
      ++anfragen;
      url = q.get_param_value("url");
      r.set_content(R"({"title":"Spot Titel","type":"rich"})", "application/json");
    });
    // Binding before the thread starts makes the port known here, and the system picks a free one,
    // so parallel runs do not collide. The wait below keeps the first request from arriving before
    // the server runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    basis = "http://127.0.0.1:" + std::to_string(port_);
    // One server plays all three hosts, told apart by path alone.
    hosts.itunes = hosts.spotify_oembed = hosts.spotify_track = basis;
  }
  ~FakeDienste() {
    // stop() makes listen_after_bind return, which lets join() finish. Destroying a thread that is
    // still joinable would end the process.
    server_.stop();
    thread_.join();
  }
  // Atomic because the server's threads and the test both use these two. The plain strings below
  // are read by the tests only after the lookup that filled them has returned.
  std::atomic<int> anfragen{0};
  std::atomic<bool> fehler{false};
  std::string land = "US";
  std::string laender, url, basis;
  konfig::Hosts hosts;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(StreamAufloesen, AppleTriesCountriesInOrderAndCaches) {
  FakeDienste f;
  auto r = stream_aufloesen("apple_music", "1440", f.hosts);
  EXPECT_EQ(r, (StreamTitel{"Apfel", "Lied"}));
  // DE answers with no results, US has the hit, and FR and GB are no longer asked.
  EXPECT_EQ(f.laender, "DE,US,");
  EXPECT_EQ(stream_aufloesen("apple_music", "1440", f.hosts), r);
  EXPECT_EQ(f.anfragen, 2);  // from the cache
}

TEST(StreamAufloesen, FailureEndsLookupAndIsNotCached) {
  FakeDienste f;
  f.fehler = true;
  EXPECT_EQ(stream_aufloesen("apple_music", "1441", f.hosts), StreamTitel{});
  // The 500 from DE ends the lookup, so the other three countries are not tried.
  EXPECT_EQ(f.laender, "DE,");
  f.fehler = false;
  EXPECT_EQ(stream_aufloesen("apple_music", "1441", f.hosts), StreamTitel{});  // no result anywhere
  EXPECT_EQ(f.laender, "DE,DE,US,FR,GB,");
  EXPECT_EQ(stream_aufloesen("apple_music", "1441", f.hosts), StreamTitel{});  // asked again
  // One request for the failed lookup, then twice four countries without a result: 1 + 4 + 4 = 9.
  EXPECT_EQ(f.anfragen, 9);
  EXPECT_EQ(stream_aufloesen("apple_music", "14/41", f.hosts), StreamTitel{});  // no identifier
  EXPECT_EQ(stream_aufloesen("tidal", "1441", f.hosts), StreamTitel{});
  // Still 9: neither the slash in the identifier nor the unknown service led to a request.
  EXPECT_EQ(f.anfragen, 9);
}

TEST(StreamAufloesen, SpotifyOembedWithTrackAddress) {
  FakeDienste f;
  auto r = stream_aufloesen("spotify", "4uLU6hMCjMI75M1A2tKUQC", f.hosts);
  EXPECT_EQ(r, (StreamTitel{std::nullopt, "Spot Titel"}));
  EXPECT_EQ(f.url, f.basis + "/track/4uLU6hMCjMI75M1A2tKUQC");
}

class LiveOrdner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep directories apart when several tests or runs work at once.
    ordner_ = fs::temp_directory_path() /
              ("serato_live_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, so that each test starts
    // with an empty folder.
    fs::remove_all(ordner_);
    fs::create_directories(ordner_);
  }
  void TearDown() override { fs::remove_all(ordner_); }
  std::string o() const { return ordner_.string(); }
  void log(const std::string& text) { schreibe(o() + "/Logs/serato.log", text); }
  void session(const std::vector<SessionZeile>& z) {
    schreibe(o() + "/History/Sessions/5.session", session_datei(z));
  }
  std::string audio(const std::string& name, std::string_view bytes) {
    std::string p = o() + "/Musik/" + name;
    schreibe(p, bytes);
    return p;
  }
  fs::path ordner_;
};

// Seconds of a local clock time, as the log writes it and as a session file
// holds it.
std::uint64_t sek(int h, int mi, int s) {
  // Mikros counts microseconds, hence the division. The date is fixed to the day used in the log
  // lines of the folder tests, so both sources can be compared by clock time.
  return static_cast<std::uint64_t>(lokal(2025, 9, 1, h, mi, s) / 1000000);
}

TEST_F(LiveOrdner, LocalLoadNamedByTagsElseByFileName) {
  EXPECT_EQ(live_aus_log(o()), std::nullopt);  // no log
  // The file has a tag but no title or artist in it, so the name is split at " - " into "Artist"
  // and "Song".
  auto p = audio("Artist - Song.mp3", id3_tag(id3_frame("TBPM", 0, "120")));
  log(log_lokal("20250901 21:05:09", p));
  auto t = live_aus_log(o());
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (SeratoTitel{"Artist", "Song", lokal(2025, 9, 1, 21, 5, 9), p}));
  auto q = audio("q.mp3", id3_tag(id3_frame("TIT2", 0, "Tag Titel") + id3_frame("TPE1", 0, "TA")));
  log(log_lokal("20250901 21:05:09", q));
  EXPECT_EQ(live_aus_log(o())->title, "Tag Titel");
  EXPECT_EQ(live_aus_log(o())->artist, "TA");
}

TEST_F(LiveOrdner, UnresolvedStreamHidesOlderLocalLoad) {
  FakeDienste f;
  log(log_lokal("20250901 21:05:09", "/M/A - B.mp3") +
      log_stream("20250901 21:06:00", "apple_music", "999"));
  EXPECT_EQ(live_aus_log(o()), std::nullopt);
}

TEST_F(LiveOrdner, NewestTitleSessionWinsOnEqualSeconds) {
  log(log_lokal("20250901 21:05:09", "/M/Live - Titel.mp3"));
  // "Zwei" has the same second as the log line, and the tie goes to the session entry.
  session({{"S", "Eins", sek(20, 0, 0)}, {"S", "Zwei", sek(21, 5, 9)}});
  auto n = neuester_titel(o());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->title, "Zwei");
  EXPECT_EQ(n->pfad, std::nullopt);
  // One second earlier, 21:05:08 against 21:05:09, and the live title wins.
  session({{"S", "Eins", sek(20, 0, 0)}, {"S", "Zwei", sek(21, 5, 8)}});
  EXPECT_EQ(neuester_titel(o())->title, "Titel");
}

TEST_F(LiveOrdner, NothingAtAll) {
  EXPECT_EQ(neuester_titel(o()), std::nullopt);
  EXPECT_TRUE(letzte_titel(o()).empty());
  EXPECT_TRUE(session_titel(o()).empty());
}

TEST_F(LiveOrdner, LetzteTitelNewestFirstWithoutRepeatingLive) {
  session({{"S", "A", sek(20, 0, 0)}, {"S", "B", sek(20, 5, 0)}, {"S", "C", sek(20, 10, 0)}});
  auto l = letzte_titel(o(), 2);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].title, "C");
  EXPECT_EQ(l[1].title, "B");
  // Same artist and title as entry C but 50 minutes later: the comparison ignores the time, so the
  // live title is not added.
  log(log_lokal("20250901 21:00:00", "/M/S - C.mp3"));
  EXPECT_EQ(letzte_titel(o(), 8).size(), 3u);  // live equals the newest entry
  log(log_lokal("20250901 21:00:00", "/M/S - D.mp3"));
  l = letzte_titel(o(), 2);
  // The live title counts towards n: D takes the first place, C the second, and B drops out.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], (SeratoTitel{"S", "D", lokal(2025, 9, 1, 21, 0, 0), std::nullopt}));
  EXPECT_EQ(l[1].title, "C");
  EXPECT_TRUE(letzte_titel(o(), 0).empty());
}

// Entries 4 h apart belong to one evening; 4 h and 1 s apart they do not.
TEST_F(LiveOrdner, SessionTitelGapAndSpotifyLive) {
  const std::uint64_t t = sek(23, 0, 0);
  // Walking back from "Neu", the gap to "Mitte" is 14400 s, exactly the limit, and is kept. From
  // "Mitte" to "Alt" it is 28801 - 14400 = 14401 s, so the walk ends there.
  session({{"S", "Alt", t - 8 * 3600 - 1}, {"S", "Mitte", t - 4 * 3600}, {"S", "Neu", t}});
  using P = std::pair<std::optional<std::string>, std::string>;
  EXPECT_EQ(session_titel(o()), (std::vector<P>{{"S", "Neu"}, {"S", "Mitte"}}));
  FakeDienste f;
  log(log_stream("20250901 23:30:00", "spotify", "abc123"));
  // The live pair has no artist and differs from the first session pair, so it goes in front.
  EXPECT_EQ(session_titel(o(), 4.0, f.hosts),
            (std::vector<P>{{std::nullopt, "Spot Titel"}, {"S", "Neu"}, {"S", "Mitte"}}));
}

}  // namespace
}  // namespace kelvo::serato
