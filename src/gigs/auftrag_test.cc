/*
 * Tests the booking list and the booking analysis against a temporary database and small libraries
 * made up in each test. The fixture writes bookings into `event_kontext` and wraps a library into
 * the dependency bundle, which a test may then change before calling the analysis. Expected
 * proposals follow from which titles are already wished for, played or used by an earlier phase,
 * so the library entries and the schedule order in a test belong together.
 */
#include "gigs/auftrag.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo::gigs {
namespace {

using test::titel;

class Buchungen : public ::testing::Test {
 protected:
  void SetUp() override {
    pfad_ = ordner_ / "k.db";
    store::Db db = store::Db::schreiben(pfad_, 1000);
    store::lege_an(db, store::Tabelle::event_kontext);
  }
  // Place, contact, 80 guests, arrival at 17:00 and the loading time are the same for each
  // booking, so the expected answers can spell them out. The plan is stored as raw text, which
  // lets a test pass broken JSON or NULL.
  void buchung(long long id, store::Wert datum, store::Wert kunde, store::Wert plan,
               store::Wert occasion = std::string("Hochzeit")) {
    store::Db db = store::Db::schreiben(pfad_, 1000);
    db.ausfuehren(
        "INSERT INTO event_kontext (event_id, datum, occasion, kunde, ort, kontakt, gaeste, "
        "ankunft, plan_json, geladen_am) VALUES (?, ?, ?, ?, 'Halle', 'Tel', 80, '17:00', ?, "
        "'2026-09-01 10:00:00')",
        {static_cast<std::int64_t>(id), datum, occasion, kunde, plan});
  }
  // The bundle is returned by value, so a test can replace its path or its callbacks without
  // touching another test.
  PartyplanDeps deps(engine::Bibliothek bib) {
    return grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(std::move(bib)));
  }
  kelvo::testing::TempOrdner ordner_;
  std::string pfad_;
};

TEST_F(Buchungen, ListNewestFirstUndatedLastAndDash) {
  buchung(1, std::string("2026-05-01"), std::string("Anna"), store::Wert{});
  buchung(2, store::Wert{}, store::Wert{}, store::Wert{});
  buchung(3, std::string("2026-09-05"), std::string(""), store::Wert{});
  // Booking 3 has the latest date, then 1, and 2 without a date goes last. Both the empty and the
  // NULL customer show as a dash.
  Json l = auftraege_liste(pfad_);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], Json::parse(R"J({"id":3,"datum":"2026-09-05","occasion":"Hochzeit",
      "kunde":"\u2014","gaeste":80,"geladen":"2026-09-01 10:00:00"})J"));
  EXPECT_EQ(l[1]["id"], 1);
  EXPECT_EQ(l[2]["id"], 2);
  EXPECT_EQ(l[2]["kunde"], "\u2014");
  // A database file that does not exist gives an empty list, not an exception.
  EXPECT_EQ(auftraege_liste(ordner_ / "fehlt.db"), Json::array());
  // An empty column: the plan's couple, as the analysis shows it; a plan
  // that is no JSON or has no couple leaves the dash.
  struct Fall {
    store::Wert kunde;
    store::Wert plan;
    const char* erwartet;
  };
  const Fall faelle[] = {
      {std::string(""), std::string(R"({"facts":{"couple":"Anna & Ben"}})"), "Anna & Ben"},
      {store::Wert{}, std::string(R"({"facts":{"couple":"Anna & Ben"}})"), "Anna & Ben"},
      {std::string("Firma X"), std::string(R"({"facts":{"couple":"Anna & Ben"}})"), "Firma X"},
      {std::string(""), std::string(R"({"facts":{"couple":""}})"), "\u2014"},
      {std::string(""), std::string("{kaputt"), "\u2014"},
  };
  long long id = 10;
  for (const auto& f : faelle) {
    // The date in 2030 is later than those of the bookings above, which puts the new booking at
    // index 0. It is deleted after the check so that the next case does not compete with it for
    // that place.
    buchung(++id, std::string("2030-01-01"), f.kunde, f.plan);
    EXPECT_EQ(auftraege_liste(pfad_)[0]["kunde"], f.erwartet) << id;
    store::Db::schreiben(pfad_, 1000)
        .ausfuehren("DELETE FROM event_kontext WHERE event_id = ?",
                    {static_cast<std::int64_t>(id)});
  }
}

