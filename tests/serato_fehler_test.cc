// Faults around the Serato readers: a session file read while Serato writes
// it, logs and session files that vanish between listing and reading, and a
// streaming lookup that runs into its time-out.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "serato/live.h"
#include "serato/sessions.h"
#include "tests/support/serato_schreiber.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;
using namespace kelvo::testhilfe;

class Ordner : public ::testing::Test {
 protected:
  void SetUp() override {
    pfad_ = fs::temp_directory_path() /
            ("serato_fehler_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(pfad_);
    fs::create_directories(pfad_);
  }
  void TearDown() override { fs::remove_all(pfad_); }
  std::string o() const { return pfad_.string(); }
  fs::path pfad_;
};

void pruefe_jeden_schnitt(const std::string& ganz) {
  const std::size_t alle = session_eintraege(ganz).size();
  ASSERT_GT(alle, 0u);
  for (std::size_t k = 0; k <= ganz.size(); ++k) {
    auto es = session_eintraege(Bytes(ganz).substr(0, k));
    ASSERT_LE(es.size(), alle) << "Schnitt bei " << k;
    for (const auto& e : es) ASSERT_FALSE(e.title.empty());
  }
}

TEST(SchnittTest, WrittenSessionCutAtEveryByte) {
  std::vector<SessionZeile> z;
  for (int i = 0; i < 12; ++i)
    z.push_back({"Artist " + std::to_string(i % 3), "Titel " + std::to_string(i),
                 1700000000u + 60u * static_cast<unsigned>(i), i % 2 ? 8 : 4});
  pruefe_jeden_schnitt(session_datei(z));
}

TEST(SchnittTest, RealSessionsCutAtEveryByte) {
  const fs::path s = fs::path(KELVO_FIXTURES_DIR) / "serato" / "sessions" / "whats-now-playing";
  ASSERT_TRUE(fs::exists(s)) << "Fixture fehlt: " << s.string();
  pruefe_jeden_schnitt(lies_datei((s / "serato-2.5-win" / "1.session").string()));
  pruefe_jeden_schnitt(lies_datei((s / "serato-2.4-mac" / "74.session").string()));
}

TEST_F(Ordner, SessionFileGrowingWhileRead) {
  // Serato appends entries; a reader between two writes sees a cut file.
  std::string ganz = session_datei({{"A", "Eins", 1700000000}, {"A", "Zwei", 1700000300}});
  const std::string p = o() + "/History/Sessions/7.session";
  // Cut inside the second entry's start (its end field and 3 start bytes
  // not written yet).
  schreibe(p, ganz.substr(0, ganz.size() - 15));
  auto s = lies_session(p);
  ASSERT_EQ(s.eintraege.size(), 1u);
  EXPECT_EQ(s.eintraege[0].title, "Eins");
  schreibe(p, ganz);
  EXPECT_EQ(lies_session(p).eintraege.size(), 2u);
}

TEST_F(Ordner, LogVanishedAfterListingIsAnErrorToTheCaller) {
  // A log that is listed but gone before its time is read: a dangling link
  // is exactly that state, held still.
  fs::create_directories(pfad_ / "Logs");
  fs::create_symlink(pfad_ / "Logs" / "weg.log.alt", pfad_ / "Logs" / "weg.log");
  EXPECT_THROW(neuestes_log(o()), fs::filesystem_error);
  EXPECT_THROW(live_aus_log(o()), fs::filesystem_error);
  EXPECT_THROW(neuester_titel(o()), fs::filesystem_error);
  EXPECT_THROW(letzte_titel(o()), fs::filesystem_error);
  EXPECT_THROW(session_titel(o()), fs::filesystem_error);
}

TEST_F(Ordner, SessionVanishedAfterListingIsAnErrorToTheCaller) {
  fs::create_directories(pfad_ / "History" / "Sessions");
  fs::create_symlink(pfad_ / "nirgends", pfad_ / "History" / "Sessions" / "3.session");
  EXPECT_THROW(aktuelle_datei(o()), fs::filesystem_error);
  EXPECT_THROW(neuester_titel(o()), fs::filesystem_error);
  // Listed and timed, then unreadable: no session entries, no error.
  fs::remove(pfad_ / "History" / "Sessions" / "3.session");
  fs::create_directories(pfad_ / "History" / "Sessions" / "4.session");
  EXPECT_TRUE(aktuelle_titel(o()).empty());
  EXPECT_EQ(neuester_titel(o()), std::nullopt);
}

// Apple's lookup on 127.0.0.1, stalling until released while `haengt`.
class LangsamerDienst {
 public:
  LangsamerDienst() {
    server_.Get("/lookup", [this](const httplib::Request&, httplib::Response& r) {
      ++anfragen;
      if (haengt) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::seconds(20), [this] { return frei_; });
      }
      r.set_content(R"({"results":[{"artistName":"Spaet","trackName":"Endlich"}]})",
                    "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hosts.itunes = "http://127.0.0.1:" + std::to_string(port_);
  }
  ~LangsamerDienst() {
    {
      std::lock_guard<std::mutex> l(m_);
      frei_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::atomic<int> anfragen{0};
  std::atomic<bool> haengt{true};
  konfig::Hosts hosts;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool frei_ = false;
};

TEST_F(Ordner, StreamingLookupTimeOutGivesNoTitleAndAsksAgain) {
  LangsamerDienst d;
  schreibe(o() + "/Logs/serato.log", log_stream("20250901 21:05:09", "apple_music", "777"));
  // The first country runs into the time-out: the lookup ends there.
  EXPECT_EQ(live_aus_log(o(), d.hosts), std::nullopt);
  EXPECT_EQ(d.anfragen, 1);
  // Not cached: the next call asks again and now gets the title.
  d.haengt = false;
  auto t = live_aus_log(o(), d.hosts);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Endlich");
  EXPECT_EQ(t->artist, "Spaet");
  EXPECT_EQ(t->pfad, std::nullopt);
  EXPECT_EQ(d.anfragen, 2);
}

}  // namespace
}  // namespace kelvo::serato
