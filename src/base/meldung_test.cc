/*
 * Drives a Melder that writes to a string stream, so that both the return values and the exact
 * text can be checked. Two of the tests inject a clock that reads the local `jetzt` by reference:
 * whatever is assigned before a call is the time that call sees, and minutes pass without waiting.
 * The last test runs on the real steady clock with several threads.
 */
#include "base/meldung.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

using std::chrono::seconds;

TEST(Melder, SameLineAtMostOnceAMinute) {
  struct Fall {
    int sekunde;  // on the injected clock
    const char* praefix;
    const char* text;
    bool geschrieben;
  };
  const Fall faelle[] = {
      {0, "djay uebersprungen", "database is locked", true},
      {1, "djay uebersprungen", "database is locked", false},   // same cause
      {2, "djay uebersprungen", "disk I/O error", true},        // other text
      {3, "Serato uebersprungen", "database is locked", true},  // other prefix
      {59, "djay uebersprungen", "database is locked", false},  // within the minute
      {60, "djay uebersprungen", "database is locked", true},   // a minute later
      {61, "djay uebersprungen", "database is locked", false},  // counted from there
      {62, "djay uebersprungen", "disk I/O error", true},
      {120, "djay uebersprungen", "database is locked", true},
  };
  std::ostringstream aus;
  std::chrono::steady_clock::time_point jetzt{};
  Melder m(aus, [&] { return jetzt; });
  std::string erwartet;
  for (const auto& f : faelle) {
    jetzt = std::chrono::steady_clock::time_point{} + seconds(f.sekunde);
    EXPECT_EQ(m.melde(f.praefix, f.text), f.geschrieben) << f.sekunde << " " << f.text;
    if (f.geschrieben) erwartet += std::string(f.praefix) + ": " + f.text + "\n";
  }
  EXPECT_EQ(aus.str(), erwartet);
}

TEST(Melder, DroppingExpiredCausesKeepsTheRecentOnes) {
  std::ostringstream aus;
  std::chrono::steady_clock::time_point jetzt{};
  Melder m(aus, [&] { return jetzt; });
  // More causes than the melder keeps before it drops expired ones.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(m.melde("Energie", std::to_string(i)));
  // At 30 s none of the first 300 lines has expired, so going past the size limit drops nothing
  // here, and the line "0" is still held back below.
  jetzt += seconds(30);
  for (int i = 300; i < 600; ++i) EXPECT_TRUE(m.melde("Energie", std::to_string(i)));
  EXPECT_FALSE(m.melde("Energie", "0"));
  // Now at 70 s: the first 300 lines are 70 s old and expired, the second 300 only 40 s old.
  jetzt += seconds(40);
  EXPECT_TRUE(m.melde("Energie", "neu"));   // drops the first 300
  EXPECT_FALSE(m.melde("Energie", "300"));  // written 40 s ago: still known
  EXPECT_TRUE(m.melde("Energie", "0"));
}

TEST(Melder, ConcurrentCallersWriteOneWholeLine) {
  std::ostringstream aus;
  Melder m(aus);
  std::vector<std::thread> faeden;
  for (int i = 0; i < 8; ++i)
    faeden.emplace_back([&] {
      // The 800 calls give one line as long as they finish within a minute. Lookup and insertion
      // must happen under one lock, or two threads could both find the line missing and write it.
      for (int j = 0; j < 100; ++j) m.melde("Motor", "no such table: track_tags");
    });
  for (auto& t : faeden) t.join();
  EXPECT_EQ(aus.str(), "Motor: no such table: track_tags\n");
}

}  // namespace
}  // namespace kelvo
