// Many concurrent requests while the refresh thread publishes new memories
// and /katalog_neu replaces the library: every request is answered.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/engine_bibliothek.h"

namespace kelvo::engine_test {
namespace {

// Eight client threads cycle through five request targets while the main thread adds thirty plays
// and analyses to djay's database and calls /katalog_neu after each one. Both sides count failures
// in one shared atomic, which is compared with zero after the clients have been joined. The
// clients loop until the main thread sets halt, so the load covers the whole writing phase.
TEST(EngineStress, RequestsDuringRefreshAndReloads) {
  testing::TempOrdner heim;
  lerne_bibliothek(heim / "k.db");
  const Mikros jetzt = jetzt_mikros();
  djay_bibliothek(djay_pfad_in(heim), jetzt);
  Dienst d(heim, {{"KELVO_AUFFRISCHEN_S", "0.05"}});
  ASSERT_TRUE(d.bereit) << d.p->fehler();

  std::atomic<int> fehler{0}, gesamt{0};
  std::atomic<bool> halt{false};
  const std::vector<std::string> ziele = {"/jetzt", "/jetzt?genre=pop",
                                          "/fuer?artist=Near+Artist&title=Near+Afro",
                                          "/suche?q=artist", "/status"};
  std::vector<std::thread> klienten;
  for (int k = 0; k < 8; ++k) {
    klienten.emplace_back([&, k] {
      for (int i = 0; !halt; ++i) {
        // The offset k spreads the clients over the targets: client 0 starts at /jetzt and client
        // 1 at the genre request, while client 5 wraps round to /jetzt.
        const std::string& z = ziele[(i + k) % ziele.size()];
        auto [s, j] = d.get(z);
        ++gesamt;
        if (s != 200 || !j.is_object() || j["ok"] != true) ++fehler;
      }
    });
  }
  // Meanwhile djay's history grows and the catalogue is reloaded.
  {
    djay::test::DjaySchreiber w(djay_pfad_in(heim), true);
    for (int i = 0; i < 30; ++i) {
      w.verlauf({djay::test::uuid_aus(100 + i), djay::test::uuid_aus(2),
                 "Artist " + std::to_string(i), "Title " + std::to_string(i),
                 jetzt - (30 - i) * SEK});
      w.analyse(djay::test::id32_aus(100 + i), "New " + std::to_string(i), "Song", 100.0f + i,
                i % 24);
      auto [s, k] = d.get("/katalog_neu");
      if (s != 200 || k["ok"] != true) ++fehler;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  // Must come before the joins, since the clients have no other way out of their loops.
  halt = true;
  for (auto& t : klienten) t.join();
  EXPECT_EQ(fehler, 0) << gesamt << " Anfragen";
  // Without a lower bound, clients that never got a request through would also show zero failures.
  EXPECT_GT(gesamt, 100);
  EXPECT_TRUE(d.p->laeuft()) << d.p->fehler().substr(0, 20000);
  EXPECT_EQ(d.get("/status").second["bibliothek"], 39);
}

}  // namespace
}  // namespace kelvo::engine_test
