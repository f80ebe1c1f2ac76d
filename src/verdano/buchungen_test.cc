/*
 * Runs the booking operations against a real storage, each fixture test once per engine, and the
 * plan and booking checks on their own without any storage. The fixture tests create DJs and
 * sessions directly in the storage, call Buchungen on that same storage, and read the outcome back
 * through it. Uploading a session and linking it to a booking are separate steps, so several tests
 * depend on whether the booking or the upload came first. Time is passed in as a number
 * throughout, which lets expiry and the edges of an evening be tested to the second.
 */
#include "verdano/buchungen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/zeit.h"
#include "verdano/speicher_test.h"

namespace kelvo::verdano {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// The plan matters to later tests: the couple stands in for an empty kunde in the app's rows, and
// the style "Afro" is what a wished "afro" must be matched with. id and version stay 0 until a
// booking is read back with hole.
Buchung buchung(const std::string& datum, const std::string& occasion = "Hochzeit") {
  Buchung b;
  b.datum = datum;
  b.occasion = occasion;
  b.kunde = "Familie Berg";
  b.plan = Json{{"facts", {{"couple", "Anna & Ben"}}}, {"styles", {"Afro"}}};
  return b;
}

// "YYYY-MM-DD HH:MM:SS" (UTC) of the seconds, as the app uploads times.
std::string utc(Sekunden s) { return utc_text(static_cast<Mikros>(s) * 1000000); }

// A session whose titles ran at the given times.
Sitzung gespielt(const std::string& uuid, const std::vector<Sekunden>& zeiten) {
  Sitzung s;
  s.source = "djay";
  s.source_uuid = uuid;
  for (std::size_t i = 0; i < zeiten.size(); ++i) {
    Titel t;
    // fuer_app has to number the titles itself: two titles uploaded as 10 and 11 come out as 1 and
    // 2.
    t.position = static_cast<std::int64_t>(i) + 10;  // the app's positions need not start at 1
    t.artist = "Artist " + std::to_string(i);
    t.title = "Titel " + std::to_string(i);
    t.played_at = utc(zeiten[i]);
    s.titel.push_back(std::move(t));
  }
  return s;
}

class VerdanoBuchungen : public ::testing::TestWithParam<std::string> {
 protected:
  // The name given here is also the one the account calls take later, such as sperren("anna",
  // true).
  std::int64_t dj(const std::string& name) { return sp.dj_anlegen(name, name, "hash", 1000); }
  // The booking each of the DJ's sessions is linked to, by source_uuid.
  std::map<std::string, std::optional<std::int64_t>> links(std::int64_t d) {
    std::map<std::string, std::optional<std::int64_t>> out;
    for (const auto& s : b.sitzungen(d)) out[s.source_uuid] = s.buchung_id;
    return out;
  }

