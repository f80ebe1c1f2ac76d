/*
 * Pins down how plays and transitions are counted, using small hand-written evenings. Each case
 * builds a memory with gedaechtnis_aus_sitzungen and reads it mostly through gesamt and folger.
 * Those two turn a missing key into 0 or an empty list, so cases that care whether a key exists,
 * or in which order keys stand, look at the maps directly.
 */
#include "keys/gedaechtnis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/schluessel.h"

namespace kelvo::keys {
namespace {

std::string k(const std::string& titel) { return anzeige_key("DJ", titel); }

long gesamt(const Gedaechtnis& g, const std::string& key) {
  const long* n = g.gesamt.finde(key);
  return n ? *n : 0;
}

std::vector<Folger> folger(const Gedaechtnis& g, const std::string& key) {
  const auto* l = g.folgt.finde(key);
  return l ? *l : std::vector<Folger>{};
}

TEST(Gedaechtnis, WiederholungZaehltSpielAberKeinenUebergang) {
  // The second A adds a play but no transition, and then serves as the predecessor of B, so A to B
  // counts once.
  const Gedaechtnis g = gedaechtnis_aus_sitzungen({{{"DJ", "A"}, {"DJ", "A"}, {"DJ", "B"}}});
  EXPECT_EQ(gesamt(g, k("A")), 2);
  EXPECT_EQ(gesamt(g, k("B")), 1);
  EXPECT_EQ(folger(g, k("A")), (std::vector<Folger>{{k("B"), 1}}));
  // B ends the evening without a follower, so it gets no entry in folgt at all.
  EXPECT_EQ(g.folgt.size(), 1u);
}

TEST(Gedaechtnis, GleicherTitelAndererKuenstlerIstKeinUebergang) {
  // The two entries have different display keys, hence one play each, but transitions compare the
  // titles alone.
  const Gedaechtnis g = gedaechtnis_aus_sitzungen({{{"X", "A"}, {"Y", "A"}}});
  EXPECT_EQ(gesamt(g, anzeige_key("X", "A")), 1);
  EXPECT_EQ(gesamt(g, anzeige_key("Y", "A")), 1);
  EXPECT_TRUE(g.folgt.empty());
}

TEST(Gedaechtnis, UebergaengeBleibenInIhrerSitzung) {
  // Two evenings, each in its own order: the last title of the first is no
  // predecessor of the first title of the second.
  const Gedaechtnis g = gedaechtnis_aus_sitzungen(
      {{{"DJ", "A"}, {"DJ", "B"}}, {{"DJ", "C"}, {"DJ", "D"}}, {{"DJ", "B"}}});
  EXPECT_EQ(folger(g, k("A")), (std::vector<Folger>{{k("B"), 1}}));
  EXPECT_EQ(folger(g, k("C")), (std::vector<Folger>{{k("D"), 1}}));
  // B closes the first evening and stands alone in the third, so neither appearance gives it a
  // follower, though both count as plays.
  EXPECT_TRUE(folger(g, k("B")).empty());
  EXPECT_EQ(gesamt(g, k("B")), 2);
}

TEST(Gedaechtnis, LeererTitelWirdUebergangen) {
  const Gedaechtnis g =
      gedaechtnis_aus_sitzungen({{{"DJ", "A"}, {"Jemand", ""}, {"DJ", "B"}, {"", ""}}});
  // Entries with an empty title get no key, whether or not they name an artist.
  EXPECT_EQ(g.gesamt.size(), 2u);
  EXPECT_EQ(folger(g, k("A")), (std::vector<Folger>{{k("B"), 1}}));
}

TEST(Gedaechtnis, LeererKuenstlerImAnzeigeschluessel) {
  const Gedaechtnis g = gedaechtnis_aus_sitzungen({{{"", "Titel"}}});
  // With no artist the key starts with the blank before the dash, which is written here as its
  // UTF-8 bytes.
  EXPECT_EQ(gesamt(g, " \xE2\x80\x94 Titel"), 1);
}

TEST(Gedaechtnis, FolgerNachAnzahlGleicheInZaehlreihenfolge) {
  // A is followed by C, B, D; B and C three times each, D once, C counted
  // first. Keys of `folgt` in the order of their first transition.
  std::vector<Sitzung> abende;
  for (const char* zweiter : {"C", "B", "D", "B", "C", "B", "C"})
    abende.push_back({{"DJ", "Z"}, {"DJ", "A"}, {"DJ", zweiter}});
  const Gedaechtnis g = gedaechtnis_aus_sitzungen(abende);
  // C and B tie at 3, and the stable sort keeps C ahead because it was counted first.
  EXPECT_EQ(folger(g, k("A")), (std::vector<Folger>{{k("C"), 3}, {k("B"), 3}, {k("D"), 1}}));
  EXPECT_EQ(folger(g, k("Z")), (std::vector<Folger>{{k("A"), 7}}));
  std::vector<std::string> schluessel;
  for (const auto& [key, liste] : g.folgt) schluessel.push_back(key);
  // C, B and D only ever end an evening, so they have no key here.
  EXPECT_EQ(schluessel, (std::vector<std::string>{k("Z"), k("A")}));
  std::vector<std::string> gespielt;
  for (const auto& [key, n] : g.gesamt) gespielt.push_back(key);
  // Plays keep the order in which titles were first met: A stays behind Z, and D is last because
  // it first appears in the third evening.
  EXPECT_EQ(gespielt, (std::vector<std::string>{k("Z"), k("A"), k("C"), k("B"), k("D")}));
}

TEST(Gedaechtnis, MehrHeutigeFolgerUeberholen) {
  // D first counted, then overtaken by E.
  const Gedaechtnis g = gedaechtnis_aus_sitzungen(
      {{{"DJ", "A"}, {"DJ", "D"}, {"DJ", "A"}, {"DJ", "E"}, {"DJ", "A"}, {"DJ", "E"}}});
  // The evening runs A, D, A, E, A, E, so A leads to D once and to E twice, and sorting moves E to
  // the front.
  EXPECT_EQ(folger(g, k("A")), (std::vector<Folger>{{k("E"), 2}, {k("D"), 1}}));
  EXPECT_EQ(gesamt(g, k("A")), 3);
  std::vector<std::string> schluessel;
  for (const auto& [key, liste] : g.folgt) schluessel.push_back(key);
  // The final E has no follower, but the earlier E was followed by A, which is why E is listed.
  EXPECT_EQ(schluessel, (std::vector<std::string>{k("A"), k("D"), k("E")}));
}

}  // namespace
}  // namespace kelvo::keys
