/*
 * Runs the same storage tests on SQLite and PostgreSQL: each parameterised test gets its own
 * freshly migrated TestSpeicher, creates accounts, uploads sessions and compares the returned rows
 * and counters. Sessions are written as lists of display keys which folge splits into artist and
 * title, so the keys that go in are the ones expected back at both ends of a transition. Times are
 * plain numbers passed into the calls, so expected results can be worked out by hand. Two tests
 * outside the parameterised suite open storages whose database is not there.
 */
#include "verdano/speicher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <set>
#include <thread>

#include "keys/schluessel.h"
#include "verdano/speicher_test.h"

namespace kelvo::verdano {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Sets just the three fields the tests need; the optional ones stay unset unless a test fills them
// itself.
Titel titel(std::int64_t position, const std::string& artist, const std::string& title) {
  Titel t;
  t.position = position;
  t.artist = artist;
  t.title = title;
  return t;
}

// The source is fixed, so two sessions of one DJ differ by uuid alone unless a test changes the
// source afterwards.
Sitzung sitzung(const std::string& uuid, std::vector<Titel> titel) {
  Sitzung s;
  s.source = "djay";
  s.source_uuid = uuid;
  s.titel = std::move(titel);
  return s;
}

// Songs of the collective memory and their display keys.
const std::string A = keys::anzeige_key("Ann", "Eins"), B = keys::anzeige_key("Bob", "Zwei"),
                  C = keys::anzeige_key("Cid", "Drei"), D = keys::anzeige_key("Ärzte", "Vier");

// A session of the given songs in position order (display keys split back
// into artist and title).
Sitzung folge(const std::string& uuid, const std::vector<std::string>& songs) {
  // Positions count from 1, because the size is read before the new title is appended: the first
  // song gets 0 + 1.
  std::vector<Titel> t;
  for (const auto& s : songs) {
    // Splits at the first separator, so an artist must not contain it. Offsets are bytes: the dash
    // takes three in UTF-8 and the blanks two, so for "Ann — Eins" the separator is at 3 and the
    // title starts at 3 + 5 = 8.
    const auto strich = s.find(" — ");
    t.push_back(titel(static_cast<std::int64_t>(t.size()) + 1, s.substr(0, strich),
                      s.substr(strich + std::string(" — ").size())));
  }
  return sitzung(uuid, std::move(t));
}

// GoogleTest builds a new fixture for each test and parameter, so no test sees accounts or
// sessions of another.
class VerdanoSpeicher : public ::testing::TestWithParam<std::string> {
 protected:
  // Display name and hash are derived from the name, and the creation time is always 1000; tests
  // that care about these values call dj_anlegen themselves.
  std::int64_t dj(const std::string& name) {
    return sp.dj_anlegen(name, "DJ " + name, "hash-" + name, 1000);
  }
  Konto konto(const std::string& name) {
    for (auto& k : sp.konten())
      if (k.name == name) return k;
    // A missing account marks the test as failed but does not stop it; the empty Konto lets the
    // caller's comparison run on.
    ADD_FAILURE() << "kein Konto " << name;
    return {};
  }