  // The order of these members is binding: sp refers into t and b keeps a reference to sp, so t
  // must be built first and destroyed last.
  TestSpeicher t{GetParam()};
  Speicher& sp = *t.sp;
  Buchungen b{sp};
  // A fixed clock, so that a link or browser session can be tested exactly at its end, for
  // instance at jetzt + 3600.
  const Sekunden jetzt = 1'800'000'000;
};

TEST_P(VerdanoBuchungen, AnlegenAendernLoeschenNurFuerDenEigenenDj) {
  const auto anna = dj("anna"), otto = dj("otto");
  const auto id = b.anlegen(anna, buchung("2026-06-20"), jetzt);
  Buchung x;
  ASSERT_EQ(b.hole(anna, id, x), Ergebnis::ok);
  EXPECT_EQ(x.kunde, "Familie Berg");
  EXPECT_EQ(x.plan["facts"]["couple"], "Anna & Ben");
  EXPECT_EQ(b.hole(otto, id, x), Ergebnis::fremd);
  EXPECT_EQ(b.hole(anna, id + 100, x), Ergebnis::unbekannt);

  // Every change checks the owner; another DJ changes nothing.
  Buchung fremd = x;
  // This copy, and the two made below, need x to have kept its id and version through the two
  // failed hole calls above.
  fremd.kunde = "Otto";
  EXPECT_EQ(b.aendern(otto, fremd, jetzt), Ergebnis::fremd);
  EXPECT_EQ(b.loeschen(otto, id), Ergebnis::fremd);
  Ergebnis e;
  // A refusal returns none in place of the secret; only e tells fremd from voll.
  EXPECT_FALSE(b.link_anlegen(otto, id, 3600, jetzt, e));
  EXPECT_EQ(e, Ergebnis::fremd);
  // No wish is waiting here, and the answer is still fremd: ownership decides before there is
  // anything to accept.
  EXPECT_EQ(b.entscheiden(otto, id, std::nullopt, true, jetzt), Ergebnis::fremd);
  EXPECT_THAT(b.liste(otto), SizeIs(0));

  // Saving over a version someone else saved in between is refused.
  Buchung erste = x, zweite = x;
  // Both copies carry the same version, as if two browser tabs had opened the booking. The first
  // save raises the stored version by one, so the second no longer matches and must not overwrite
  // "Scheune".
  erste.ort = "Scheune";
  zweite.ort = "Saal";
  EXPECT_EQ(b.aendern(anna, erste, jetzt), Ergebnis::ok);
  EXPECT_EQ(b.aendern(anna, zweite, jetzt), Ergebnis::veraltet);
  ASSERT_EQ(b.hole(anna, id, x), Ergebnis::ok);
  EXPECT_EQ(x.ort, "Scheune");
  // aendern takes its booking as const, so erste still holds the old version. A caller who wants
  // to save again has to read the booking anew first.
  EXPECT_EQ(x.version, erste.version + 1);

  EXPECT_EQ(b.loeschen(anna, id), Ergebnis::ok);
  EXPECT_EQ(b.hole(anna, id, x), Ergebnis::unbekannt);
}

// The evening of a booking runs from 12:00 of its date to 10:00 of the next
// day, local time; a session goes by the middle one of its titles' times.
TEST_P(VerdanoBuchungen, SessionsFindenDenAbendIhrerBuchung) {
  const auto anna = dj("anna");
  const auto fenster = abend("2026-06-20");
  ASSERT_TRUE(fenster);
  // Noon to 10:00 the next day is 12 + 10 hours; a night on which the clocks change would differ.
  EXPECT_EQ(fenster->bis - fenster->von, 22 * 3600);  // no change of clocks in June
  const Sekunden von = fenster->von, bis = fenster->bis;
  struct Fall {
    const char* uuid;
    std::vector<Sekunden> zeiten;
    bool verknuepft;
  };
  // The evening includes its first second and excludes its last bound: von is in, bis is out. In
  // "mehrheit" the times are 10:00, 13:00 and 14:00; the middle one, 13:00, decides, although the
  // first lies before noon. "anderer-tag" is noon on 23 June, outside for now but used again
  // below.
  const std::vector<Fall> faelle = {
      {"mittag", {von}, true},
      {"davor", {von - 1}, false},
      {"nacht", {bis - 1}, true},
      {"morgen", {bis}, false},
      // One early title does not pull a session of the evening out of it.
      {"mehrheit", {von - 7200, von + 3600, von + 7200}, true},
      {"anderer-tag", {von + 86400 * 3}, false},
  };
  std::vector<Sitzung> sitzungen;
  for (const auto& f : faelle) sitzungen.push_back(gespielt(f.uuid, f.zeiten));
  // Uploaded while no booking exists, so the links checked next can only come from anlegen.
  sp.hochladen(anna, sitzungen, jetzt);

  const auto id = b.anlegen(anna, buchung("2026-06-20"), jetzt);
  auto l = links(anna);
  for (const auto& f : faelle)
    EXPECT_EQ(l[f.uuid], f.verknuepft ? std::optional(id) : std::nullopt) << f.uuid;

  // A second booking of the same date: the earlier one keeps the sessions;
  // moving the first to another date hands them over.
  const auto zweite = b.anlegen(anna, buchung("2026-06-20", "Geburtstag"), jetzt);
  // Both bookings cover noon of 20 June; the one created first wins, and the new one takes nothing
  // from it.
  EXPECT_EQ(links(anna)["mittag"], id);
  Buchung x;
  ASSERT_EQ(b.hole(anna, id, x), Ergebnis::ok);
  // One save moves sessions in both directions: "mittag" falls to the second booking, now alone on
  // 20 June, and "anderer-tag" starts exactly at the first second of the new evening.
  x.datum = "2026-06-23";
  ASSERT_EQ(b.aendern(anna, x, jetzt), Ergebnis::ok);
  l = links(anna);
  EXPECT_EQ(l["mittag"], zweite);
  EXPECT_EQ(l["anderer-tag"], id);

  // A new upload is linked by the server right after it is stored.
  sp.hochladen(anna, {gespielt("spaeter", {von + 5 * 3600})}, jetzt);
  // The title ran at 17:00 on 20 June, a date that only the second booking still has.
  b.verknuepfe(anna);
  EXPECT_EQ(links(anna)["spaeter"], zweite);
}

// The two sessions are set against what their times say: s1 lies in the evening but is put to no
// booking, s2 lies 30 days before it but is put to that booking. An automatic pass that touched
// either would show.
TEST_P(VerdanoBuchungen, VonHandZugeordnetBleibtBisZurueckAufAutomatisch) {
  const auto anna = dj("anna"), otto = dj("otto");
  const auto fenster = abend("2026-06-20");
  sp.hochladen(anna,
               {gespielt("s1", {fenster->von + 3600}), gespielt("s2", {fenster->von - 86400 * 30})},
               jetzt);
  const auto id = b.anlegen(anna, buchung("2026-06-20"), jetzt);
  const auto andere = b.anlegen(anna, buchung("2026-01-10"), jetzt);
  const auto fremde = b.anlegen(otto, buchung("2026-06-20"), jetzt);
  std::map<std::string, std::int64_t> sid;
  for (const auto& s : b.sitzungen(anna)) sid[s.source_uuid] = s.id;

  EXPECT_EQ(b.zuordnen(anna, sid["s2"], id, false), Ergebnis::ok);
  // An empty booking has two meanings, told apart by the last argument: false fixes "no booking"
  // by hand, true returns the session to the automatic link.
  EXPECT_EQ(b.zuordnen(anna, sid["s1"], std::nullopt, false), Ergebnis::ok);  // "no booking"
  // Both sides are checked, the booking here and the session in the next call. Neither refusal may
  // alter the choice just made for s1.
  EXPECT_EQ(b.zuordnen(anna, sid["s1"], fremde, false), Ergebnis::fremd);
  EXPECT_EQ(b.zuordnen(otto, sid["s1"], std::nullopt, false), Ergebnis::fremd);
  // Later changes of the bookings leave hand-made links alone.
  Buchung x;
  ASSERT_EQ(b.hole(anna, andere, x), Ergebnis::ok);
  // The change itself is irrelevant; saving any booking links the DJ's sessions anew, which would
  // give s1 to id if its hand-made choice were not respected.
  x.kunde = "neu";
  ASSERT_EQ(b.aendern(anna, x, jetzt), Ergebnis::ok);
  auto l = links(anna);
  EXPECT_EQ(l["s1"], std::nullopt);
  EXPECT_EQ(l["s2"], id);

  // The automatic link is worked out within this call; no verknuepfe follows before the check.
  EXPECT_EQ(b.zuordnen(anna, sid["s1"], std::nullopt, true), Ergebnis::ok);
  EXPECT_EQ(links(anna)["s1"], id);
  // Deleting the booking frees its sessions, also the hand-made ones.
  EXPECT_EQ(b.loeschen(anna, id), Ergebnis::ok);
  // Neither session finds a new booking: Otto's on the same date does not count for Anna, and her
  // other one is in January.
  l = links(anna);
  EXPECT_EQ(l["s1"], std::nullopt);
  EXPECT_EQ(l["s2"], std::nullopt);
}

TEST_P(VerdanoBuchungen, DieAppBekommtIhreZeilen) {
  const auto anna = dj("anna"), otto = dj("otto");
  const auto fenster = abend("2026-06-20");
  Buchung ohne_kunde = buchung("2026-06-20");
  // With kunde empty, the event_link row below must take its name from the couple in the plan.
  ohne_kunde.kunde = "";
  ohne_kunde.gaeste = 80;
  const auto id = b.anlegen(anna, ohne_kunde, jetzt);
  b.anlegen(otto, buchung("2026-06-20"), jetzt);
  sp.hochladen(anna,
               {gespielt("abend", {fenster->von + 3600, fenster->von + 3700}),
                gespielt("probe", {fenster->von - 86400})},
               jetzt);
  sp.hochladen(otto, {gespielt("otto-abend", {fenster->von + 3600})}, jetzt);
  // The bookings were there before the uploads, so nothing but this call links the new sessions.
  b.verknuepfe(anna);
  b.verknuepfe(otto);

  const Json j = b.fuer_app(anna);
  ASSERT_THAT(j["event_kontext"], SizeIs(1));
  const Json& k = j["event_kontext"][0];
  EXPECT_EQ(k["event_id"], id);
  EXPECT_EQ(k["datum"], "2026-06-20");
  EXPECT_EQ(k["gaeste"], 80);
  // plan_json is a text column holding JSON, so it is parsed a second time here.
  EXPECT_EQ(Json::parse(k["plan_json"].get<std::string>())["facts"]["couple"], "Anna & Ben");
  ASSERT_THAT(j["event_link"], SizeIs(1));
  // Compares the whole row, so an added, missing or renamed key fails as well. "probe", a day
  // before the evening, has no row.
  EXPECT_EQ(j["event_link"][0], (Json{{"session_uuid", "abend"},
                                      {"event_nr", id},
                                      {"occasion", "Hochzeit"},
                                      {"kunde", "Anna & Ben"},
                                      {"track_count", 2}}));
  // Only the linked session's titles, numbered from 1 in their order.
  ASSERT_THAT(j["play"], SizeIs(2));
  EXPECT_EQ(j["play"][0]["session_uuid"], "abend");
  EXPECT_EQ(j["play"][0]["position"], 1);
  EXPECT_EQ(j["play"][1]["position"], 2);
  EXPECT_EQ(j["play"][1]["title"], "Titel 1");
}

TEST_P(VerdanoBuchungen, KundenlinkWuenscheUndIhreGrenzen) {
  const auto anna = dj("anna");
  const auto id = b.anlegen(anna, buchung("2026-06-20"), jetzt);
  Ergebnis e;
  const auto geheimnis = b.link_anlegen(anna, id, 3600, jetzt, e);
  ASSERT_TRUE(geheimnis);
  auto z = b.zugang(*geheimnis, jetzt);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->buchung_id, id);
  // The end is exclusive: a link made for 3600 seconds no longer opens at jetzt + 3600.
  EXPECT_FALSE(b.zugang(*geheimnis, jetzt + 3600)) << "abgelaufen";
  EXPECT_FALSE(b.zugang(std::string(64, '0'), jetzt));

