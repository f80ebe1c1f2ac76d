#include "base/geordnet.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

std::vector<std::pair<std::string, int>> liste(const GeordneteMap<int>& m) {
  return {m.begin(), m.end()};
}

// The index holds views of the stored keys: after a move, a copy and many
// inserts (short keys stored inside the string, long ones outside) every key
// is still found, in first-insertion order.
TEST(GeordneteMap, KeysStayFoundAfterMoveCopyAndGrowth) {
  GeordneteMap<int> m;
  const std::string lang(40, 'x');
  for (int i = 0; i < 2000; ++i) m[(i % 2 ? lang : "k") + std::to_string(i)] = i;
  ++m["k0"];
  GeordneteMap<int> bewegt = std::move(m);
  GeordneteMap<int> kopie = bewegt;
  bewegt["neu"] = 7;
  kopie = bewegt;  // assigned over an existing copy
  bewegt["k0"] = 99;
  for (const GeordneteMap<int>* x : {&bewegt, &kopie}) {
    EXPECT_EQ(x->size(), 2001u);
    ASSERT_NE(x->finde(lang + "1999"), nullptr);
    EXPECT_EQ(*x->finde(lang + "1999"), 1999);
    EXPECT_TRUE(x->enthaelt("neu"));
    EXPECT_FALSE(x->enthaelt("k1"));
    EXPECT_EQ(liste(*x).front().first, "k0");
    EXPECT_EQ(liste(*x).back().first, "neu");
  }
  EXPECT_EQ(*bewegt.finde("k0"), 99);
  EXPECT_EQ(*kopie.finde("k0"), 1);
}

}  // namespace
}  // namespace kelvo
