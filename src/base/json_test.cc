/*
 * Runs one table of JSON values and member names through the three member lookups and checks that
 * their answers agree, also for arrays, strings and null, which have no members.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(Feld, MembersOfAnyShape) {
  const Json o = Json::parse(R"({"a": 1, "n": null, "l": [1, 2], "s": "x"})");
  struct Fall {
    Json wert;
    const char* name;
    Json feld;
    bool vorhanden;
    Json liste;
  };
  const Fall faelle[] = {
      {o, "a", 1, true, Json::array()},
      {o, "n", nullptr, true, Json::array()},
      {o, "l", Json::array({1, 2}), true, Json::array({1, 2})},
      {o, "s", "x", true, Json::array()},
      {o, "fehlt", nullptr, false, Json::array()},
      {Json::array({o}), "a", nullptr, false, Json::array()},
      {Json("a"), "a", nullptr, false, Json::array()},
      {Json(), "a", nullptr, false, Json::array()},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.wert.dump() + " " + f.name);
    EXPECT_EQ(feld(f.wert, f.name), f.feld);
    const Json* v = vorhandenes_feld(f.wert, f.name);
    EXPECT_EQ(v != nullptr, f.vorhanden);
    if (v) {
      // Compares addresses, not values: both lookups must hand back the very same member inside
      // `f.wert`, not a copy of it.
      EXPECT_EQ(v, &feld(f.wert, f.name));
    }
    EXPECT_EQ(liste_feld(f.wert, f.name), f.liste);
  }
}

}  // namespace
}  // namespace kelvo