TEST_F(Buchungen, AnalysisFailures) {
  // This plan is valid JSON but a list where an object is needed, so it has to fail just as the
  // unparsable one in booking 2 does.
  buchung(1, std::string("2026-05-01"), std::string("Anna"), std::string("[1, 2]"));
  buchung(2, std::string("2026-05-01"), std::string("Anna"), std::string("{kaputt"));
  buchung(3, std::string("2026-05-01"), std::string(""), store::Wert{});
  auto d = deps({});
  EXPECT_EQ(auftrag_analyse(d, 9), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen \u2013 erst vorbereiten."})J"));
  EXPECT_EQ(auftrag_analyse(d, 1)["ok"], false);
  EXPECT_FALSE(auftrag_analyse(d, 1)["fehler"].get<std::string>().empty());
  EXPECT_EQ(auftrag_analyse(d, 2)["ok"], false);
  // A NULL plan is no error: the answer is ok, its lists are empty and the arrival comes from the
  // booking's own column.
  Json leer = auftrag_analyse(d, 3);
  EXPECT_EQ(leer, Json::parse(R"J({"ok":true,"id":3,"datum":"2026-05-01","occasion":"Hochzeit",
      "ort":"Halle","kontakt":"Tel","gaeste":80,"kunde":"","ankunft":"17:00","styles":[],
      "mustplays":[],"phasen":[]})J"));
  // With the database missing, the analysis still answers with ok false and does not throw.
  d.kelvo = ordner_ / "fehlt.db";
  EXPECT_EQ(auftrag_analyse(d, 3)["ok"], false);
}

TEST_F(Buchungen, AFoundWishWithAWebAddressIsNotProposedAgain) {
  buchung(6, std::string("2026-09-05"), std::string("A"),
          std::string(R"J({"songs": [{"title": "Hello - Lina"}],
                         "timeline": [{"title": "Party", "playlist": "Pop"}]})J"));
  // The cleaned artist "Lina" gives the key lina|hello, the library key is
  // linacom|hello: both count as used.
  auto d = deps({titel("Lina.com", "Hello", 124, 1, "pop"), titel("Kai", "Go", 124, 2, "pop")});
  // "Go" is in the library so that the phase has something left to propose; an empty list would
  // not show that only the wish was held back.
  const Json a = auftrag_analyse(d, 6);
  ASSERT_EQ(a["mustplays"][0]["gefunden"], true);
  EXPECT_EQ(a["mustplays"][0]["treffer"]["artist"], "Lina");
  ASSERT_EQ(a["phasen"][0]["tracks"].size(), 1u);
  EXPECT_EQ(a["phasen"][0]["tracks"][0]["title"], "Go");
  // The status carries the library's own key, although the artist shown in the answer is the
  // shortened "Lina".
  EXPECT_EQ(mustplay_status(std::vector{titel("Lina.com", "Hello", 124)}, "Hello").nkey,
            "linacom|hello");
}

