/*
 * Tests the wording of the learning line and the life of the stand file over several checks. The
 * first test passes fixed stands straight to lernzeile. The second builds a djay database in a
 * temporary folder, adds plays between checks and reads back the kept stand. Its steps depend on
 * their order, because each check compares with what the one before it left behind.
 */
#include "djay/lernen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;
using test::DjaySchreiber;
using test::Verlauf;

TEST(Lernen, Line) {
  const GedaechtnisStand s{10, 7, 5, 3};
  struct Fall {
    std::optional<GedaechtnisStand> vorher;
    std::string zeile;
  };
  const Fall faelle[] = {
      {std::nullopt,
       "GELERNT (djay): 10 neue Titelspiele, 7 neue Uebergaenge - Gedaechtnis: 5 Titel, 3 mit "
       "bekanntem Anschluss"},
      {GedaechtnisStand{10, 7, 5, 3},
       "Nichts Neues (djay) - Gedaechtnis: 5 Titel, 3 mit bekanntem Anschluss"},
      {GedaechtnisStand{8, 6, 5, 3},
       "GELERNT (djay): 2 neue Titelspiele, 1 neue Uebergaenge - Gedaechtnis: 5 Titel, 3 mit "
       "bekanntem Anschluss"},
      // djay's history was cleared: a change, nothing counted as new.
      {GedaechtnisStand{50, 40, 20, 10},
       "GELERNT (djay): 0 neue Titelspiele, 0 neue Uebergaenge - Gedaechtnis: 5 Titel, 3 mit "
       "bekanntem Anschluss"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(lernzeile(f.vorher, s), f.zeile);
}

// Two checks in a row: the first learns the history, the second finds
// nothing new, a further evening is learned again.
TEST(Lernen, CheckKeepsItsStand) {
  std::random_device r;
  const fs::path dir = fs::temp_directory_path() / ("kelvo_lernen_" + std::to_string(r()));
  fs::create_directories(dir);
  const std::string db = (dir / "MediaLibrary.db").string();
  const std::string stand = (dir / "djay_gedaechtnis.stand").string();
  int n = 0;
  // Takes a fresh number from n for each play, so two plays of the same title, such as y in S1 and
  // S2, are still separate records.
  auto v = [&](const char* session, const char* title) {
    return Verlauf{test::uuid_aus(++n), session, "A", title, std::nullopt};
  };
  auto pruefe = [&] {
    std::ostringstream aus, fehler;
    EXPECT_EQ(gedaechtnis_pruefen(db, stand, aus, fehler), 0) << fehler.str();
    return aus.str();
  };

  // A missing database is a success with return value 0, yet it leaves no stand file behind.
  EXPECT_EQ(pruefe(), "Nichts Neues (djay): keine djay-Bibliothek gefunden\n");
  EXPECT_FALSE(fs::exists(stand));
  {
    DjaySchreiber w(db);
    w.verlauf(v("S1", "x"));
    w.verlauf(v("S1", "y"));
  }
  EXPECT_EQ(pruefe(),
            "GELERNT (djay): 2 neue Titelspiele, 1 neue Uebergaenge - Gedaechtnis: 2 Titel, 1 mit "
            "bekanntem Anschluss\n");
  EXPECT_EQ(lies_stand(stand), (GedaechtnisStand{2, 1, 2, 1}));
  EXPECT_EQ(pruefe(), "Nichts Neues (djay) - Gedaechtnis: 2 Titel, 1 mit bekanntem Anschluss\n");
  {
    DjaySchreiber w(db);
    w.verlauf(v("S2", "y"));
    w.verlauf(v("S2", "z"));
  }
  // S2 raises the plays from 2 to 4 and the transitions from 1 to 2: y to z is new, while the last
  // title of S1 is not joined to the first of S2. As y was known, the titles grow only to 3.
  EXPECT_EQ(pruefe(),
            "GELERNT (djay): 2 neue Titelspiele, 1 neue Uebergaenge - Gedaechtnis: 3 Titel, 2 mit "
            "bekanntem Anschluss\n");
  { std::ofstream(stand) << "kaputt"; }
  // Text that is no number fails at the first field.
  EXPECT_EQ(lies_stand(stand), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvo::djay
