/*
 * Checks the party-plan compiler against results worked out by hand, first its pure helpers for
 * minutes, durations, pool sizes and phases, then whole plans. The plan tests write a booking row
 * into a temporary database, take a bundle from grund_deps over a small library, replace some
 * members with lambdas and compare the JSON that bauen returns. Titles already dealt out are
 * carried from phase to phase in schedule order and on into the reserve pool. A changed time,
 * style or title in an early phase can therefore shift the expected tracks of the later ones.
 */
#include "gigs/partyplan.h"

#include <gtest/gtest.h>

#include "gigs/gigs_testbib.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/prozess.h"

namespace kelvo::gigs {
namespace {

using test::titel;

TEST(Partyplan, MinutesOfAnEntry) {
  // A null argument is passed on as a null pointer, the case of an entry without that field, and
  // not as a JSON null value.
  auto m = [](const char* iso, const char* zeit) {
    Json i = iso ? Json(iso) : Json(nullptr), z = zeit ? Json(zeit) : Json(nullptr);
    return min_von(iso ? &i : nullptr, zeit ? &z : nullptr);
  };
  EXPECT_EQ(m(nullptr, "18:30"), 1110);
  EXPECT_EQ(m(nullptr, " 18 : 30 "), 1110);
  // No range check on clock texts: 25 * 60 + 99 = 1599.
  EXPECT_EQ(m(nullptr, "25:99"), 1599);
  EXPECT_EQ(m(nullptr, "18:30:15"), 1110);
  EXPECT_EQ(m(nullptr, "18.30"), std::nullopt);
  // The whole clock text has to read; trailing words make it unknown, while seconds, as in
  // 18:30:15 above, are accepted and dropped.
  EXPECT_EQ(m(nullptr, "18:30 Uhr"), std::nullopt);
  EXPECT_EQ(m(nullptr, "18"), std::nullopt);
  EXPECT_EQ(m(nullptr, ":30"), std::nullopt);
  EXPECT_EQ(m(nullptr, nullptr), std::nullopt);
  // ISO times win, as written, without zone conversion.
  EXPECT_EQ(m("2026-09-05T22:15:00+02:00", "18:30"), 1335);
  EXPECT_EQ(m("2026-09-05 22:15", nullptr), 1335);
  EXPECT_EQ(m("2026-09-05T22:15:00.123", nullptr), 1335);
  EXPECT_EQ(m("2026-09-05T07", nullptr), 420);
  // A bare date counts as readable and gives midnight, so it beats the clock text even though that
  // one holds the real time.
  EXPECT_EQ(m("2026-09-05", "18:30"), 0);
  // Unreadable ISO texts fall back to the clock text.
  EXPECT_EQ(m("2026-09-05T22:15:00Z", "18:30"), 1110);
  // The date is checked against the calendar and the hour against 23, unlike in clock texts, so 30
  // February and 24:00 both drop to 18 * 60 + 30 = 1110.
  EXPECT_EQ(m("2026-02-30T22:15", "18:30"), 1110);
  EXPECT_EQ(m("2026-09-05T24:00", "18:30"), 1110);
  EXPECT_EQ(m("05.09.2026 22:15", "18:30"), 1110);
  // A fraction of three digits reads, as shown above, but one of a single digit does not; with no
  // clock text to fall back on the minutes stay unknown.
  EXPECT_EQ(m("2026-09-05T22:15:00.1", nullptr), std::nullopt);
}

TEST(Partyplan, DurationsAcrossMidnightAndGaps) {
  const Json t = Json::parse(R"J([
    {"time": "22:00"}, {"time": "01:30"}, {"time": "später"},
    {"time": "03:00"}, {"time": "03:00"}, {"iso": "2026-09-06T03:20:00"}, {"title": "x"}])J");
  // 22:00 is 1320 and 01:30 is 90; the later entry has the smaller value, so a day is added: 90 +
  // 1440 - 1320 = 210.
  EXPECT_EQ(dauer(t, 0), 210);
  EXPECT_EQ(dauer(t, 1), 90);  // the unknown entry is skipped
  EXPECT_EQ(dauer(t, 2), 60);  // unknown itself
  // Equal times are no midnight crossing: the difference of 0 is raised to the minimum of 5 and
  // does not become a full day.
  EXPECT_EQ(dauer(t, 3), 5);   // two entries at one time
  // Clock and ISO entries mix freely, since both are reduced to minutes since midnight: 200 - 180
  // = 20.
  EXPECT_EQ(dauer(t, 4), 20);
  EXPECT_EQ(dauer(t, 5), 60);  // no later known entry
  EXPECT_EQ(dauer(t, 6), 60);
}

TEST(Partyplan, PoolSizes) {
  // The title count is rounded up before the factor, the result to the nearest whole number: 22
  // minutes need 7 titles, 7 * 1.6 + 5 = 16.2, so 16. Up to 21 minutes the minimum of 6 gives
  // 14.6, so 15. At 120 minutes 35 * 1.6 + 5 = 61 meets the cap of 60, while 119 minutes still
  // give 59.
  const std::pair<long long, int> faelle[] = {{5, 15},   {21, 15},  {22, 16}, {30, 19},
                                              {45, 26},  {60, 34},  {90, 47}, {115, 58},
                                              {119, 59}, {120, 60}, {210, 60}};
  for (auto [min, pool] : faelle) EXPECT_EQ(pool_groesse(min), pool) << min;
}

TEST(Partyplan, CanonicalPhases) {
  // The dash stands for a text that matches no row, so a missing class shows up as a plain
  // mismatch instead of an access to an empty optional.
  auto klasse = [](const char* t) { return energie(t).klasse.value_or("-"); };
  EXPECT_EQ(klasse("Dancefloor bis zum Ende"), "peak");
  EXPECT_EQ(*energie("Dancefloor bis zum Ende").label, "Hauptparty");
  EXPECT_EQ(klasse("Dancefloor"), "aufbau");
  EXPECT_EQ(*energie("Dancefloor").label, "Tanzflaeche eroeffnen");
  EXPECT_EQ(klasse("Warm-up Dancefloor bis 2"), "aufbau");  // an earlier row wins first
  EXPECT_EQ(*energie("Torte & Kaffee").label, "Abendessen");
  EXPECT_TRUE(energie("SEKTEMPFANG").ruhig);
  // Lower-casing has to cover umlauts too, otherwise this text would miss its row.
  EXPECT_EQ(klasse("\u00dcBERGANG"), "aufbau");
  EXPECT_EQ(klasse("Afro Block"), "hoch");
  EXPECT_EQ(klasse("Zugabe"), "finale");
  EXPECT_EQ(energie("First Dance").label, std::nullopt);
  EXPECT_FALSE(energie("First Dance").ruhig);
  EXPECT_TRUE(ist_moment("er\u00f6ffnungstanz"));
  // The two predicates differ on purpose here: a first dance must not be replaced, yet it is no
  // fixed moment. In a schedule it therefore still gets a music pool, while a wish carrying that
  // note ranks as P0.
  EXPECT_FALSE(ist_moment("first dance"));
  EXPECT_TRUE(nie_ersetzen("first dance"));
}

// Gives each test its own database file holding nothing but the event_kontext table, the one table
// these bookings are written to.
class Plan : public ::testing::Test {
 protected:
  void SetUp() override {
    pfad_ = ordner_ / "k.db";
    store::Db db = store::Db::schreiben(pfad_, 1000);
    store::lege_an(db, store::Tabelle::event_kontext);
  }
  // Stores a booking with the plan text unchecked, so a test can also store a malformed plan. The
  // occasion is padded with blanks to exercise trimming, the arrival of 17:00 gives way to a
  // djArrival in the plan's facts, and the contact must not turn up in the finished plan.
  void buchung(long long id, const std::string& plan,
               store::Wert kunde = std::string("Anna / Ben")) {
    store::Db db = store::Db::schreiben(pfad_, 1000);
    db.ausfuehren(
        "INSERT INTO event_kontext (event_id, datum, occasion, kunde, ort, kontakt, gaeste, "
        "ankunft, plan_json, geladen_am) VALUES (?, '2026-09-05', ' Hochzeit ', ?, 'Halle', "
        "'Tel', 80, '17:00', ?, '2026-09-01 10:00:00')",
        {static_cast<std::int64_t>(id), kunde, plan});
  }
  kelvo::testing::TempOrdner ordner_;
  std::string pfad_;
};

// Keeps the order of the tracks, so comparisons with it check the ranking as well as the
// selection.
std::vector<std::string> titel_der(const Json& tracks) {
  std::vector<std::string> t;
  for (const auto& x : tracks) t.push_back(x["title"]);
  return t;
}

const char* const ABEND = R"J({
  "facts": {"djArrival": "16:00"},
  "styles": ["Afro", "Charts", "80er"],
  "songs": [
    {"title": "Hello \u2013 Lina Berg", "note": "Einzug"},
    {"title": "Perfect", "note": "Version offen, Er\u00f6ffnungstanz"},
    {"title": "Bravo Unbekannt", "url": "https://x.example/bravo"},
    {"title": "Alpha Unbekannt", "note": "offen"},
    {"title": "Charlie Unbekannt", "note": "First Dance"}
  ],
  "timeline": [
    {"time": "17:00", "title": "Sektempfang", "detail": "Cocktail"},
    {"time": "18:00", "title": "Torte & Kaffee"},
    {"time": "19:00", "title": "Er\u00f6ffnungstanz"},
    {"time": "19:05", "title": "First Dance"},
    {"time": "19:05", "title": "Dancefloor bis zum Ende", "detail": "Afro Hits"},
    {"time": "22:00", "iso": "2026-09-05T22:00:00+02:00", "title": "Hauptparty"},
    {"time": "01:30", "title": "Finale"},
    {"time": "sp\u00e4ter", "title": "Mitternachtssnack"}
  ],
  "playlists": [
    {"title": "Unsere Liste", "url": "https://music.apple.com/x"},
    {"title": "ohne Link"}
  ]})J";

