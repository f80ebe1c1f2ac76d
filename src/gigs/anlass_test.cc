/*
 * Checks the occasion lookup, the phase limits and whole runs of the profile rebuild against a
 * database file in a temporary folder. The run tests fill `event_link` and `play` through the
 * fixture's helpers, call anlass_lauf on the path and read `track_anlass` back as a map by title
 * key. The helpers open the file anew on each call, so the run under test works on its own
 * connection, as it would beside other programs.
 */
#include "gigs/anlass.h"

#include <gtest/gtest.h>

#include <sstream>

#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo::gigs {
namespace {

using store::Db;
using store::Wert;

TEST(Anlass, SpalteTrimsButKeepsCase) {
  EXPECT_EQ(spalte(" Hochzeit "), "hochzeit");
  EXPECT_EQ(spalte("hochzeit"), "sonstige");
  EXPECT_EQ(spalte("Geburtstag"), "geburtstag");
  EXPECT_EQ(spalte("Club"), "club");
  EXPECT_EQ(spalte("Firmen Event"), "firma");
  EXPECT_EQ(spalte("Firmenfeier"), "firma");
  EXPECT_EQ(spalte("Firma"), "firma");
  EXPECT_EQ(spalte(std::nullopt), "sonstige");
  EXPECT_EQ(spalte(""), "sonstige");
}

// Each limit belongs to the phase that starts there, so 0.25 is already "Aufbau" while 0.2499 is
// still "Warmup". A mean above 1 is valid input and falls into the last phase.
TEST(Anlass, PhaseNameBoundaries) {
  EXPECT_EQ(phase_name(std::nullopt), std::nullopt);
  EXPECT_EQ(*phase_name(0.0), "Warmup");
  EXPECT_EQ(*phase_name(0.2499), "Warmup");
  EXPECT_EQ(*phase_name(0.25), "Aufbau");
  EXPECT_EQ(*phase_name(0.55), "Peak");
  EXPECT_EQ(*phase_name(0.8499), "Peak");
  EXPECT_EQ(*phase_name(0.85), "Ausklang");
  EXPECT_EQ(*phase_name(1.4), "Ausklang");
}

class AnlassLauf : public ::testing::Test {
 protected:
  // Only the two source tables are created here; `track_anlass` is left to the run itself.
  void SetUp() override {
    pfad_ = ordner_ / "k.db";
    Db db = Db::schreiben(pfad_, 1000);
    store::lege_an(db, store::Tabelle::play);
    store::lege_an(db, store::Tabelle::event_link);
  }
  void link(const std::string& s, Wert n, Wert occ) {
    Db db = Db::schreiben(pfad_, 1000);
    db.ausfuehren("INSERT INTO event_link (session_uuid, track_count, occasion) VALUES (?,?,?)",
                  {s, n, occ});
  }
  void play(const std::string& s, Wert pos, Wert artist, Wert title) {
    Db db = Db::schreiben(pfad_, 1000);
    db.ausfuehren("INSERT INTO play (session_uuid, position, artist, title) VALUES (?,?,?,?)",
                  {s, pos, artist, title});
  }
  struct Zeile {
    long long h, g, c, f, s, gesamt;
    std::optional<double> phase;
    std::optional<std::string> name;
  };
  // The counts are dereferenced unchecked, so a NULL in one of those columns would break the
  // reader; only phase and name may be absent. The table must exist, so a run has to come first.
  std::map<std::string, Zeile> zeilen() {
    Db db = Db::lesen(pfad_);
    store::Stmt st = db.prepare(
        "SELECT nkey, hochzeit, geburtstag, club, firma, sonstige, gesamt, phase, phase_name "
        "FROM track_anlass");
    std::map<std::string, Zeile> m;
    while (st.step())
      m[st.text_oder_leer(0)] = {*st.ganz(1), *st.ganz(2), *st.ganz(3), *st.ganz(4),
                                 *st.ganz(5), *st.ganz(6), st.real(7),  st.text(8)};
    return m;
  }
  kelvo::testing::TempOrdner ordner_;
  std::string pfad_;
};

TEST_F(AnlassLauf, PositionsCountsAndNames) {
  link("s20", std::int64_t{20}, "Hochzeit");
  for (int i = 1; i <= 20; ++i) play("s20", std::int64_t{i}, "Artist " + std::to_string(i), "Song");
  // The blanks around the occasion are deliberate: the play in this session must still count as
  // "hochzeit".
  link("a", std::int64_t{9}, " Hochzeit ");
  link("b", std::int64_t{9}, "Club");
  play("a", std::int64_t{5}, "Lina Berg", "Hello (Radio Edit)");
  play("b", std::int64_t{9}, "Lina Berg", "Hello");
  // A feat part outside brackets makes a different key.
  play("b", std::int64_t{1}, "Lina Berg", "Hello feat. Mo");
  // Skipped: session not linked, empty artist, NULL title, unreadable position.
  play("x", std::int64_t{1}, "A", "B");
  play("b", std::int64_t{2}, "", "B");
  play("b", std::int64_t{2}, "A", Wert{});
  play("b", std::string("zwei"), "A", "C");
  play("b", std::string(" 3 "), "Text", "Position");

  const AnlassErgebnis e = anlass_lauf(pfad_);
  auto m = zeilen();
  // Twenty numbered artists, the two "Hello" plays merged into one row, the "feat." title and
  // "Position" make 20 + 1 + 1 + 1 = 23.
  EXPECT_EQ(e.titel, 23);
  EXPECT_EQ(m.size(), 23u);

  const Zeile& erst = m.at("artist1|song");
  EXPECT_EQ(erst.h, 1);
  EXPECT_DOUBLE_EQ(*erst.phase, 0.0);
  EXPECT_EQ(*erst.name, "Warmup");
  // Position 6 of 20 gives 5/19 = 0.26316, stored with three decimals.
  EXPECT_DOUBLE_EQ(*m.at("artist6|song").phase, 0.263);
  EXPECT_EQ(*m.at("artist6|song").name, "Aufbau");
  EXPECT_DOUBLE_EQ(*m.at("artist20|song").phase, 1.0);
  EXPECT_EQ(*m.at("artist20|song").name, "Ausklang");

  const Zeile& hello = m.at("linaberg|hello");
  EXPECT_EQ(hello.h, 1);
  EXPECT_EQ(hello.c, 1);
  EXPECT_EQ(hello.gesamt, 2);
  // Position 5 of 9 gives 0.5 and position 9 of 9 gives 1.0, so the mean over both sessions is
  // 0.75. The bracketed "(Radio Edit)" does not split the key.
  EXPECT_DOUBLE_EQ(*hello.phase, 0.75);
  EXPECT_EQ(*hello.name, "Peak");
  EXPECT_EQ(m.count("linaberg|hellofeatmo"), 1u);
  EXPECT_EQ(m.count("text|position"), 1u);
  // The text " 3 " is read as 3, and (3-1)/(9-1) = 0.25.
  EXPECT_DOUBLE_EQ(*m.at("text|position").phase, 0.25);
}

TEST_F(AnlassLauf, CountsOfOneTitleAndBeyondTheEnd) {
  link("einer", std::int64_t{1}, "Geburtstag");
  link("null", std::int64_t{0}, "Geburtstag");
  link("leer", Wert{}, "Firma");
  play("einer", std::int64_t{1}, "A", "Eins");
  play("null", std::int64_t{3}, "A", "Eins");  // count 0 → 1: (3-1)/1 = 2.0, not clamped
  play("leer", std::int64_t{2}, "B", "Zwei");  // count NULL → 1: 1.0
  play("leer", std::int64_t{2}, "B", "Zwei");
  const AnlassErgebnis e = anlass_lauf(pfad_);
  auto m = zeilen();
  // Position 1 of 1 gives 0/1 = 0.0; averaged with the 2.0 of the other session this is 1.0.
  EXPECT_DOUBLE_EQ(*m.at("a|eins").phase, 1.0);
  EXPECT_EQ(m.at("a|eins").g, 2);
  EXPECT_EQ(*m.at("a|eins").name, "Ausklang");
  // The same title played twice in one session counts twice, which is enough for the summary's
  // threshold of 2.
  EXPECT_EQ(m.at("b|zwei").f, 2);
  EXPECT_EQ(e.geburtstag, 1);
  EXPECT_EQ(e.firma, 1);
  EXPECT_EQ(e.hochzeit, 0);

  std::ostringstream aus;
  anlass_bericht(e, aus);
  EXPECT_EQ(aus.str(),
            "track_anlass: 2 Titel mit Anlass-Profil\n"
            "   hochzeit: 0 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   geburtstag: 1 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   club: 0 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   firma: 1 Titel mind. 2\u00d7 bew\u00e4hrt\n");
}

TEST_F(AnlassLauf, RebuildDropsOldRowsAndFailureKeepsThem) {
  link("a", std::int64_t{2}, "Club");
  play("a", std::int64_t{1}, "A", "Eins");
  anlass_lauf(pfad_);
  {
    Db db = Db::schreiben(pfad_, 1000);
    db.exec("DELETE FROM play");
  }
  // The link is still there but no plays are, so the run clears the old row and writes none.
  EXPECT_EQ(anlass_lauf(pfad_).titel, 0);
  EXPECT_TRUE(zeilen().empty());

  play("a", std::int64_t{1}, "A", "Eins");
  anlass_lauf(pfad_);
  {
    Db db = Db::schreiben(pfad_, 1000);
    // With `play` gone, the run fails at its second query, after it has already issued the delete.
    // The surviving row therefore shows that the delete was rolled back.
    db.exec("DROP TABLE play");
  }
  EXPECT_THROW(anlass_lauf(pfad_), store::DbFehler);
  EXPECT_EQ(zeilen().size(), 1u);  // the old table stays
}

}  // namespace
}  // namespace kelvo::gigs