  // Must stay declared before sp: members are initialised in this order, and sp binds to the
  // storage t has opened.
  TestSpeicher t{GetParam()};
  Speicher& sp = *t.sp;
};

TEST_P(VerdanoSpeicher, MigrationZweimalLaesstDatenStehen) {
  const auto anna = dj("anna");
  sp.migriere();
  // A second process on the same database migrates as well.
  auto zweiter = oeffne_speicher(t.datenbank);
  // The tables already exist and hold an account here; migrating again must leave that account and
  // its id as they are.
  zweiter->migriere();
  EXPECT_EQ(zweiter->art(), GetParam());
  EXPECT_TRUE(zweiter->erreichbar());
  ASSERT_THAT(zweiter->konten(), SizeIs(1));
  EXPECT_EQ(zweiter->konten()[0].id, anna);
  // Writing through the first handle shows that it still works after the other one has migrated.
  dj("bert");
  EXPECT_THAT(sp.konten(), SizeIs(2));
}

TEST_P(VerdanoSpeicher, Konten) {
  // bert is created before anna, so the list below comes out right only if it is sorted by name
  // and not by creation.
  const auto bert = sp.dj_anlegen("bert", "Bert B.", "h-bert", 2000);
  const auto anna = sp.dj_anlegen("anna", "Anna A.", "h-anna", 1000);
  EXPECT_NE(anna, bert);
  // The name alone decides: another display name and another hash do not make a second "anna"
  // acceptable.
  EXPECT_THROW(sp.dj_anlegen("anna", "Andere", "h-x", 3000), KontoGibtEs);

  auto d = sp.anmeldedaten("anna");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, anna);
  EXPECT_EQ(d->anzeige, "Anna A.");
  EXPECT_EQ(d->hash, "h-anna");
  EXPECT_FALSE(d->gesperrt);
  EXPECT_FALSE(sp.anmeldedaten("niemand"));

  EXPECT_TRUE(sp.passwort_setzen("anna", "h-neu"));
  // An unknown name is reported by the return value, not by an exception; sperren below does the
  // same.
  EXPECT_FALSE(sp.passwort_setzen("niemand", "h-neu"));
  EXPECT_EQ(sp.anmeldedaten("anna")->hash, "h-neu");
  EXPECT_EQ(sp.anmeldedaten("bert")->hash, "h-bert");

  EXPECT_TRUE(sp.sperren("anna", true));
  EXPECT_TRUE(sp.anmeldedaten("anna")->gesperrt);
  EXPECT_FALSE(sp.anmeldedaten("bert")->gesperrt);
  EXPECT_TRUE(sp.sperren("anna", false));
  EXPECT_FALSE(sp.anmeldedaten("anna")->gesperrt);
  EXPECT_FALSE(sp.sperren("niemand", true));

  sp.token_anlegen(anna, "d1", 5000);
  sp.token_anlegen(anna, "d2", 6000);
  sp.hochladen(anna, {folge("u1", {A, B, C})}, 7000);
  const auto k = sp.konten();
  ASSERT_THAT(k, SizeIs(2));
  EXPECT_EQ(k[0].name, "anna");  // by name
  EXPECT_EQ(k[0].id, anna);
  EXPECT_EQ(k[0].anzeige, "Anna A.");
  EXPECT_EQ(k[0].angelegt, 1000);
  EXPECT_FALSE(k[0].gesperrt);
  EXPECT_EQ(k[0].tokens, 2);
  // The later of the two token times, 5000 and 6000. The upload at 7000 does not count as a use.
  EXPECT_EQ(k[0].zuletzt, 6000);
  EXPECT_EQ(k[0].sessions, 1);
  EXPECT_EQ(k[0].titel, 3);
  EXPECT_EQ(k[1].name, "bert");
  EXPECT_EQ(k[1].tokens, 0);
  EXPECT_EQ(k[1].zuletzt, std::nullopt);
  EXPECT_EQ(k[1].sessions, 0);
  EXPECT_EQ(k[1].titel, 0);

  // The result tells three cases apart: the number revoked, 0 for an account with no token left,
  // and nullopt for a name without an account.
  EXPECT_EQ(sp.tokens_widerrufen("anna"), 2);
  EXPECT_EQ(sp.tokens_widerrufen("anna"), 0);
  EXPECT_EQ(sp.tokens_widerrufen("niemand"), std::nullopt);
  EXPECT_EQ(konto("anna").tokens, 0);
}