TEST_F(Plan, AnEveningWorkedOutByHand) {
  buchung(7, ABEND);
  const engine::Bibliothek bib = {
      titel("Lina Berg", "Hello", 100, 1, "pop"),          // found must-play
      titel("Lina Berg", "Second Song", 124, 2, "pop"),    // customer artist
      titel("Afro Star", "Lagos Nights", 110, 3, "afro"),  // region afro 3
      titel("Pop Act", "Calm Tune", 120, 4, "pop"),        // exactly 120 BPM
      titel("Pop Act", "Fast Tune", 128, 5, "pop"),
      titel("Rock Band", "Loud", 140, 6, "rock"),
      titel("Dj Old", "Oldie", 118, 7, "pop"),      // 1984
      titel("Played One", "Gone", 125, 8, "pop"),   // running session
      titel("Afro Star", "Abuja", 126, 9, "afro"),  // region afro 2, mood party 1
      titel("Old Hit", "Classic", 122, 10, "pop"),  // hit, 1983
      titel("Latin Guy", "Baila", 100, 11, "latin"),
  };
  PartyplanDeps d = grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(bib));
  // Online facts, tags and session keys attach to a title through its normalised "artist|title"
  // key; with any other spelling they would simply not apply and the scores below would change.
  d.lade_online_info = [] {
    return OnlineInfo{{"djold|oldie", {1984, 0}}, {"oldhit|classic", {1983, 300000}}};
  };
  d.lade_tags = [] {
    TagMap t;
    t["afrostar|lagosnights"].regionen = {{"afro", 3}};
    t["afrostar|abuja"].regionen = {{"afro", 2}};
    t["afrostar|abuja"].stimmungen = {{"party", 1}};
    return t;
  };
  d.session_gespielt = [] { return Schluessel{"playedone|gone"}; };

  const Json p = bauen(d, 7);
  ASSERT_EQ(p["ok"], true) << p.dump();
  EXPECT_EQ(p["id"], 7);
  EXPECT_EQ(p["kunde"], "Anna / Ben");
  // The plan's djArrival wins over the 17:00 in the database column.
  EXPECT_EQ(p["ankunft"], "16:00");
  EXPECT_EQ(p["gaeste"], 80);
  EXPECT_FALSE(p.contains("kontakt"));

  ASSERT_EQ(p["mustplays"].size(), 5u);
  EXPECT_EQ(p["mustplays"][0]["fest"], true);
  EXPECT_EQ(p["mustplays"][0]["gefunden"], true);
  EXPECT_EQ(p["mustplays"][0]["url"], "");
  EXPECT_EQ(p["mustplays"][1]["offen"], true);
  EXPECT_EQ(p["mustplays"][1]["treffer"], nullptr);

  std::vector<std::string> fehlend;
  for (const auto& f : p["fehlend"])
    fehlend.push_back(f["prioritaet"].get<std::string>() + " " + f["status"].get<std::string>() +
                      " " + f["title"].get<std::string>());
  // Sorted by priority first, then procurement before confirmation, which differs from the order
  // in the booking. The notes "First Dance" and "Eröffnungstanz" raise their wishes to P0; "offen"
  // turns a wish into one to confirm.
  EXPECT_EQ(fehlend, (std::vector<std::string>{
                         "P0 beschaffen Charlie Unbekannt", "P0 bestaetigen Perfect",
                         "P1 beschaffen Bravo Unbekannt", "P1 bestaetigen Alpha Unbekannt"}));
  EXPECT_EQ(p["fehlend"][2], Json::parse(R"J({"title":"Bravo Unbekannt","note":"",
      "url":"https://x.example/bravo","status":"beschaffen","prioritaet":"P1","fest":false})J"));
  // One of five wishes is in the library, hence 20 percent. The two P0 entries are counted whether
  // they wait for procurement or for confirmation.
  EXPECT_EQ(p["bereitschaft"], Json::parse(R"J({"prozent":20,"offline_bereit":false,
      "zu_beschaffen":2,"zu_bestaetigen":2,"p0_offen":2})J"));

  const Json& ph = p["phasen"];
  ASSERT_EQ(ph.size(), 8u);
  // Calm reception: up to 120 BPM; afro has a region hit, every other title
  // pays the penalty of an afro event.
  EXPECT_EQ(ph[0]["typ"], "musik");
  EXPECT_EQ(ph[0]["energie"], "ruhig");
  EXPECT_EQ(ph[0]["ruhig"], true);
  EXPECT_EQ(ph[0]["dauer_min"], 60);
  EXPECT_EQ(ph[0]["soll"], 34);
  // Of eleven titles, Hello is taken by its wish, Gone by the running session, and five are faster
  // than 120 BPM. The four left are fewer than the 34 asked for, and the pool is not padded.
  EXPECT_EQ(titel_der(ph[0]["tracks"]),
            (std::vector<std::string>{"Lagos Nights", "Oldie", "Baila", "Calm Tune"}));
  // Comparing the whole object also proves that a moment carries no duration, pool size or tracks.
  EXPECT_EQ(ph[1], Json::parse(R"J({"typ":"moment","zeit":"18:00","titel":"Torte & Kaffee",
      "detail":"","energie":"Abendessen","fest":false})J"));
  EXPECT_EQ(ph[2]["typ"], "moment");
  EXPECT_EQ(ph[2]["fest"], true);
  EXPECT_EQ(ph[2]["energie"], nullptr);
  EXPECT_EQ(ph[3]["typ"], "musik");
  // The text matches no canonical phase, so the class falls back to "aufbau".
  EXPECT_EQ(ph[3]["energie"], "aufbau");
  EXPECT_EQ(ph[3]["dauer_min"], 5);
  EXPECT_EQ(ph[3]["soll"], 15);
  // "dance" in First Dance asks for edm: only a title with a region hit
  // passes the family filter.
  EXPECT_EQ(titel_der(ph[3]["tracks"]), (std::vector<std::string>{"Abuja"}));
  EXPECT_EQ(ph[4]["energie"], "peak");
  EXPECT_EQ(ph[4]["dauer_min"], 175);
  EXPECT_EQ(ph[4]["soll"], 60);
  // The detail asks for afro, and both afro titles went to earlier phases. The pool stays empty
  // although pop titles are still free.
  EXPECT_EQ(ph[4]["tracks"], Json::array());
  EXPECT_EQ(ph[5]["dauer_min"], 210);
  EXPECT_EQ(ph[5]["soll"], 60);
  // The global families again. Classic: hit 2 + decade 2 + tempo 1 - 6;
  // Second Song: tempo 1 + customer 3 - 6; Fast Tune: 1 - 6.
  EXPECT_EQ(titel_der(ph[5]["tracks"]),
            (std::vector<std::string>{"Classic", "Second Song", "Fast Tune"}));
  EXPECT_EQ(ph[6]["tracks"], Json::array());
  EXPECT_EQ(ph[6]["energie"], "finale");
  // The only later entry has an unreadable time, so the default of 60 minutes applies.
  EXPECT_EQ(ph[6]["dauer_min"], 60);
  EXPECT_EQ(ph[6]["soll"], 34);
  EXPECT_EQ(ph[7]["typ"], "moment");

  // Loud is the one title still unused, and the reserve pool keeps to the booking's style families
  // as well.
  EXPECT_EQ(p["rettung"], Json::array());
  EXPECT_EQ(p["applemusic"], Json::parse(R"J([{"title":"Unsere Liste","note":"",
      "url":"https://music.apple.com/x"}])J"));
  // The total is 4 + 1 + 3 tracks over the five music phases, two of which came out empty.
  EXPECT_EQ(p["summe"], Json::parse(R"J({"titel_gesamt":8,"musik_phasen":5,"mustplays_gesamt":5,
      "mustplays_lokal":1,"mustplays_offen":4})J"));

  // Keys of the plan in their fixed order.
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  // The expected order is not alphabetical, so this also relies on Json keeping its keys in
  // insertion order.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ok", "id", "datum", "occasion", "ort", "gaeste", "kunde",
                                      "ankunft", "styles", "mustplays", "phasen", "rettung",
                                      "applemusic", "fehlend", "bereitschaft", "summe"}));
}

