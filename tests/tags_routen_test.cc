// The template editor's routes: the playlist picker and saving a template,
// answered through the service's route table with djay's database and
// Serato's folder at their fixed places under a temporary home folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/umgebung.h"
#include "konfig/konfig.h"
#include "quellen/programme.h"
#include "service/dienste.h"
#include "store/db.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::service {
namespace {

namespace fs = std::filesystem;
using djay::test::DjaySchreiber;

// A request built by hand, without a socket. The parameters are parsed from the same target, so
// path and query agree.
Anfrage get(std::string ziel) {
  Anfrage a;
  a.methode = "GET";
  a.ziel = ziel;
  a.param = Parameter::aus_ziel(ziel);
  return a;
}

class TagsRouten : public ::testing::Test {
 protected:
  // The lookup for environment variables answers nothing and the configuration is empty, so
  // settings of the machine running the tests cannot move the library places.
  void SetUp() override {
    z_.einstellungen.db = tmp_ / "kelvo.db";
    // djay's database set at its default place in the test's home folder
    // (the tests write it there or leave it missing).
    konfig::Bibliotheksorte orte = konfig::finde_bibliotheken(
        quellen::programme(), [](std::string_view) { return std::nullopt; }, konfig::Konfig{},
        tmp_.pfad());
    orte.setze("djay", djay_db());
    z_.orte.setzen(orte);
    registriere_tags(r_, z_);
  }
  std::string djay_db() const {
    return tmp_ / "Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
  }
  // A library with one playlist for each case of the picker: P-2 with three entries, 7F3A-UUID-1
  // with one, P-3 matching "afro" but empty, and P-4 not matching it.
  void djay_bibliothek() {
    fs::create_directories(fs::path(djay_db()).parent_path());
    DjaySchreiber w(djay_db());
    w.beginne();
    w.medium("M-1", "Fally Ipupa", "Eloko Oyo");
    w.medium("M-2", "DJ Arafat", "Moto Moto");
    w.playlist("7F3A-UUID-1", "Cocktail Afro Chic");
    w.playlist("P-2", "AFRObeats");
    w.playlist("P-3", "Afro leer");
    w.playlist("P-4", "Rock");
    w.playlist_eintrag("E-1", "7F3A-UUID-1", "M-1");
    w.playlist_eintrag("E-2", "P-2", "M-1");
    w.playlist_eintrag("E-3", "P-2", "M-2");
    // No medium M-weg exists, but the entry still counts: the picker reports 3 for P-2.
    w.playlist_eintrag("E-4", "P-2", "M-weg");
    w.playlist_eintrag("E-5", "P-4", "M-2");
    w.beende();
  }
  // Refusals such as a missing playlist also come with status 200 and "ok" false, so 200 is the
  // default. A body that is no JSON makes the parse throw and fails the test.
  Json antwort(const std::string& ziel, int status = 200) {
    Antwort a = r_.beantworte(get(ziel));
    EXPECT_EQ(a.status, status) << ziel;
    EXPECT_EQ(a.typ, "application/json");
    return Json::parse(a.body);
  }
  // The five stored texts in the order of the SELECT, or an empty vector when no template has this
  // identifier. The database and its table must exist by then.
  std::vector<std::string> vorlage(const std::string& id) {
    store::Db db = store::Db::lesen(z_.einstellungen.db);
    auto st = db.prepare(
        "SELECT name, regionen, phasen, stimmungen, anlaesse FROM vorlagen WHERE playlist_uuid = "
        "?");
    st.bind(1, std::string_view(id));
    if (!st.step()) return {};
    std::vector<std::string> v;
    for (int i = 0; i < 5; ++i) v.push_back(st.text_oder_leer(i));
    return v;
  }