TEST_P(VerdanoSpeicher, TokenGiltNurFuerOffeneKonten) {
  const auto anna = dj("anna"), bert = dj("bert");
  sp.token_anlegen(anna, "digest-a", 1000);
  sp.token_anlegen(bert, "digest-b", 1000);
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1000), anna);
  EXPECT_EQ(sp.dj_zum_token("digest-b", 1000), bert);
  EXPECT_EQ(sp.dj_zum_token("digest-x", 1000), std::nullopt);

  // The use is recorded at most once a minute.
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1050), anna);
  // 1050 is just 50 seconds after the recorded 1000, so the old time stays; 1100 is 100 seconds
  // after it and is recorded.
  EXPECT_EQ(konto("anna").zuletzt, 1000);
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1100), anna);
  EXPECT_EQ(konto("anna").zuletzt, 1100);

  // Locking suspends the token without removing it: after unlocking, the same digest works again.
  // Revoking further down is final.
  sp.sperren("anna", true);
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1200), std::nullopt);
  EXPECT_EQ(sp.dj_zum_token("digest-b", 1200), bert);
  sp.sperren("anna", false);
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1200), anna);

  EXPECT_EQ(sp.tokens_widerrufen("anna"), 1);
  EXPECT_EQ(sp.dj_zum_token("digest-a", 1300), std::nullopt);
  EXPECT_EQ(sp.dj_zum_token("digest-b", 1300), bert);
}

TEST_P(VerdanoSpeicher, FehlversucheJeSchluesselImZeitfenster) {
  // One call records a failure under each given key at the same time. The last argument is the age
  // limit for old entries; 0 keeps them all.
  sp.fehlversuch({"konto:anna", "adresse:10.0.0.1"}, 1000, 0);
  sp.fehlversuch({"konto:anna", "adresse:10.0.0.2"}, 1030, 0);
  // The start of the window is inclusive: from 1000 both failures count, from 1001 just the one at
  // 1030, from 1031 none.
  EXPECT_EQ(sp.fehlversuche("konto:anna", 1000), 2);
  EXPECT_EQ(sp.fehlversuche("konto:anna", 1001), 1);
  EXPECT_EQ(sp.fehlversuche("konto:anna", 1031), 0);
  EXPECT_EQ(sp.fehlversuche("adresse:10.0.0.1", 0), 1);
  EXPECT_EQ(sp.fehlversuche("konto:bert", 0), 0);

  // Recording drops what is older than `alt`, under every key.
  sp.fehlversuch({"konto:bert"}, 5000, 1010);
  // The limit 1010 removed the failure at 1000 and kept the one at 1030, although this call was
  // for bert's key. The first address had only the older one and drops to 0.
  EXPECT_EQ(sp.fehlversuche("konto:anna", 0), 1);
  EXPECT_EQ(sp.fehlversuche("adresse:10.0.0.1", 0), 0);
  EXPECT_EQ(sp.fehlversuche("adresse:10.0.0.2", 0), 1);
  EXPECT_EQ(sp.fehlversuche("konto:bert", 0), 1);
}