TEST_F(Plan, FullPoolsNeverRepeatATitle) {
  buchung(8, R"J({"styles": ["Charts"], "timeline": [
    {"time": "17:00", "title": "Dinner"}, {"time": "19:05", "title": "Kurzer Block"},
    {"time": "19:05", "title": "Warm-up"}, {"time": "22:00", "title": "Hauptparty"},
    {"time": "01:30", "title": "Finale"}]})J",
          store::Wert{});
  engine::Bibliothek bib;
  // Half the titles run at 100 BPM and half at 125, leaving 150 for the calm dinner, which needs
  // 60. The phases and the reserve take 259 of the 300, so no pool runs short.
  for (int i = 0; i < 300; ++i)
    bib.push_back(titel("Filler " + std::to_string(i), "Song " + std::to_string(i),
                        i % 2 ? 100 : 125, i % 24, "pop"));
  const Json p = bauen(grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(bib)), 8);
  ASSERT_EQ(p["ok"], true);
  EXPECT_EQ(p["kunde"], "");
  std::vector<int> soll, ist;
  std::set<std::string> gesehen;
  std::size_t zahl = 0;
  for (const auto& ph : p["phasen"]) {
    soll.push_back(ph["soll"]);
    ist.push_back(static_cast<int>(ph["tracks"].size()));
    for (const auto& t : ph["tracks"]) {
      gesehen.insert(t["such"]);
      ++zahl;
      if (ph["ruhig"] == true) {
        EXPECT_LE(t["bpm"].get<int>(), 120);
      }
    }
  }
  for (const auto& t : p["rettung"]) {
    gesehen.insert(t["such"]);
    ++zahl;
  }
  EXPECT_EQ(soll, (std::vector<int>{60, 15, 60, 60, 34}));
  EXPECT_EQ(ist, soll);
  EXPECT_EQ(p["rettung"].size(), 30u);
  EXPECT_EQ(zahl, 60u + 15 + 60 + 60 + 34 + 30);
  // The set drops duplicates, so equal sizes mean that no title appears twice, neither across
  // phases nor in the reserve pool.
  EXPECT_EQ(gesehen.size(), zahl);
  EXPECT_EQ(p["summe"]["titel_gesamt"], zahl);
  // A booking without wishes counts as fully ready, with no division by zero wishes.
  EXPECT_EQ(p["bereitschaft"], Json::parse(R"J({"prozent":100,"offline_bereit":true,
      "zu_beschaffen":0,"zu_bestaetigen":0,"p0_offen":0})J"));
}

