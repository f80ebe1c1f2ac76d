/*
 * Checks the query parser on literal request targets, each parsed with aus_ziel and then read
 * through the typed readers. The tables pair a target with the expected result, so a new case is
 * one more row.
 */
#include "service/parameter.h"

#include <gtest/gtest.h>

namespace kelvo::service {
namespace {

TEST(Parameter, FirstValueBlankPlusAndEmptyDropped) {
  auto p = Parameter::aus_ziel("/fuer?artist=A+B%20C&artist=zweit&title=&q=%C3%A9t%C3%A9&x");
  EXPECT_EQ(p.text("artist"), "A B C");
  EXPECT_FALSE(p.wert("title"));  // empty value counts as absent
  EXPECT_EQ(p.text("q"), "\xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(p.wert("x"));
  EXPECT_EQ(p.text("fehlt"), "");
  // Percent escapes that are not valid UTF-8 are replaced, not kept raw.
  EXPECT_EQ(Parameter::aus_ziel("/s?q=%FF").text("q"), "\xEF\xBF\xBD");
  // A "%" without two hex digits behind it stays as it was sent.
  EXPECT_EQ(Parameter::aus_ziel("/s?q=100%").text("q"), "100%");
}

TEST(Parameter, FamilyChoice) {
  struct Fall {
    const char* ziel;
    std::optional<std::vector<std::string>> erwartet;
  };
  const Fall faelle[] = {
      {"/jetzt", std::nullopt},
      {"/jetzt?genre=auto", std::nullopt},
      {"/jetzt?genre=", std::nullopt},
      {"/jetzt?genre=afro,,rap", std::vector<std::string>{"afro", "rap"}},
      {"/jetzt?genre=auto,pop", std::vector<std::string>{"pop"}},
      {"/jetzt?genre=%20pop", std::vector<std::string>{" pop"}},  // pieces are not trimmed
      {"/jetzt?genre=,", std::nullopt},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(Parameter::aus_ziel(f.ziel).genre_wahl(), f.erwartet) << f.ziel;
}

TEST(Parameter, IdentifierAndTagList) {
  struct Fall {
    const char* ziel;
    long long id;
  };
  // The plus in "+12" is decoded to a blank, which id() trims; a real plus sign has to be sent as
  // %2B. "7x" and "1.5" give 0 because the whole text must be a number, not just its start.
  const Fall faelle[] = {{"/p?id=7", 7},    {"/p?id=abc", 0},       {"/p", 0},
                         {"/p?id=+12", 12}, {"/p?id=%20-3%20", -3}, {"/p?id=1.5", 0},
                         {"/p?id=7x", 0}};
  for (const auto& f : faelle) EXPECT_EQ(Parameter::aus_ziel(f.ziel).id(), f.id) << f.ziel;
  // Unlike genre_wahl, liste keeps "auto" as an ordinary piece.
  auto p = Parameter::aus_ziel("/v?region=auto,,congo&phase=");
  EXPECT_EQ(p.liste("region"), (std::vector<std::string>{"auto", "congo"}));
  EXPECT_TRUE(p.liste("phase").empty());
}

}  // namespace
}  // namespace kelvo::service
