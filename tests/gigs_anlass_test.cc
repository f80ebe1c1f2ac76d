// The anlass program run on a temporary learned database.
#include <gtest/gtest.h>

#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo {
namespace {

using testing::Prozess;
using testing::TempOrdner;

// Runs the anlass program as a child process on a temporary database and judges it by exit status,
// output and the track_anlass table it leaves behind. KELVO_DB tells the program which file to
// use. The writing handle lives in its own block, so it is closed before the program starts, and
// the result is read through a new handle after the program has ended.
TEST(AnlassProgramm, RebuildsTheTableAndPrintsTheSummary) {
  TempOrdner heim;
  const std::string db = heim / "k.db";
  {
    auto d = store::Db::schreiben(db, store::BUSY_STANDARD);
    store::lege_an(d, store::Tabelle::play);
    store::lege_an(d, store::Tabelle::event_link);
    d.exec(
        "INSERT INTO event_link (session_uuid, track_count, occasion) VALUES "
        "('a', 3, 'Hochzeit'), ('b', 3, 'Hochzeit'), ('c', 2, 'Club')");
    // Both spellings of Hello fall under the key lina|hello, which gives two weddings. Go has a
    // single club play, below the threshold of two, so club prints 0.
    d.exec(
        "INSERT INTO play (session_uuid, position, artist, title) VALUES "
        "('a', 1, 'Lina', 'Hello'), ('b', 3, 'Lina', 'Hello (Live)'), ('c', 1, 'Mo', 'Go')");
  }
  Prozess p(std::string(KELVO_BIN_DIR) + "/anlass", {}, {{"KELVO_DB", db}, {"HOME", heim.pfad()}});
  ASSERT_EQ(p.warte(), 0) << p.fehler();
  EXPECT_EQ(p.ausgabe(),
            "track_anlass: 2 Titel mit Anlass-Profil\n"
            "   hochzeit: 1 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   geburtstag: 0 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   club: 0 Titel mind. 2\u00d7 bew\u00e4hrt\n"
            "   firma: 0 Titel mind. 2\u00d7 bew\u00e4hrt\n");
  auto d = store::Db::lesen(db);
  auto st = d.prepare("SELECT nkey, hochzeit, gesamt, phase, phase_name FROM track_anlass");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text_oder_leer(0), "lina|hello");
  EXPECT_EQ(*st.ganz(1), 2);
  EXPECT_EQ(*st.ganz(2), 2);
  // Hello opened one set of three and closed the other, so its average place is the middle.
  EXPECT_DOUBLE_EQ(*st.real(3), 0.5);
  EXPECT_EQ(st.text_oder_leer(4), "Aufbau");
}

TEST(AnlassProgramm, MissingHistoryTablesFail) {
  TempOrdner heim;
  const std::string db = heim / "k.db";
  { auto d = store::Db::schreiben(db, store::BUSY_STANDARD); }
  Prozess p(std::string(KELVO_BIN_DIR) + "/anlass", {}, {{"KELVO_DB", db}, {"HOME", heim.pfad()}});
  EXPECT_EQ(p.warte(), 1);
  EXPECT_NE(p.fehler().find("Fehler: "), std::string::npos);
}

}  // namespace
}  // namespace kelvo