TEST_F(Plan, HandsTheSelectionEngineWhatEachPhaseAsksFor) {
  buchung(9, R"J({"styles": ["Afro", "Charts", "Schlager", "90er"], "songs": [
      {"title": "Hello – Lina Berg"}],
    "timeline": [
      {"time": "18:00", "title": "Dinner", "playlist": "Soul"},
      {"time": "20:00", "title": "Party", "detail": "Latino Block"},
      {"time": "21:00", "title": "Brautstrauß"}]})J");
  struct Aufruf {
    std::size_t n;
    bool ruhig;
    std::vector<int> dekaden;
    std::set<std::string> familien;
    std::optional<std::string> ziel;
    std::vector<std::string> regionen;
    std::set<std::string> kunden;
    std::optional<std::string> anlass;
    std::size_t benutzt;
  };
  std::vector<Aufruf> aufrufe;
  PartyplanDeps d = grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(
                                          engine::Bibliothek{titel("Lina Berg", "Hello", 100)}));
  d.session_gespielt = [] { return Schluessel{"x|y"}; };
  // Replaces the selection with a recorder. It copies what the optional pointers in Auswahl lead
  // to during the call, and adds one key to benutzt each time, so the later calls reveal whether
  // the same set is handed on.
  d.playlist_phase = [&](const engine::Bibliothek&, const Auswahl& a, Schluessel& benutzt) {
    aufrufe.push_back({a.n, a.ruhig, a.dekaden, a.familien, a.ziel_phase,
                       a.regionen ? *a.regionen : std::vector<std::string>{},
                       a.kunden_artists ? std::set<std::string>(a.kunden_artists->begin(),
                                                                a.kunden_artists->end())
                                        : std::set<std::string>{},
                       a.anlass, benutzt.size()});
    // Keys of the running session arrive separately from the used ones, which is why the first
    // call below sees just one used key.
    EXPECT_TRUE(a.gespielt && a.gespielt->count("x|y"));
    benutzt.insert("neu" + std::to_string(aufrufe.size()));
    return std::vector<Json>{Json::object()};
  };
  const Json p = bauen(d, 9);
  // Two music phases and the reserve pool; the moment at 21:00 asks for no titles.
  ASSERT_EQ(aufrufe.size(), 3u);
  // Dinner: calm from its canonical phase, soul (rnb) from its own text,
  // decades from the styles; the dinner phase tag is the target.
  EXPECT_EQ(aufrufe[0].n, 60u);  // 120 minutes
  EXPECT_TRUE(aufrufe[0].ruhig);
  EXPECT_EQ(aufrufe[0].familien, (std::set<std::string>{"rnb"}));
  EXPECT_EQ(aufrufe[0].dekaden, (std::vector<int>{1990}));
  EXPECT_EQ(aufrufe[0].ziel, "dinner");
  // "afro" names a region; charts (international) and schlager (deutsch) are
  // generic.
  EXPECT_EQ(aufrufe[0].regionen, (std::vector<std::string>{"afro"}));
  EXPECT_EQ(aufrufe[0].kunden, (std::set<std::string>{"linaberg"}));
  EXPECT_EQ(aufrufe[0].anlass, "hochzeit");
  EXPECT_EQ(aufrufe[0].benutzt, 1u);  // the found wish
  // Party: latin from "Latino", the party phase tag; the used keys grow.
  EXPECT_FALSE(aufrufe[1].ruhig);
  EXPECT_EQ(aufrufe[1].familien, (std::set<std::string>{"latin"}));
  EXPECT_EQ(aufrufe[1].ziel, "party");
  EXPECT_EQ(aufrufe[1].n, 34u);  // 60 minutes up to the moment at 21:00
  EXPECT_EQ(aufrufe[1].benutzt, 2u);
  // The reserve pool: 30 titles, never calm, global styles, no target.
  EXPECT_EQ(aufrufe[2].n, 30u);
  EXPECT_FALSE(aufrufe[2].ruhig);
  EXPECT_EQ(aufrufe[2].familien, (std::set<std::string>{"afro", "pop", "schlager"}));
  EXPECT_EQ(aufrufe[2].ziel, std::nullopt);
  EXPECT_EQ(aufrufe[2].benutzt, 3u);
  // The recorder returns one object per call, and the reserve pool counts towards the total too.
  EXPECT_EQ(p["summe"]["titel_gesamt"], 3);
  EXPECT_EQ(p["phasen"][2]["typ"], "moment");
}

