// The catalogue run from djay's analysis with Last.fm as its genre source,
// against the fake server.
#include <gtest/gtest.h>

#include <sstream>

#include "djay/katalog_neu.h"
#include "tests/online_hilfe.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::testing {
namespace {

using KatalogGenre = OnlineTest;

// A small djay library is written to disk, the catalogue run reads it with Last.fm as genre
// source, and the tests check its printed summary, the requests and the stored row. The run's
// first argument limits genre questions by answers received, not by titles tried or requests sent.
TEST_F(KatalogGenre, GenreGrenzeUndFehlgeschlageneAnfragen) {
  const std::string djay = ordner_ / "MediaLibrary.db";
  {
    djay::test::DjaySchreiber w(djay);
    w.analyse("1", "Kaputt", "Eins", 100.0f, 1);  // every try fails: not counted
    w.analyse("2", "Afro", "Zwei", 100.0f, 1);
    w.analyse("3", "Leer", "Drei", 100.0f, 1);  // answer without genre: counted
    w.analyse("4", "Zu", "Viel", 100.0f, 1);    // over the limit
  }
  fake_->info_werte("Afro", "Zwei", 1000, 1, {"seen live", "Afro House"});
  // Exactly the three attempts for "Kaputt" fail; the next request is answered again.
  fake_->stoere(FakeStoerung::status_500, 3);

  online::LastfmGenre quelle;
  std::ostringstream aus;
  djay::katalog_neu_main(2, &quelle, aus, djay, db());
  // "Afro" and "Leer" use up the limit of 2, so "Zu" is not asked, yet all four titles enter the
  // catalogue.
  EXPECT_EQ(aus.str(),
            "4 neue analysierte Titel (noch nicht im Katalog)\n"
            "Katalog jetzt 4 Titel (2 online nach Genre gefragt)\n");
  std::vector<std::string> gefragt;
  for (const auto& a : fake_->methode("track.getInfo")) gefragt.push_back(a.wert("artist"));
  EXPECT_EQ(gefragt, (std::vector<std::string>{"Kaputt", "Kaputt", "Kaputt", "Afro", "Leer"}));

  store::Db d = store::Db::lesen(db());
  auto st = d.prepare("SELECT genre, familie FROM dj_track_features WHERE artist = 'Afro'");
  ASSERT_TRUE(st.step());
  // "seen live" is passed over as a genre.
  EXPECT_EQ(st.text(0), "afro house");
  EXPECT_EQ(st.text(1), "afro");
}

TEST_F(KatalogGenre, OhneSchluesselKeineAnfrage) {
  ohne_schluessel();
  // The temporary writer is gone before the run opens the library.
  const std::string djay = ordner_ / "MediaLibrary.db";
  { djay::test::DjaySchreiber(djay).analyse("1", "A", "B", 100.0f, 1); }
  online::LastfmGenre quelle;
  std::ostringstream aus;
  djay::katalog_neu_main(40, &quelle, aus, djay, db());
  EXPECT_EQ(fake_->anzahl(), 0u);
}

}  // namespace
}  // namespace kelvo::testing