// One plan covers the rules together: wishes found, open and unknown, moments beside music phases,
// and a library in which titles run out from phase to phase. The phase checks depend on each
// other, because a title proposed at dinner is missing later.
TEST_F(Buchungen, AnalysisOfAnEvening) {
  buchung(5, std::string("2026-09-05"), std::string(""), std::string(R"J({
    "facts": {"couple": "Anna & Ben", "djArrival": "16:30"},
    "styles": ["80er", "Charts"],
    "songs": [
      {"title": " Hello \u2013 Lina Berg ", "note": "Einzug"},
      {"title": "Perfect", "note": "Version OFFEN"},
      {"title": "Unbekannt im Archiv"},
      {"title": "  "}
    ],
    "timeline": [
      {"time": "18:00", "title": "Dinner", "detail": "ruhig"},
      {"time": "20:00", "title": "Rede des Vaters"},
      {"time": "20:30", "title": "Tanzparty"},
      {"time": "21:00", "title": "Party", "playlist": "Latin"},
      {"title": "Nachschlag"}
    ]})J"));
  engine::Bibliothek bib = {
      titel("Lina Berg", "Hello", 100, 1, "pop"),   titel("Ed", "Perfect", 95, 2, "pop"),
      titel("Pop One", "Slow", 92, 3, "pop"),       titel("Pop Two", "Fast", 128, 4, "pop"),
      titel("Latin One", "Baila", 100, 5, "latin"), titel("Rock One", "Loud", 140, 6, "rock"),
  };
  auto d = deps(bib);
  // The year 1984 matches the booking's "80er" style and reaches the answer as `jahr` in the last
  // phase.
  d.lade_online_info = [] { return OnlineInfo{{"poptwo|fast", {1984, 0}}}; };
  // Marking "Baila" as played takes away the only latin title, which is what leaves the "Latin"
  // phase empty.
  d.session_gespielt = [] { return Schluessel{"latinone|baila"}; };
  Json a = auftrag_analyse(d, 5);
  ASSERT_EQ(a["ok"], true) << a.dump();
  // The customer column is empty, so the plan's couple fills in. For the arrival, the plan's 16:30
  // wins over the 17:00 in the column.
  EXPECT_EQ(a["kunde"], "Anna & Ben");
  EXPECT_EQ(a["ankunft"], "16:30");
  EXPECT_EQ(a["styles"], Json::parse(R"J(["80er","Charts"])J"));
  // The plan lists four songs, but the one with a blank title is dropped.
  ASSERT_EQ(a["mustplays"].size(), 3u);
  EXPECT_EQ(a["mustplays"][0], Json::parse(R"J({"title":"Hello \u2013 Lina Berg","note":"Einzug",
      "offen":false,"gefunden":true,"treffer":{"artist":"Lina Berg","title":"Hello","bpm":100,
      "key":"8A","such":"Lina Berg Hello"}})J"));
  // "OFFEN" in the note marks the wish as undecided. It counts as not found although "Perfect" is
  // in the library, so the title stays free to be proposed at dinner.
  EXPECT_EQ(a["mustplays"][1], Json::parse(R"J({"title":"Perfect","note":"Version OFFEN",
      "offen":true,"gefunden":false,"treffer":null})J"));
  EXPECT_EQ(a["mustplays"][2]["note"], "");
  EXPECT_EQ(a["mustplays"][2]["gefunden"], false);

  const Json& ph = a["phasen"];
  ASSERT_EQ(ph.size(), 5u);
  // Dinner: calm, families from the styles (pop), decade 1980; Hello is a
  // found wish, Baila was played, Fast is above 120 BPM.
  EXPECT_EQ(ph[0]["musik"], true);
  EXPECT_EQ(ph[0]["detail"], "ruhig");
  EXPECT_EQ(ph[0]["playlist"], "");
  std::vector<std::string> dinner;
  for (const auto& t : ph[0]["tracks"]) dinner.push_back(t["title"]);
  EXPECT_EQ(dinner, (std::vector<std::string>{"Slow", "Perfect"}));
  // "Rede des Vaters" contains the moment word "rede".
  EXPECT_EQ(ph[1]["musik"], false);
  EXPECT_EQ(ph[1]["tracks"], Json::array());
  EXPECT_EQ(ph[2]["musik"], false);  // "tanz" in Tanzparty
  // Party: latin wanted, but Baila was played; nothing else is latin.
  EXPECT_EQ(ph[3]["musik"], true);
  EXPECT_EQ(ph[3]["tracks"], Json::array());
  // Last phase: the global pop family; Fast (decade bonus 2 + tempo 1)
  // remains, the titles of the dinner are used.
  EXPECT_TRUE(ph[4]["time"].is_null());
  // "Hello" is a found wish, "Slow" and "Perfect" went to the dinner, and the remaining titles are
  // latin or rock, so one pop title is left. Without a tempo limit from a calm phase, its 128 BPM
  // is no obstacle.
  ASSERT_EQ(ph[4]["tracks"].size(), 1u);
  EXPECT_EQ(ph[4]["tracks"][0]["title"], "Fast");
  EXPECT_EQ(ph[4]["tracks"][0]["jahr"], 1984);
}

}  // namespace
}  // namespace kelvo::gigs