TEST_F(Plan, FailuresAndReadiness) {
  buchung(1, "[]");
  buchung(2, R"J({"songs": [{"title": "A1 Wish"}, {"title": "Nope One"}, {"title": "Nope Two"},
    {"title": "Nope Three"}, {"title": "Nope Four"}, {"title": "Nope Five"},
    {"title": "Nope Six"}, {"title": "Nope Seven"}]})J");
  buchung(3, R"J({"songs": [{"title": "Perfect", "note": "offen Er\u00f6ffnungstanz"}]})J");
  PartyplanDeps d = grund_deps(pfad_, std::make_shared<const engine::Bibliothek>(
                                          engine::Bibliothek{titel("Kai", "A1 Wish", 120)}));
  EXPECT_EQ(bauen(d, 99), Json::parse(R"J({"ok":false,
      "fehler":"Auftrag nicht geladen - erst vorbereiten."})J"));
  // The stored text is valid JSON but not an object, which bauen reports by throwing, whereas an
  // unknown id comes back as an ordinary answer.
  EXPECT_THROW(bauen(d, 1), PlanFehler);
  EXPECT_EQ(partyplan(d, 1)["ok"], false);
  // 100 / 8 is 12.5 and comes out as 12, not 13.
  EXPECT_EQ(bauen(d, 2)["bereitschaft"]["prozent"], 12);  // 1 of 8
  const Json p3 = bauen(d, 3);
  // Offline readiness depends on nothing being left to procure; a wish that only waits for
  // confirmation keeps the percentage at 0 without blocking it.
  EXPECT_EQ(p3["bereitschaft"], Json::parse(R"J({"prozent":0,"offline_bereit":true,
      "zu_beschaffen":0,"zu_bestaetigen":1,"p0_offen":1})J"));
  EXPECT_EQ(p3["fehlend"][0]["prioritaet"], "P0");
  // With no database at this path the read fails, and partyplan has to turn that error into an
  // answer as well.
  d.kelvo = ordner_ / "fehlt.db";
  EXPECT_EQ(partyplan(d, 2)["ok"], false);
}

}  // namespace
}  // namespace kelvo::gigs