TEST_P(VerdanoSpeicher, UploadZaehltNeueUndBekannteSessions) {
  const auto anna = dj("anna"), bert = dj("bert");
  Sitzung s1 = folge("u1", {A, B, C}), s2 = folge("u2", {A, B});
  // Played backwards, this session yields D→C, C→B and B→A, which only one DJ has, so they stay
  // out of the shared list checked at the end.
  Sitzung s3 = folge("u3", {D, C, B, A});
  // Every optional field set, in a title of its own.
  s3.started_at = "2024-05-01T20:00:00Z";
  s3.ended_at = "2024-05-02T02:00:00Z";
  s3.titel[0].played_at = "2024-05-01T20:00:00Z";
  s3.titel[0].bpm = 123.45;
  s3.titel[0].tonart = "8A";
  s3.titel[0].energie = 70;
  // The same uuid from another program is another session.
  Sitzung s1_serato = s1;
  s1_serato.source = "serato";

  // s1 appears twice in a single upload: the second copy counts as known and its titles are not
  // added, so titel is 3 + 2 = 5.
  auto u = sp.hochladen(anna, {s1, s2, s1}, 2000);
  EXPECT_EQ(u.neu, 2);
  EXPECT_EQ(u.schon, 1);
  EXPECT_EQ(u.titel, 5);
  EXPECT_EQ(u.sessions, 2);
  EXPECT_EQ(u.titel_gesamt, 5);

  // s2 is known already; s3 brings 4 titles and the serato copy 3, which makes 7 new ones and 5 +
  // 7 = 12 in total.
  u = sp.hochladen(anna, {s2, s3, s1_serato}, 3000);
  EXPECT_EQ(u.neu, 2);
  EXPECT_EQ(u.schon, 1);
  EXPECT_EQ(u.titel, 7);
  EXPECT_EQ(u.sessions, 4);
  EXPECT_EQ(u.titel_gesamt, 12);

  // An empty upload is valid and still reports the totals of the account.
  u = sp.hochladen(anna, {}, 4000);
  EXPECT_EQ(u.neu + u.schon + u.titel, 0);
  EXPECT_EQ(u.sessions, 4);

  // Sessions belong to their DJ.
  u = sp.hochladen(bert, {s1}, 5000);
  EXPECT_EQ(u.neu, 1);
  EXPECT_EQ(u.schon, 0);
  EXPECT_EQ(u.sessions, 1);
  EXPECT_EQ(u.titel_gesamt, 3);

  EXPECT_EQ(konto("anna").sessions, 4);
  EXPECT_EQ(konto("anna").titel, 12);
  EXPECT_EQ(konto("bert").titel, 3);
  // Repeats added nothing to the transitions: A→B from s1, s2, s1_serato
  // and bert's s1; B→C from s1, s1_serato and bert's s1.
  EXPECT_THAT(sp.gemeinsam(2, 100), ElementsAre(Uebergang{A, B, 4}, Uebergang{B, C, 3}));
  EXPECT_THAT(sp.pruefen(), ::testing::IsEmpty());
}

