/*
 * Checks the configuration module from pure text up to files on disk. The parser and writer tests
 * work on strings alone, while the file tests each get their own temporary folder and go through
 * loading, changing and saving. There the raw file helpers bypass the module, so what lies on disk
 * is compared byte for byte and not through the reader under test. Where several inputs share one
 * expectation, a table of cases drives a loop, and the failing input is streamed into the message.
 */
#include "konfig/konfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/plattform.h"
#include "base/umgebung.h"

namespace kelvo::konfig {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fresh folder per test, removed afterwards.
struct TempOrdner {
  fs::path pfad;
  // mkdtemp fills in the six X in place and returns the same buffer, so it needs a writable
  // string; pfad takes its own copy before `muster` is gone.
  TempOrdner() {
    std::string muster = (fs::temp_directory_path() / "konfig_test.XXXXXX").string();
    pfad = ::mkdtemp(muster.data());
  }
  ~TempOrdner() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the whole test program.
    std::error_code ec;
    fs::remove_all(pfad, ec);
  }
  // Gives a string because the functions under test take one; `name` may contain a subfolder, as
  // in "echt/c.conf".
  std::string operator/(const std::string& name) const { return (pfad / name).string(); }
};

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed when the
// statement ends and the next call already sees the full text.
void schreibe(const std::string& pfad, const std::string& text) {
  std::ofstream(pfad, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so tests that care whether it exists ask
// fs::exists.
std::string lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Follows a symbolic link to its target, so the bits are those of the real file.
unsigned modus(const std::string& pfad) {
  return static_cast<unsigned>(fs::status(pfad).permissions() & fs::perms::mask);
}

// Keeps the file order, so comparing with ElementsAre checks the order of the sections as well as
// their presence.
std::vector<std::string> namen(const Konfig& k) {
  std::vector<std::string> n;
  for (const auto& s : k.sektionen()) n.push_back(s.name);
  return n;
}

TEST(LiesKonfig, EntriesSeparatorsCommentsAndCase) {
  Konfig k = lies_konfig(
      "# hand-edited\n"
      "[verdano]\n"
      "  Token =  abc  \n"
      "url: https://host:8443/x=1\n"
      "   ; indented comment\n"
      "name = a: b\n"
      "[Verdano]\n"
      "leer =\n");
  // Two sections that differ only in case stand side by side without counting as a duplicate.
  EXPECT_THAT(namen(k), ElementsAre("verdano", "Verdano"));
  EXPECT_EQ(k.wert("verdano", "token"), "abc");
  EXPECT_EQ(k.wert("verdano", "TOKEN"), "abc");
  // The first "=" or ":" of the line separates.
  EXPECT_EQ(k.wert("verdano", "url"), "https://host:8443/x=1");
  // The "=" comes before the ":" here, so the colon is part of the value.
  EXPECT_EQ(k.wert("verdano", "name"), "a: b");
  EXPECT_EQ(k.wert("Verdano", "leer"), "");
  // The key exists with an empty value: wert returns "", while gesetzt reports it as absent.
  EXPECT_FALSE(k.gesetzt("Verdano", "leer"));
  EXPECT_FALSE(k.wert("VERDANO", "token"));
  EXPECT_EQ(k.sektionen()[0].eintraege[0].first, "token");
}

// The literal with the invalid byte is split before "B" because a hex escape swallows each hex
// digit that follows; unsplit it would read as \xFFB.
TEST(LiesKonfig, ByteOrderMarkAndWindowsLineEnds) {
  Konfig k = lies_konfig("\xEF\xBB\xBF[verdano]\r\ntoken = x\r\n\r\n[bibliothek]\r\n");
  EXPECT_EQ(k.wert("verdano", "token"), "x");
  EXPECT_TRUE(k.hat_sektion("bibliothek"));
  // Bytes that are not UTF-8 become U+FFFD, so every value is valid text.
  EXPECT_EQ(lies_konfig("[a]\nx = A\xFF"
                        "B\n")
                .wert("a", "x"),
            "A\xEF\xBF\xBD"
            "B");
}

TEST(LiesKonfig, MultiLineValues) {
  Konfig k = lies_konfig(
      "[bibliothek]\n"
      "extra_ordner = /a\n"
      "\t/b\n"
      "\n"
      "    /c\n"
      "  # a comment inside the value is skipped\n"
      "\t/d  \n"
      "\n"
      "\n"
      "  # deeper than the key, so it would continue the value above\n"
      "[zwei]\n"
      "  eingerueckt = 1\n"
      "  nicht_weiter = 2\n"
      "     weiter\n"
      "[app]\n"
      "leer_start =\n"
      "\tzweite\n");
  // The empty line between /b and /c survives because more of the value follows; the two after /d
  // are at the end and dropped. Tabs and spaces both count as deeper than column 0.
  EXPECT_EQ(k.wert("bibliothek", "extra_ordner"), "/a\n/b\n\n/c\n/d");
  // Continuation needs deeper indentation than the key's own line.
  EXPECT_EQ(k.wert("zwei", "eingerueckt"), "1");
  // `nicht_weiter` sits at the same indentation of two as the key before it, so it starts a new
  // entry; `weiter` at five is deeper and is joined on.
  EXPECT_EQ(k.wert("zwei", "nicht_weiter"), "2\nweiter");
  // Only empty lines at the end are dropped, so an empty first line stays as a leading "\n".
  EXPECT_EQ(k.wert("app", "leer_start"), "\nzweite");
}

TEST(LiesKonfig, Percent) {
  Konfig k = lies_konfig(
      "[s]\n"
      "basis = /musik\n"
      "pfad = %(BASIS)s/sets\n"
      "tief = %(pfad)s/2024\n"
      "doppelt = 100%%\n"
      "einzeln = 50% und %x\n"
      "offen = %(basis\n"
      "leer = %()s\n");
  EXPECT_EQ(k.wert("s", "pfad"), "/musik/sets");
  // Resolved through two references: tief needs pfad, which needs basis.
  EXPECT_EQ(k.wert("s", "tief"), "/musik/sets/2024");
  EXPECT_EQ(k.wert("s", "doppelt"), "100%");
  EXPECT_EQ(k.wert("s", "einzeln"), "50% und %x");
  // Without a closing ")s" there is no reference, and the text stays as written.
  EXPECT_EQ(k.wert("s", "offen"), "%(basis");
  // An empty name is kept literally too, instead of being reported as a missing key.
  EXPECT_EQ(k.wert("s", "leer"), "%()s");
}

TEST(LiesKonfig, ErrorsNameTheLine) {
  struct Fall {
    const char* text;
    const char* meldung;
  };
  // The duplicate key is reported in its lower-cased form although the line says TOKEN. In the
  // last case x and y refer to each other, and the nesting limit is what ends the cycle.
  const Fall faelle[] = {
      {"token = x\n[verdano]\n", "Zeile 1: Eintrag vor der ersten Sektion"},
      {"[verdano]\n[app]\n\n[verdano]\n", "Zeile 4: Sektion [verdano] doppelt"},
      {"[verdano]\ntoken = a\nTOKEN = b\n",
       "Zeile 3: Schluessel \"token\" in Sektion [verdano] doppelt"},
      {"[verdano]\nnur text\n", "Zeile 2: weder Sektion noch Eintrag"},
      {"[verdano]\n = wert\n", "Zeile 2: Eintrag ohne Schluessel"},
      {"[a]\nx = %(fehlt)s\n", "Verweis %(fehlt)s in Sektion [a] auf einen fehlenden Schluessel"},
      {"[a]\nx = %(y)s\ny = %(x)s\n", "zu tief verschachtelt"},
  };
  for (const Fall& f : faelle) {
    try {
      lies_konfig(f.text, "test.conf");
      ADD_FAILURE() << "no error for: " << f.text;
    } catch (const KonfigFehler& e) {
      EXPECT_THAT(e.what(), HasSubstr(f.meldung)) << f.text;
      EXPECT_THAT(e.what(), HasSubstr("test.conf")) << f.text;
    }
  }
}

// Each key repeats the one before it eight times, so k0 has 16 bytes, k5 524288 and k6 already
// 4194304, beyond MAX_WERT_LAENGE. Nine levels stay within the allowed nesting of 10, so the
// length limit has to stop the growth; k9 would otherwise reach 2 GiB.
TEST(LiesKonfig, ExponentialReferencesStopWithError) {
  std::string text = "[a]\nk0 = xxxxxxxxxxxxxxxx\n";
  for (int i = 1; i <= 9; ++i)
    text += "k" + std::to_string(i) + " = " + [&] {
      std::string r;
      for (int j = 0; j < 8; ++j) r += "%(k" + std::to_string(i - 1) + ")s";
      return r;
    }() + "\n";
  EXPECT_THROW(lies_konfig(text), KonfigFehler);
}

TEST(KonfigText, ExactFormat) {
  Konfig k;
  // Created empty first, so it stays ahead of `bibliothek` in the text although its keys are set
  // later.
  k.neue_sektion("verdano");
  k.setze("bibliothek", "Extra_Ordner", "/a\n/b c");
  k.setze("verdano", "TOKEN", "t");
  k.setze("verdano", "url", "");
  k.setze("verdano", "token", "t2");  // keeps its place
  EXPECT_EQ(konfig_text(k),
            "[verdano]\n"
            "token = t2\n"
            "url = \n"
            "\n"
            "[bibliothek]\n"
            "extra_ordner = /a\n"
            "\t/b c\n"
            "\n");
}

TEST(KonfigText, RoundTrip) {
  const char* werte[] = {"100%",     "%%",           "%(x)s",          "a%%b%(",
                         "%",        "%(x)s%%(y)s",  "/a\n/b\n/c",     "/a\n\n/b",
                         "\nzweite", "[x]\n[y] = z", "key = v\nk2: w", "ü € ☃"};
  Konfig k;
  // Makes %(x)s a resolvable reference: if the writer left its "%" single, the values below would
  // come back with "wert von x" inside.
  k.setze("s", "x", "wert von x");
  for (std::size_t i = 0; i < std::size(werte); ++i)
    k.setze("s", "k" + std::to_string(i), werte[i]);
  Konfig zurueck = lies_konfig(konfig_text(k));
  // Equality covers the order of sections and keys too. The value "[x]\n[y] = z" survives because
  // its second line is written indented and so continues the value instead of opening a section.
  EXPECT_EQ(zurueck, k) << konfig_text(k);
}

TEST(KonfigSetze, RefusesWhatCannotBeWritten) {
  Konfig k;
  // The last key ends in a byte that is not UTF-8; the reader would turn it into U+FFFD and the
  // key would come back changed.
  for (const char* schluessel :
       {"", "a=b", "a:b", "a\nb", " a", "a ", "#a", ";a", "[a]", "a\tb", "a\x91"})
    EXPECT_THROW(k.setze("s", schluessel, "v"), KonfigFehler) << schluessel;
  EXPECT_THROW(k.setze("s", "k", "a\n# b"), KonfigFehler);
  EXPECT_THROW(k.setze("s", "k", "a\n  ;b"), KonfigFehler);
  EXPECT_THROW(k.neue_sektion(""), KonfigFehler);
  EXPECT_THROW(k.neue_sektion("a\nb"), KonfigFehler);
  // A refused setze must not leave the section "s" behind, so the checks have to come before the
  // section is added.
  EXPECT_TRUE(k.sektionen().empty());
  // The first line follows "k = " in the file and cannot be taken for a comment, unlike the later
  // lines refused above.
  k.setze("s", "k", "#erste Zeile darf");
  EXPECT_EQ(k.wert("s", "K"), "#erste Zeile darf");
  EXPECT_TRUE(k.entferne("s", "K"));
  EXPECT_FALSE(k.entferne("s", "k"));
  EXPECT_FALSE(k.wert("s", "k"));
}

TEST(KonfigSetze, WhatTheWriterAcceptsReadsBack) {
  TempOrdner t;
  const std::string conf = t / "r.conf";
  struct Fall {
    std::string wert;
    bool angenommen;
  };
  // The limit is inclusive: 1048576 bytes pass, one more is refused. The NUL case gives its
  // length, since the string would otherwise end after "a". In the last case `nicht` is no key, so
  // loading would fail if the writer did not double the "%".
  const std::vector<Fall> faelle = {
      {std::string(MAX_WERT_LAENGE, 'x'), true},
      {std::string(MAX_WERT_LAENGE + 1, 'x'), false},
      {std::string("a\0b", 3), false},
      {"/home/dj/Musik\n/home/dj/Mehr", true},  // a list of lines
      {"100 %(nicht)s %%", true},
  };
  for (const Fall& f : faelle) {
    Konfig k;
    if (!f.angenommen) {
      EXPECT_THROW(k.setze("bibliothek", "serato_ordner", f.wert), KonfigFehler) << f.wert.size();
      continue;
    }
    k.setze("bibliothek", "serato_ordner", f.wert);
    speichere_conf(k, conf);
    EXPECT_EQ(lade_conf(conf).wert("bibliothek", "serato_ordner"), f.wert) << f.wert.size();
  }
}

TEST(PruefePfad, RefusesWhatNoListCanHold) {
  EXPECT_EQ(pruefe_pfad("djay", "  /home/dj/Music/a b.db "), "/home/dj/Music/a b.db");
  // Exactly 4096 bytes are still accepted; the list below starts with one byte more.
  EXPECT_EQ(pruefe_pfad("djay", std::string(4096, 'p')).size(), 4096u);
  for (const std::string& p :
       {std::string(4097, 'p'), std::string("nl\nsub"), std::string("a\rb"), std::string("a\0b", 3),
        std::string("esc\x1b"), std::string("del\x7f")})
    EXPECT_THROW(pruefe_pfad("Ordner", p), KonfigFehler) << p;
  // The loop above already requires this path to throw; here the wording counts, with the caller's
  // `was` in front.
  try {
    pruefe_pfad("Ordner", "nl\nsub");
  } catch (const KonfigFehler& e) {
    EXPECT_THAT(e.what(), HasSubstr("Ordner: Pfade mit Zeilenumbruch"));
  }
}

TEST(SpeichereConf, RemovesCopiesLeftByACrash) {
  TempOrdner t;
  const std::string conf = t / "r.conf";
  schreibe(t / ".r.conf.AbC123", "[verdano]\ntoken = geheim\n");
  schreibe(t / ".r.conf.jung12", "[verdano]\ntoken = geheim\n");
  schreibe(t / ".r.conf.kurz", "bleibt");
  schreibe(t / ".andere.conf.AbC123", "bleibt");
  // Well past the one-minute limit. The short name and the one of another configuration are aged
  // as well, so only their names can spare them: a leftover needs the prefix ".r.conf." and six
  // characters after it.
  const auto alt = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {".r.conf.AbC123", ".r.conf.kurz", ".andere.conf.AbC123"})
    fs::last_write_time(t / name, alt);
  raeume_conf_reste(conf);  // as at start, before any save
  EXPECT_FALSE(fs::exists(t / ".r.conf.AbC123"));
  // A young one may be a save in progress; other names are not ours.
  EXPECT_TRUE(fs::exists(t / ".r.conf.jung12"));
  EXPECT_TRUE(fs::exists(t / ".r.conf.kurz"));
  EXPECT_TRUE(fs::exists(t / ".andere.conf.AbC123"));
  schreibe(t / ".r.conf.XyZ789", "x");
  fs::last_write_time(t / ".r.conf.XyZ789", alt);
  Konfig k;
  k.setze("app", "setup_done", "1");
  // The save does the same clean-up itself, without a separate call to raeume_conf_reste.
  speichere_conf(k, conf);
  EXPECT_FALSE(fs::exists(t / ".r.conf.XyZ789"));
}

TEST(LadeConf, AddsBaseSectionsFirstOnAFreshFile) {
  TempOrdner t;
  const std::string pfad = t / "rirovizova.conf";
  EXPECT_THAT(namen(lade_conf(pfad)), ElementsAre("verdano", "bibliothek"));
  // Loading adds the base sections in memory only and creates no file.
  EXPECT_FALSE(fs::exists(pfad));

  aendere_conf([](Konfig& k) { k.setze("app", "setup_done", "1"); }, pfad);
  EXPECT_EQ(lies(pfad), "[verdano]\n\n[bibliothek]\n\n[app]\nsetup_done = 1\n\n");

  // An existing file keeps its order; missing base sections come after.
  schreibe(pfad, "[app]\nx = 1\n[bibliothek]\n");
  EXPECT_THAT(namen(lade_conf(pfad)), ElementsAre("app", "bibliothek", "verdano"));
}

TEST(LadeConf, ParseErrorFailsTheLoad) {
  TempOrdner t;
  schreibe(t / "c.conf", "[verdano]\n[verdano]\n");
  EXPECT_THROW(lade_conf(t / "c.conf"), KonfigFehler);
  // The change does nothing, so the error comes from the load, and the file below must keep its
  // bytes.
  EXPECT_THROW(aendere_conf([](Konfig&) {}, t / "c.conf"), KonfigFehler);
  EXPECT_EQ(lies(t / "c.conf"), "[verdano]\n[verdano]\n");
}

TEST(LadeConf, UnreadableReadsEmptyButIsNeverOverwritten) {
  TempOrdner t;
  // A folder where the file should be cannot be read, even by root.
  fs::create_directory(t / "c.conf");
  EXPECT_THAT(namen(lade_conf(t / "c.conf")), ElementsAre("verdano", "bibliothek"));
  // The same path that lade_conf reads as empty is an error here; saving on top of that empty
  // configuration would lose what could not be read.
  EXPECT_THROW(aendere_conf([](Konfig& k) { k.setze("verdano", "token", "x"); }, t / "c.conf"),
               KonfigFehler);
  EXPECT_TRUE(fs::is_directory(t / "c.conf"));
}

TEST(SpeichereConf, MultiLineFolderListRoundTrip) {
  TempOrdner t;
  const std::string pfad = t / "c.conf";
  aendere_conf([](Konfig& k) { k.setze("bibliothek", "extra_ordner", "/Musik/A\n/Musik/B 100%"); },
               pfad);
  EXPECT_THAT(lies(pfad), HasSubstr("extra_ordner = /Musik/A\n\t/Musik/B 100%%\n"));
  EXPECT_EQ(lade_conf(pfad).wert("bibliothek", "extra_ordner"), "/Musik/A\n/Musik/B 100%");
}

TEST(SpeichereConf, OwnerOnlyAfterCreateAndRewrite) {
  TempOrdner t;
  const std::string pfad = t / "c.conf";
  ::umask(022);
  // With the umask of 022 a plainly created file would get 0644, so 0600 shows that the save sets
  // the mode itself.
  aendere_conf([](Konfig& k) { k.setze("verdano", "token", "geheim"); }, pfad);
  EXPECT_EQ(modus(pfad), 0600u);

  // Loosens the mode by hand; the next save replaces the file and must bring 0600 back.
  fs::permissions(pfad, fs::perms(0644));
  aendere_conf([](Konfig& k) { k.setze("verdano", "name", "DJ"); }, pfad);
  EXPECT_EQ(modus(pfad), 0600u);
  EXPECT_EQ(lade_conf(pfad).wert("verdano", "token"), "geheim");

  // No temporary file is left behind.
  std::vector<std::string> inhalt;
  for (const auto& e : fs::directory_iterator(t.pfad)) inhalt.push_back(e.path().filename());
  EXPECT_THAT(inhalt, ElementsAre("c.conf"));
}

TEST(SpeichereConf, FollowsALinkAndReportsAFolderItCannotWrite) {
  TempOrdner t;
  fs::create_directory(t / "echt");
  schreibe(t / "echt/c.conf", "[verdano]\ntoken = a\n");
  fs::create_symlink(t / "echt/c.conf", t / "link.conf");
  aendere_conf([](Konfig& k) { k.setze("verdano", "token", "b"); }, t / "link.conf");
  // A rename onto the link's own path would put a regular file in its place and leave the target
  // at the old token, so the link has to be resolved before the rename.
  EXPECT_TRUE(fs::is_symlink(t / "link.conf"));
  EXPECT_EQ(lade_conf(t / "echt/c.conf").wert("verdano", "token"), "b");

  try {
    // The parent folder does not exist, so the temporary file cannot be created there.
    speichere_conf(Konfig{}, t / "fehlt/c.conf");
    ADD_FAILURE();
  } catch (const KonfigFehler& e) {
    EXPECT_THAT(e.what(), HasSubstr("Konfiguration nicht gespeichert: "));
  }
}

TEST(AendereConf, ConcurrentChangesLoseNothing) {
  TempOrdner t;
  const std::string pfad = t / "c.conf";
  constexpr int N = 200;
  auto schreiber = [&](const std::string& praefix) {
    // Each round is a full load, change and save. Without the shared lock both threads could load
    // the same state, and the later save would drop the other's key.
    for (int i = 0; i < N; ++i)
      aendere_conf([&](Konfig& k) { k.setze("app", praefix + std::to_string(i), "1"); }, pfad);
  };
  std::thread a(schreiber, "a");
  std::thread b(schreiber, "b");
  a.join();
  b.join();
  Konfig k = lade_conf(pfad);
  int gefunden = 0;
  for (int i = 0; i < N; ++i) {
    // has_value adds 0 or 1. The prefixes keep the keys of the two threads apart, so 400 hits mean
    // that no change was lost.
    gefunden += k.wert("app", "a" + std::to_string(i)).has_value();
    gefunden += k.wert("app", "b" + std::to_string(i)).has_value();
  }
  EXPECT_EQ(gefunden, 2 * N);
}

TEST(AendereConf, FailingChangeSavesNothing) {
  TempOrdner t;
  const std::string pfad = t / "c.conf";
  EXPECT_THROW(aendere_conf(
                   [](Konfig& k) {
                     // Changes only the configuration in memory; the exception then passes through
                     // aendere_conf before anything is saved. As no file existed beforehand, its
                     // absence proves it.
                     k.setze("verdano", "token", "x");
                     throw std::runtime_error("abbruch");
                   },
                   pfad),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(pfad));
}

TEST(BasisUrl, StoredUrlTrimmedBeatsStandard) {
  struct Fall {
    std::optional<std::string> gespeichert;
    const char* erwartet;
  };
  const Fall faelle[] = {
      {std::nullopt, "http://127.0.0.1:9"},
      {"", "http://127.0.0.1:9"},
      {"  \t", "http://127.0.0.1:9"},
      {"https://verdano.example//", "https://verdano.example"},
      {"  https://b.example/api/ ", "https://b.example/api"},
  };
  for (const Fall& f : faelle) {
    Konfig k;
    // nullopt leaves the key missing, while "" and the blanks store an empty value; both must fall
    // back to the standard.
    if (f.gespeichert) k.setze("verdano", "url", *f.gespeichert);
    // The standard is passed with a trailing "/" and expected without, so the slash is removed
    // from the fallback as well as from a stored URL.
    EXPECT_EQ(basis_url(k, "http://127.0.0.1:9/"), f.erwartet);
  }
}

}  // namespace
}  // namespace kelvo::konfig
