/*
 * Tests the list reader and the two file path maps on small Mixxx databases written into a
 * temporary folder. Each test fills the library through MixxxSchreiber, reads it back through the
 * functions under test, then drops a table and reads again to show that a missing table gives
 * fewer or no results instead of an error.
 */
#include "mixxx/listen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "keys/schluessel.h"
#include "mixxx/pfade.h"
#include "tests/support/mixxx_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::mixxx {
namespace {

namespace fs = std::filesystem;
using test::MixxxSchreiber;
using Paare = std::vector<std::pair<std::string, std::string>>;

struct MixxxBibliothek : ::testing::Test {
  testing::TempOrdner ordner;
  std::string pfad = ordner / "mixxxdb.sqlite";
};

TEST_F(MixxxBibliothek, PlaylistsUndKisten) {
  {
    MixxxSchreiber w(pfad);
    auto a = w.track({.artist = "A", .title = "Eins"});
    auto b = w.track({.artist = "B", .title = "Zwei"});
    auto weg = w.track({.artist = "C", .title = "Versteckt", .deleted = true});
    auto leer = w.track({.artist = "D"});
    auto hochzeit = w.playlist("Hochzeit");
    // The entries run b, a, b, so the expected list shows both that list order differs from
    // library order and that a repeated title is kept twice. The hidden title, the one without a
    // title and id 999, which no library row has, must drop out.
    w.eintrag(hochzeit, b);
    w.eintrag(hochzeit, a);
    w.eintrag(hochzeit, b);
    w.eintrag(hochzeit, weg);
    w.eintrag(hochzeit, leer);
    w.eintrag(hochzeit, 999);
    w.eintrag(w.playlist("Auto DJ", 1), a);
    w.eintrag(w.set_log("2025-09-01"), a);
    w.playlist("Leer");
    auto afro = w.kiste("Afro");
    w.kiste_track(afro, b);
    w.kiste_track(afro, a);
    // The crate's only title is hidden, so "Latin" is expected as an empty list.
    w.kiste_track(w.kiste("Latin"), weg);
  }
  store::Db db = verbindung(pfad);
  EXPECT_EQ(listen(db), (std::vector<Liste>{
                            {"Hochzeit", false, Paare{{"B", "Zwei"}, {"A", "Eins"}, {"B", "Zwei"}}},
                            {"Leer", false, {}},
                            {"Afro", true, Paare{{"B", "Zwei"}, {"A", "Eins"}}},
                            {"Latin", true, {}},
                        }));
  // The crates table still exists, but without its title table the crates are skipped as a whole;
  // the two playlists "Hochzeit" and "Leer" remain.
  store::Db::schreiben(pfad, 1000).exec("DROP TABLE crate_tracks");
  store::Db ohne = verbindung(pfad);
  EXPECT_EQ(listen(ohne).size(), 2u);
}

TEST_F(MixxxBibliothek, Dateipfade) {
  fs::create_directories(ordner / "Musik");
  const std::string da = ordner / "Musik/Ä Titel.mp3", auch_da = ordner / "Musik/zwei.mp3";
  std::ofstream(da).put('x');
  std::ofstream(auch_da).put('x');
  {
    MixxxSchreiber w(pfad);
    // Only `da` and `auch_da` exist on disk. The last two titles lack a location or a title and
    // belong in neither map, which leaves the four names counted below.
    w.track({.artist = "A", .title = "Fehlt", .pfad = ordner / "Musik/fehlt.mp3"});
    w.track({.artist = "A", .title = "Fehlt (Remix)", .pfad = da});
    w.track({.artist = "B", .title = "Zwei", .pfad = auch_da});
    w.track({.artist = "B", .title = "Zwei", .pfad = da + ".kopie"});
    w.track({.artist = "Ohne", .title = "Ort"});
    w.track({.artist = "Ohne Titel", .pfad = ordner / "Musik/x.mp3"});
  }
  // "fehlt.mp3" is missing, so the remix of the same key gives the file.
  EXPECT_EQ(pfad_map(pfad),
            (std::unordered_map<std::string, std::string>{{keys::nkey("A", "Fehlt"), da},
                                                          {keys::nkey("B", "Zwei"), auch_da}}));
  const auto namen = pfad_zu_namen(pfad);
  EXPECT_EQ(namen.size(), 4u);
  // The file name starts with a capital Ä, so this lookup succeeds only if lower-casing goes
  // beyond ASCII.
  EXPECT_EQ(namen.at(keys::klein(ordner.pfad()) + "/musik/ä titel.mp3"),
            (std::pair<std::string, std::string>("A", "Fehlt (Remix)")));
  EXPECT_EQ(namen.at(pfad_klein(ordner / "Musik/fehlt.mp3")).second, "Fehlt");

  store::Db::schreiben(pfad, 1000).exec("DROP TABLE track_locations");
  EXPECT_TRUE(pfad_map(pfad).empty());
  EXPECT_TRUE(pfad_zu_namen(pfad).empty());
}

}  // namespace
}  // namespace kelvo::mixxx