  testing::TempOrdner tmp_;
  Routen r_;
  Zustand z_;
};

TEST_F(TagsRouten, PlaylistPicker) {
  djay_bibliothek();
  Json j = antwort("/playlists?q=afro");
  // The search ignores case, and P-3 is left out although its name matches. Comparing the whole
  // text also pins the order of the keys.
  EXPECT_EQ(j.dump(),
            R"({"ok":true,"playlists":[)"
            R"({"id":"P-2","name":"AFRObeats","anzahl":3,)"
            R"("auto":{"region":["afro","naija"],"phase":[],"stimmung":[],"anlass":[]}},)"
            R"({"id":"7F3A-UUID-1","name":"Cocktail Afro Chic","anzahl":1,)"
            R"("auto":{"region":["afro"],"phase":["empfang"],"stimmung":["chic"],"anlass":[]}}]})");
  // Without a search the three playlists with entries remain.
  EXPECT_EQ(antwort("/playlists")["playlists"].size(), 3u);
  // The plus signs decode to spaces, so " ROCK " has to be trimmed before it finds "Rock".
  EXPECT_EQ(antwort("/playlists?q=+ROCK+")["playlists"][0]["id"], "P-4");
}

TEST_F(TagsRouten, PlaylistPickerWithoutDjay) {
  // A missing library is an empty list, not an error.
  EXPECT_EQ(antwort("/playlists?q=afro").dump(), R"({"ok":true,"playlists":[]})");
}

TEST_F(TagsRouten, SaveTemplate) {
  djay_bibliothek();
  EXPECT_EQ(antwort("/vorlage_lernen").dump(),
            R"({"ok":false,"fehler":"keine Playlist gewaehlt"})");
  EXPECT_EQ(antwort("/vorlage_lernen?id=&name=x&region=afro").dump(),
            R"({"ok":false,"fehler":"keine Playlist gewaehlt"})");
  // A refused call must not even create the database file.
  EXPECT_FALSE(fs::exists(z_.einstellungen.db));

  // The identifier is djay's text, never read as a number.
  Json j = antwort(
      "/vorlage_lernen?id=7F3A-UUID-1&name=Cocktail+Afro+Chic&region=naija,afro,,afro"
      "&phase=%C3%A9+x,dinner&anlass=hochzeit&stimmung=chic");
  // Counts the titles of the playlist, here just M-1.
  EXPECT_EQ(j.dump(), R"({"ok":true,"anzahl":1})");
  EXPECT_THAT(
      vorlage("7F3A-UUID-1"),
      ::testing::ElementsAre("Cocktail Afro Chic", R"(["afro", "naija"])",
                             "[\"dinner\", \"\u00e9 x\"]", R"(["chic"])", R"(["hochzeit"])"));
  // Read as a number, "7F3A-UUID-1" would have been cut to 7, and a text without leading digits
  // would become 0.
  EXPECT_TRUE(vorlage("7").empty());
  EXPECT_TRUE(vorlage("0").empty());

  {
    store::Db db = store::Db::lesen(z_.einstellungen.db);
    auto st = db.prepare("SELECT regionen, quellen, playlists FROM track_tags WHERE nkey = ?");
    // The key is artist and title in lower case without spaces, joined by a bar.
    st.bind(1, std::string_view("fallyipupa|elokooyo"));
    ASSERT_TRUE(st.step());
    // M-1 gets afro from both of its playlists and 5 from the template, 1 + 1 + 5 = 7. Only
    // "AFRObeats" gives naija, so that is 1 + 5 = 6.
    EXPECT_EQ(st.text_oder_leer(0), R"({"afro": 7, "naija": 6})");
    EXPECT_EQ(st.text_oder_leer(1), R"({"djay": 2, "vorlage": 1})");
    // Two playlists and one template add up to 3.
    EXPECT_EQ(st.ganz(2), 3);
  }

  EXPECT_EQ(antwort("/vorlage_lernen?id=unbekannt&region=afro").dump(),
            R"({"ok":true,"anzahl":0})");
}

// A harvest that fails after the template was stored answers with the
// error's text; the template stays for the next harvest.
TEST_F(TagsRouten, SaveTemplateHarvestError) {
  fs::create_directories(fs::path(djay_db()).parent_path());
  {
    // The block closes the stream, so the text is on disk before the request.
    std::ofstream f(djay_db());
    f << "kein SQLite, nur Text, lang genug fuer einen Kopf ......................";
  }
  Json j = antwort("/vorlage_lernen?id=P-1&region=afro");
  EXPECT_EQ(j["ok"], false);
  // These words come from SQLite's own error message, so the cause reaches the caller.
  EXPECT_THAT(j["fehler"].get<std::string>(), ::testing::HasSubstr("not a database"));
  EXPECT_FALSE(vorlage("P-1").empty());
  // The picker's error goes through the route table's guard.
  Json p = antwort("/playlists", 500);
  EXPECT_EQ(p["ok"], false);
}

}  // namespace
}  // namespace kelvo::service