  auto wunsch = [](WunschArt art, const std::string& title) {
    Wunsch w;
    w.art = art;
    w.title = title;
    return w;
  };
  ASSERT_EQ(b.einreichen(
                *z,
                {wunsch(WunschArt::song, "Hello – Lina Berg"), wunsch(WunschArt::stil, "afro"),
                 wunsch(WunschArt::stil, "Schlager"), wunsch(WunschArt::playlist, "Unsere Lieder")},
                jetzt),
            Buchungen::Einsendung::ok);
  ASSERT_THAT(b.wuensche(anna, id), SizeIs(4));
  // Wishes of one form keep their order, so index 2 is "Schlager". It is rejected first; the next
  // call then accepts the three still open.
  EXPECT_EQ(b.entscheiden(anna, id, b.wuensche(anna, id)[2].id, false, jetzt), Ergebnis::ok);
  EXPECT_EQ(b.entscheiden(anna, id, std::nullopt, true, jetzt), Ergebnis::ok);
  Buchung x;
  ASSERT_EQ(b.hole(anna, id, x), Ergebnis::ok);
  // An accepted song is written with all three keys, empty ones included.
  EXPECT_EQ(x.plan["songs"], Json::parse(R"([{"title":"Hello – Lina Berg","note":"","url":""}])"));
  EXPECT_EQ(x.plan["styles"], Json::parse(R"(["Afro"])"))
      << "a style the plan has already, in any case";
  EXPECT_EQ(x.plan["playlists"][0]["title"], "Unsere Lieder");
  // "afro" counts as decided too, although it added nothing to the plan.
  for (const auto& w : b.wuensche(anna, id)) EXPECT_NE(w.status, WunschStatus::offen);

