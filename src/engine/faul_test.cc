#include "engine/faul.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvo::engine {
namespace {

using namespace std::chrono_literals;

// Callers that arrive while a build runs share it; an error reaches them
// all and nothing is kept; after verwerfen the next caller builds afresh.
TEST(Faul, OneBuildForCallersArrivingTogether) {
  Faul<int> f;
  std::atomic<int> bauten{0};
  std::atomic<bool> los{false};
  auto bauen = [&] {
    ++bauten;
    while (!los) std::this_thread::sleep_for(1ms);
    return 42;
  };
  std::vector<std::thread> t;
  std::atomic<int> richtig{0};
  for (int i = 0; i < 6; ++i)
    t.emplace_back([&] {
      if (*f.holen(bauen) == 42) ++richtig;
    });
  std::this_thread::sleep_for(50ms);
  los = true;
  for (auto& x : t) x.join();
  EXPECT_EQ(bauten, 1);
  EXPECT_EQ(richtig, 6);

  f.verwerfen();
  EXPECT_EQ(f.vorhanden(), nullptr);
  EXPECT_EQ(*f.holen([] { return 7; }), 7);
}

TEST(Faul, AnErrorReachesEveryWaiterAndIsNotKept) {
  Faul<int> f;
  std::atomic<bool> los{false};
  std::atomic<int> fehler{0};
  std::vector<std::thread> t;
  for (int i = 0; i < 4; ++i)
    t.emplace_back([&] {
      try {
        f.holen([&]() -> int {
          while (!los) std::this_thread::sleep_for(1ms);
          throw std::runtime_error("kaputt");
        });
      } catch (const std::runtime_error&) {
        ++fehler;
      }
    });
  std::this_thread::sleep_for(50ms);
  los = true;
  for (auto& x : t) x.join();
  EXPECT_EQ(fehler, 4);
  EXPECT_EQ(f.vorhanden(), nullptr);
  EXPECT_EQ(*f.holen([] { return 1; }), 1);
}

// A build that started before the cache was dropped is handed to its caller
// but not kept: the next caller sees the new state.
TEST(Faul, ABuildFromBeforeVerwerfenIsNotKept) {
  Faul<int> f;
  std::atomic<bool> gestartet{false}, los{false};
  std::thread alt([&] {
    EXPECT_EQ(*f.holen([&] {
      gestartet = true;
      while (!los) std::this_thread::sleep_for(1ms);
      return 1;
    }),
              1);
  });
  while (!gestartet) std::this_thread::sleep_for(1ms);
  f.verwerfen();
  EXPECT_EQ(*f.holen([] { return 2; }), 2);
  los = true;
  alt.join();
  EXPECT_EQ(*f.vorhanden(), 2);
}

}  // namespace
}  // namespace kelvo::engine