TEST_P(VerdanoSpeicher, GleichzeitigeUploadsSpeichernJedeSessionEinmal) {
  const std::int64_t djs[] = {dj("anna"), dj("bert")};
  constexpr int SESSIONS = 40, JE_DJ = 3;
  std::vector<Sitzung> sitzungen;
  // The third song differs per session, so each session adds a transition of its own that can be
  // counted separately afterwards.
  for (int i = 0; i < SESSIONS; ++i)
    sitzungen.push_back(
        folge("u" + std::to_string(i), {A, B, keys::anzeige_key("Nr", std::to_string(i))}));

  // Holds the threads until all six have arrived, so that their uploads overlap as much as
  // possible.
  std::latch start(2 * JE_DJ);
  // Sized before the threads start; each thread writes its own slot, so no lock is needed.
  std::vector<UploadStand> stand(2 * JE_DJ);
  std::vector<std::string> fehler(2 * JE_DJ);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * JE_DJ; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // An exception leaving a thread would end the whole test program, so its text is kept and
      // compared after the join.
      try {
        stand[i] = sp.hochladen(djs[i % 2], sitzungen, 9000);
      } catch (const std::exception& e) {
        fehler[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();

  // Which thread stores a session is open, but the sums per DJ are not: 40 new, 40 * 2 = 80 known
  // and 40 * 3 = 120 titles.
  for (int d = 0; d < 2; ++d) {
    std::int64_t neu = 0, schon = 0, titel = 0;
    for (int i = d; i < 2 * JE_DJ; i += 2) {
      EXPECT_EQ(fehler[i], "");
      neu += stand[i].neu;
      schon += stand[i].schon;
      titel += stand[i].titel;
    }
    EXPECT_EQ(neu, SESSIONS);
    EXPECT_EQ(schon, SESSIONS * (JE_DJ - 1));
    EXPECT_EQ(titel, SESSIONS * 3);
  }
  EXPECT_EQ(konto("anna").sessions, SESSIONS);
  EXPECT_EQ(konto("bert").titel, SESSIONS * 3);
  const auto g = sp.gemeinsam(2, 1000);
  // A→B plus one transition per session gives 41. A→B was played in 40 sessions of both DJs, so n
  // is 80; the others have one play per DJ.
  ASSERT_THAT(g, SizeIs(SESSIONS + 1));
  EXPECT_EQ(g[0], (Uebergang{A, B, 2 * SESSIONS}));
  for (std::size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g[i].n, 2) << g[i].nach;
  EXPECT_THAT(sp.pruefen(), ::testing::IsEmpty());
}

TEST_P(VerdanoSpeicher, GemeinsameUebergaenge) {
  std::vector<std::int64_t> d;
  for (const char* n : {"d1", "d2", "d3", "d4"}) d.push_back(dj(n));
  const std::string E = keys::anzeige_key("Eve", "Fünf"), F = keys::anzeige_key("Fay", "Sechs");
  const std::string X = keys::anzeige_key("Xi", "Loop");
  // A→B: d1 twice, d2, d3 (n 4). B→C: d1, d2, d4. A→C: d2, d3, d4.
  // A→D: d1, d3, d4 (all three n 3). E→F: d1 ten times but alone.
  // X→X by three DJs is no transition.
  Sitzung bc_d2 = folge("bc", {C, B});  // listed out of order:
  bc_d2.titel[0].position = 9;          // C is played after B
  sp.hochladen(
      d[0],
      {folge("ab1", {A, B}), folge("ab2", {X, X, A, B}), folge("bc", {B, C}), folge("ad", {A, D})},
      1000);
  sp.hochladen(d[1], {folge("ab", {A, B}), bc_d2, folge("ac", {A, C}), folge("xx", {X, X})}, 1000);
  sp.hochladen(
      d[2], {folge("ab", {A, B}), folge("ac", {A, C}), folge("ad", {A, D}), folge("xx", {X, X, X})},
      1000);
  sp.hochladen(d[3], {folge("bc", {B, C}), folge("ac", {A, C}), folge("ad", {A, D})}, 1000);
  std::vector<Sitzung> ef;
  for (int i = 0; i < 10; ++i) ef.push_back(folge("ef" + std::to_string(i), {E, F}));
  sp.hochladen(d[0], ef, 1000);

  // By n, then von, then nach (bytes: "Ärzte" after every ASCII name).
  EXPECT_THAT(sp.gemeinsam(3, 100), ElementsAre(Uebergang{A, B, 4}, Uebergang{A, C, 3},
                                                Uebergang{A, D, 3}, Uebergang{B, C, 3}));
  // The limit cuts the sorted list, so the top rows remain.
  EXPECT_THAT(sp.gemeinsam(3, 2), ElementsAre(Uebergang{A, B, 4}, Uebergang{A, C, 3}));
  EXPECT_THAT(sp.gemeinsam(3, 0), ::testing::IsEmpty());
  // The first argument counts different DJs, not plays: A→B has n 4 but comes from three DJs.
  EXPECT_THAT(sp.gemeinsam(4, 100), ::testing::IsEmpty());
  const auto alle = sp.gemeinsam(1, 100);
  EXPECT_THAT(alle, ElementsAre(Uebergang{E, F, 10}, Uebergang{A, B, 4}, Uebergang{A, C, 3},
                                Uebergang{A, D, 3}, Uebergang{B, C, 3}, Uebergang{X, A, 1}));
  // Pins the format of the display key, which folge relies on when it splits songs.
  EXPECT_EQ(A, "Ann — Eins");
  EXPECT_THAT(sp.pruefen(), ::testing::IsEmpty());
}

// Texts with the characters that quoting and list syntax of the databases
// use come back byte for byte, as titles and as transition keys.
TEST_P(VerdanoSpeicher, TexteMitSonderzeichenUnveraendert) {
  const std::int64_t d = dj("anna");
  const std::vector<std::string> songs = {
      keys::anzeige_key("A \"B\" \\C", "{x,y}"), keys::anzeige_key("NULL", " blanks "),
      keys::anzeige_key("", "$1 ' ; --"), keys::anzeige_key("Ärzte", "Z\u00fcge\t\n")};
  auto u = sp.hochladen(d, {folge("s", songs)}, 1000);
  EXPECT_EQ(u.neu, 1);
  EXPECT_EQ(u.titel, 4);
  const auto g = sp.gemeinsam(1, 10);
  ASSERT_THAT(g, SizeIs(3));
  // A set, since the order of the three transitions, each with n 1, is not the point here.
  std::set<std::pair<std::string, std::string>> paare;
  for (const auto& x : g) paare.emplace(x.von, x.nach);
  EXPECT_EQ(paare, (std::set<std::pair<std::string, std::string>>{
                       {songs[0], songs[1]}, {songs[1], songs[2]}, {songs[2], songs[3]}}));
  EXPECT_THAT(sp.pruefen(), ::testing::IsEmpty());
}

TEST_P(VerdanoSpeicher, NeuestesBundleWirdAusgeliefert) {
  EXPECT_EQ(sp.bundle_version(), std::nullopt);
  EXPECT_EQ(sp.bundle_daten(), std::nullopt);
  std::string bytes;
  // Each byte value four times, 1024 bytes in all, including zero bytes and bytes that are not
  // valid UTF-8.
  for (int i = 0; i < 256 * 4; ++i) bytes.push_back(static_cast<char>(i & 0xff));
  sp.bundle_ablegen("v1", "PK alt", 1000);
  sp.bundle_ablegen("v2", bytes, 2000);
  EXPECT_EQ(sp.bundle_version(), "v2");
  EXPECT_EQ(sp.bundle_daten(), bytes);
}

TEST_P(VerdanoSpeicher, PruefenFindetBeschaedigteDaten) {
  const auto anna = dj("anna"), bert = dj("bert");
  sp.hochladen(anna, {folge("u1", {A, B, C})}, 1000);
  sp.hochladen(bert, {folge("u1", {A, B, C})}, 1000);
  ASSERT_THAT(sp.pruefen(), ::testing::IsEmpty());
  // Raw SQL goes around the interface on purpose. The row is removed for anna alone, so bert's
  // identical session stays whole.
  t.sql("DELETE FROM play WHERE nr = 2 AND dj_id = " + std::to_string(anna));
  t.sql("UPDATE uebergang SET n = n + 1");
  EXPECT_THAT(sp.pruefen(), SizeIs(3));
}

INSTANTIATE_TEST_SUITE_P(Engines, VerdanoSpeicher, beide_engines(), engine_name);

TEST(VerdanoSpeicherOhneDatenbank, SqliteDateiFehlt) {
  testing::TempOrdner o;
  // Opening succeeds without a database file; the failure shows up on use, as SpeicherWeg.
  auto sp = oeffne_speicher(o / "fehlt.sqlite");
  EXPECT_EQ(sp->art(), "sqlite");
  EXPECT_FALSE(sp->erreichbar());
  EXPECT_THROW(sp->konten(), SpeicherWeg);
  EXPECT_THROW(sp->hochladen(1, {folge("u1", {A, B})}, 1000), SpeicherWeg);
  // Never created by anything but the migration.
  EXPECT_FALSE(std::filesystem::exists(o / "fehlt.sqlite"));
}

TEST(VerdanoSpeicherOhneDatenbank, PostgresOhneServer) {
  testing::TempOrdner o;  // a socket folder where no server listens
  // Both spellings of the URI scheme must select the PostgreSQL engine. The host parameter names a
  // folder, which libpq takes as the place of a Unix socket.
  for (const char* schema : {"postgresql://", "postgres://"}) {
    auto sp = oeffne_speicher(schema + std::string("kelvo@/postgres?host=") + o.pfad(), {2, 1000});
    EXPECT_EQ(sp->art(), "postgresql");
    EXPECT_FALSE(sp->erreichbar());
    EXPECT_THROW(sp->migriere(), SpeicherWeg);
    EXPECT_THROW(sp->dj_zum_token("d", 1000), SpeicherWeg);
  }
}

}  // namespace
}  // namespace kelvo::verdano