  // A flood: forms per hour per link, then wishes waiting per booking.
  Sekunden t = jetzt + 1;
  // The form sent above already counts, so starting at 1 adds 19 and reaches the 20 allowed. The
  // times are one second apart, all within the same hour, and the next form is refused.
  for (std::int64_t i = 1; i < EINSENDUNGEN_PRO_STUNDE; ++i)
    ASSERT_EQ(b.einreichen(*z, {wunsch(WunschArt::song, "x")}, t++), Buchungen::Einsendung::ok);
  EXPECT_EQ(b.einreichen(*z, {wunsch(WunschArt::song, "x")}, t), Buchungen::Einsendung::zu_oft);
  // A second link has its own hourly count, so only the booking's limit can refuse here. 19 songs
  // are still open, and 19 + 300 exceeds MAX_OFFEN, while the 300 alone would not.
  const auto zweiter = b.link_anlegen(anna, id, 86400, jetzt, e);
  auto z2 = b.zugang(*zweiter, jetzt);
  std::vector<Wunsch> viele(static_cast<std::size_t>(MAX_OFFEN), wunsch(WunschArt::song, "y"));
  EXPECT_EQ(b.einreichen(*z2, viele, t), Buchungen::Einsendung::zu_viele_offen);

  // Revoked: the link opens nothing, also a form opened before.
  ASSERT_EQ(b.link_widerrufen(anna, id, z2->link_id), Ergebnis::ok);
  EXPECT_FALSE(b.zugang(*zweiter, jetzt));
  // z2 was obtained while the link was valid; einreichen therefore has to check the link again and
  // not rely on the Zugang.
  EXPECT_EQ(b.einreichen(*z2, {wunsch(WunschArt::song, "z")}, t), Buchungen::Einsendung::weg);
  // At most MAX_LINKS valid links at once.
  for (std::int64_t i = 1; i < MAX_LINKS; ++i)
    ASSERT_TRUE(b.link_anlegen(anna, id, 86400, jetzt, e));
  // The first link is still valid at jetzt and the loop added four, which makes five. The revoked
  // one does not take up a place.
  EXPECT_FALSE(b.link_anlegen(anna, id, 86400, jetzt, e));
  EXPECT_EQ(e, Ergebnis::voll);
}

