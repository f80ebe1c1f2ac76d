// The online routes of the local service, answered through the route table.
#include <gtest/gtest.h>

#include "konfig/konfig.h"
#include "online/funde.h"
#include "quellen/programme.h"
#include "service/dienste.h"
#include "tests/online_hilfe.h"

namespace kelvo::testing {
namespace {

// Sends GET requests straight to the route table and reads the JSON answers, so no listening port
// of the service is involved. The fixture points the service state at the test's database and home
// folder and then registers the routes on it. The cache of online answers lives outside the
// fixture, so it is emptied before and after each test; otherwise one test's answers could reach
// the next.
class OnlineRouten : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    online::vergiss_online_cache();
    z_.einstellungen.db = db();
    // Nothing found in the test's home folder: the readers look at the
    // programs' default places there.
    const konfig::Bibliotheksorte orte = konfig::finde_bibliotheken(
        quellen::programme(), [](std::string_view) { return std::nullopt; }, konfig::Konfig{},
        ordner_.pfad());
    z_.orte.setzen(orte);
    service::registriere_online(r_, z_);
  }
  void TearDown() override {
    online::vergiss_online_cache();
    OnlineTest::TearDown();
  }
  // Expects status 200 in every case, because these routes report a refusal in the body with "ok"
  // false.
  Json frage(const std::string& ziel) {
    service::Anfrage a;
    a.methode = "GET";
    a.ziel = ziel;
    a.param = service::Parameter::aus_ziel(ziel);
    service::Antwort antwort = r_.beantworte(a);
    EXPECT_EQ(antwort.status, 200) << antwort.body;
    return Json::parse(antwort.body);
  }

  service::Zustand z_;
  service::Routen r_;
};

TEST_F(OnlineRouten, OnlineFuerUndFunde) {
  // An empty and a missing artist are treated alike, and neither leads to a request.
  EXPECT_EQ(frage("/online_fuer?artist=&title=X").dump(), R"({"ok":true,"titel":null})");
  EXPECT_EQ(frage("/online_fuer?title=X").dump(), R"({"ok":true,"titel":null})");
  EXPECT_EQ(fake_->anzahl(), 0u);

  katalog("Run", "Title", 120, 0);
  fake_->aehnliche_liste("Run", "Title", {{"Afro Band", "Neu", 0.5}});
  Json a = frage("/online_fuer?artist=Run&title=Title");
  EXPECT_EQ(a["quelle_online"], "lastfm");
  ASSERT_EQ(a["neu"].size(), 1u);

  // Relies on the /online_fuer request above, which stored the find. The filter ignores case: AFRO
  // finds "Afro Band".
  Json f = frage("/funde?filter=neu&q=AFRO");
  ASSERT_EQ(f["funde"].size(), 1u);
  EXPECT_EQ(f["funde"][0]["artist"], "Afro Band");
  EXPECT_EQ(f["funde"][0]["vorhanden"], false);
  EXPECT_EQ(f["summe"]["gesamt"], 1);

  Json g = frage("/funde_gruppen");
  // The single find belongs to no group, so it appears only in this counter.
  EXPECT_EQ(g["ohne_anzahl"], 1);
  EXPECT_TRUE(g["gruppen"].empty());
}

TEST_F(OnlineRouten, OhneSchluessel) {
  ohne_schluessel();
  Json a = frage("/online_fuer?artist=A&title=B");
  EXPECT_EQ(a["ok"], false);
  EXPECT_EQ(a["kein_schluessel"], true);
}

TEST_F(OnlineRouten, OnlineOhneDjay) {
  // Works on a copy and puts it back whole, so the other places stay as they were.
  konfig::Bibliotheksorte orte = *z_.orte.holen();
  orte.setze("djay", ordner_ / "gibt_es_nicht.db");
  z_.orte.setzen(orte);
  Json a = frage("/online");
  EXPECT_EQ(a["ok"], false);
  EXPECT_TRUE(a["fehler"].is_string());
}

}  // namespace
}  // namespace kelvo::testing