TEST_P(VerdanoBuchungen, SitzungenAnmeldenUndAbmelden) {
  const auto anna = dj("anna");
  b.web_anmelden(anna, "digest-1", "csrf-1", jetzt, jetzt + 60);
  auto w = b.web_sitzung("digest-1", jetzt);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->dj, anna);
  EXPECT_EQ(w->csrf, "csrf-1");
  EXPECT_FALSE(b.web_sitzung("digest-1", jetzt + 60)) << "abgelaufen";
  EXPECT_FALSE(b.web_sitzung("digest-2", jetzt));
  // Locking the account, a new password or revoking the tokens ends it.
  sp.sperren("anna", true);
  EXPECT_FALSE(b.web_sitzung("digest-1", jetzt));
  sp.sperren("anna", false);
  // Locking only suspends: the same browser session works again once the account is unlocked. A
  // new password, tested next, ends it although the account stays open.
  EXPECT_TRUE(b.web_sitzung("digest-1", jetzt));
  sp.passwort_setzen("anna", "neu");
  EXPECT_FALSE(b.web_sitzung("digest-1", jetzt));
  // Each way of ending a session needs a fresh sign-in, as the one before is already gone.
  b.web_anmelden(anna, "digest-3", "csrf-3", jetzt, jetzt + 60);
  sp.tokens_widerrufen("anna");
  EXPECT_FALSE(b.web_sitzung("digest-3", jetzt));
  b.web_anmelden(anna, "digest-4", "csrf-4", jetzt, jetzt + 60);
  b.web_abmelden("digest-4");
  EXPECT_FALSE(b.web_sitzung("digest-4", jetzt));
}

// The suite name must be that of the fixture class; engine_name labels each run with its engine.
INSTANTIATE_TEST_SUITE_P(Verdano, VerdanoBuchungen, beide_engines(), engine_name);

// Each case breaks one rule and names a fragment of the expected reason, so a plan refused for the
// wrong reason fails too.
TEST(VerdanoPlan, FalscheEingabenMitGrund) {
  const std::string lang(MAX_KURZ + 1, 'x');
  struct Fall {
    const char* name;
    Json plan;
    const char* grund;
  };
  Json viele = Json::array();
  // The <= is deliberate: it makes 501 songs, one more than allowed, just as lang is one byte too
  // long.
  for (std::size_t i = 0; i <= MAX_SONGS; ++i) viele.push_back({{"title", "t"}});
  // Mind the braces: {{"title", "x"}} is an object, while a further pair around it makes a list
  // holding that object. List entries are counted from 1 in the reasons.
  const std::vector<Fall> faelle = {
      {"kein Objekt", Json::array(), "kein JSON-Objekt"},
      {"facts falsch", {{"facts", "Anna"}}, "facts ist kein Objekt"},
      {"couple Zahl", {{"facts", {{"couple", 3}}}}, "couple ist kein Text"},
      {"styles Text", {{"styles", "Afro"}}, "styles ist keine Liste"},
      {"style Zahl", {{"styles", {1}}}, "kein Text"},
      {"songs Objekt", {{"songs", {{"title", "x"}}}}, "songs ist keine Liste"},
      {"song Text", {{"songs", {"Hello"}}}, "Wunsch 1 ist kein Objekt"},
      {"zu viele songs", {{"songs", viele}}, "mehr als 500"},
      {"title zu lang", {{"songs", {{{"title", lang}}}}}, "laenger als 300"},
      {"link javascript",
       {{"songs", {{{"title", "x"}, {"url", "javascript:alert(1)"}}}}},
       "kein Link"},
      {"uhrzeit", {{"timeline", {{{"time", "25:00"}}}}}, "keine Uhrzeit"},
      {"iso", {{"timeline", {{{"iso", "2026-02-30T19:00"}}}}}, "kein Zeitpunkt"},
      {"steuerzeichen", {{"timeline", {{{"title", std::string("a\x01")}}}}}, "Steuerzeichen"},
      {"utf8", {{"playlists", {{{"title", "ok"}, {"note", std::string("\xc3\x28")}}}}}, "UTF-8"},
  };
  for (const auto& f : faelle) {
    std::optional<std::string> g;
    try {
      g = pruefe_plan(f.plan);
    } catch (const std::exception& e) {
      g = e.what();  // the invalid UTF-8 case cannot be dumped; the check must come first
    }
    // Has to stop the test here, since the next line reads the reason out of g.
    ASSERT_TRUE(g) << f.name;
    EXPECT_THAT(*g, HasSubstr(f.grund)) << f.name;
  }
  // Unknown keys stay; line breaks in notes are fine; an empty plan is fine.
  EXPECT_EQ(pruefe_plan(Json::parse(R"({"eigenes":[1,2],"songs":[{"title":"a","note":"x\ny"}]})")),
            std::nullopt);
  EXPECT_EQ(pruefe_plan(Json::object()), std::nullopt);

  // 2026 is no leap year, so 29 February does not exist; in 2028 it does. From here on each wrong
  // field is put right before the next is broken, so that only one reason can apply.
  Buchung b = buchung("2026-02-29");
  EXPECT_THAT(pruefe_buchung(b).value_or(""), HasSubstr("Kalendertag"));
  b.datum = "2028-02-29";
  EXPECT_EQ(pruefe_buchung(b), std::nullopt);
  b.ankunft = "7 Uhr";
  EXPECT_THAT(pruefe_buchung(b).value_or(""), HasSubstr("Ankunft"));
  b.ankunft = "07:00";
  b.gaeste = -1;
  EXPECT_THAT(pruefe_buchung(b).value_or(""), HasSubstr("Gaeste"));
}

}  // namespace
}  // namespace kelvo::verdano
