/*
 * Checks how settings are resolved, using a map as the environment and a new temporary folder as
 * the home. Tests edit env_, then call umgebung() for a lookup over its current state and pass
 * that to the function under test. Rules with several outcomes are run as tables of cases, with
 * the affected variables reset before each row. The library test adds two made-up programs, so it
 * depends on no real DJ program's locator rule.
 */
#include "konfig/einstellungen.h"

#include "konfig/programm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "konfig/konfig.h"

namespace kelvo::konfig {
namespace {

namespace fs = std::filesystem;

class EinstellungenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string rather than a
    // constant.
    std::string muster = (fs::temp_directory_path() / "einstellungen_test.XXXXXX").string();
    wurzel_ = ::mkdtemp(muster.data());
    // Must be set before any settings are resolved: without HOME, lies_einstellungen falls back to
    // heimordner() and would create the data folder there.
    env_["HOME"] = (wurzel_ / "home").string();
    fs::create_directories(wurzel_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(wurzel_, ec);
  }

  Umgebung umgebung() const {
    // Captures a copy of env_. A lookup made earlier does not see later edits, so each test calls
    // umgebung() again after changing a variable.
    return [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  fs::path ordner(const std::string& name) const {
    fs::create_directories(wurzel_ / name);
    return wurzel_ / name;
  }
  fs::path datei(const std::string& name) const {
    // An ofstream creates the file but not its folders, so the parents come first.
    fs::create_directories((wurzel_ / name).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(wurzel_ / name) << "x";
    return wurzel_ / name;
  }

  fs::path wurzel_;
  std::map<std::string, std::string> env_;
};

TEST_F(EinstellungenTest, OneRuleForDatabaseAndConfiguration) {
  const fs::path daten = wurzel_ / "home" / ".config" / "rirovizova";
  // Only the library search is off; datenordner_anlegen keeps its default of true.
  Einstellungen e = lies_einstellungen({}, umgebung(), {.bibliotheken = false});
  EXPECT_EQ(e.datenordner, daten.string());
  // SetUp creates nothing below home, so this folder can only come from the call above.
  EXPECT_TRUE(fs::is_directory(daten));
  EXPECT_EQ(e.db, (daten / "kelvo_spielhistorie.db").string());
  EXPECT_EQ(e.conf, (daten / "rirovizova.conf").string());
  EXPECT_EQ(e.verdano_url, EINGEBAUTE_URL);
  EXPECT_EQ(e.port, 8765);
  EXPECT_FALSE(e.code_bereit);

  env_["KELVO_DB"] = "/anders/kelvo.db";
  env_["RIROVIZOVA_CONF"] = "/anders/r.conf";
  env_["RIROVIZOVA_URL"] = "http://127.0.0.1:9";
  // Set but empty, which still has to count as present for this one variable.
  env_["KELVO_CODE_BEREIT"] = "";
  e = lies_einstellungen({}, umgebung(), {.bibliotheken = false});
  EXPECT_EQ(e.db, "/anders/kelvo.db");
  EXPECT_EQ(e.conf, "/anders/r.conf");
  EXPECT_EQ(e.verdano_url, "http://127.0.0.1:9");
  EXPECT_TRUE(e.code_bereit);
}

TEST_F(EinstellungenTest, PlainValues) {
  struct Fall {
    std::map<std::string, std::string> env;
    std::string lastfm;
    int port;
    double auffrischen;
  };
  // The third row holds values that are well formed but unusable: blanks, a port above 65535 and a
  // negative interval. The fourth holds text that is no number, and a number with something after
  // it.
  const Fall faelle[] = {
      {{}, "", 8765, 90},
      {{{"LASTFM_KEY", "  abc \n"}, {"KELVO_PORT", "9001"}, {"KELVO_AUFFRISCHEN_S", "0.5"}},
       "abc",
       9001,
       0.5},
      {{{"LASTFM_KEY", "   "}, {"KELVO_PORT", "70000"}, {"KELVO_AUFFRISCHEN_S", "-1"}},
       "",
       8765,
       90},
      {{{"KELVO_PORT", "x"}, {"KELVO_AUFFRISCHEN_S", "2s"}}, "", 8765, 90},
  };
  for (const Fall& f : faelle) {
    // Starts each row from HOME alone, so that no value carries over from the row before.
    env_ = {{"HOME", (wurzel_ / "home").string()}};
    env_.insert(f.env.begin(), f.env.end());
    Einstellungen e = lies_einstellungen({}, umgebung(), {.bibliotheken = false});
    // The rows expecting an empty key also need a resource folder without a lastfm.key, since that
    // file is the next source.
    EXPECT_EQ(e.lastfm_key, f.lastfm);
    EXPECT_EQ(e.port, f.port);
    EXPECT_EQ(e.auffrischen_s, f.auffrischen);
  }

  env_["KELVO_LASTFM_URL"] = "http://127.0.0.1:5/";
  env_["KELVO_KONTAKT"] = "dj@example.org";
  Einstellungen e = lies_einstellungen({}, umgebung(), {.bibliotheken = false});
  // The trailing slash is gone, while the host without a variable keeps its built-in URL.
  EXPECT_EQ(e.hosts.lastfm, "http://127.0.0.1:5");
  EXPECT_EQ(e.hosts.deezer, "https://api.deezer.com");
  EXPECT_EQ(e.hosts.kontakt, "dj@example.org");
}

TEST_F(EinstellungenTest, LastfmKeyFromTheFirstFolderWithAFile) {
  const fs::path a = ordner("a"), b = ordner("b");
  std::ofstream(b / "lastfm.key") << "  aus-datei\n";
  // Folder a exists but has no key file yet, so the search moves on to b. Once a gets one, it wins
  // by its position in the list.
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "aus-datei");
  std::ofstream(a / "lastfm.key") << "erster";
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "erster");
  env_["LASTFM_KEY"] = "gesetzt";
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "gesetzt");
}

// Two programs of the test: one whose library is a folder, one whose library
// is a file; each locator rule looks at one place in the home folder.
std::vector<DjProgramm> testprogramme() {
  DjProgramm ordner;
  ordner.id = "ordnerdeck";
  ordner.name = "Ordnerdeck";
  ordner.variable = "ORDNERDECK_DIR";
  ordner.conf_schluessel = "ordnerdeck_ordner";
  ordner.ordner = true;
  ordner.finde = [](const Suchorte& o) -> std::optional<std::string> {
    // Uses the home folder from Suchorte, so the rule finds the test folder only because
    // finde_bibliotheken puts its heim argument there.
    const fs::path p = fs::path(o.heim) / "Ordnerdeck";
    return fs::is_directory(p) ? std::optional(p.string()) : std::nullopt;
  };
  ordner.standard = [](const std::string& heim) { return heim + "/Ordnerdeck"; };
  // Starts as a copy of the folder program, so every field that must differ, above all ordner, has
  // to be overwritten below.
  DjProgramm datei = ordner;
  datei.id = "dateideck";
  datei.name = "Dateideck";
  datei.variable = "DATEIDECK_DB";
  datei.conf_schluessel = "dateideck_db";
  datei.ordner = false;
  datei.finde = [](const Suchorte& o) -> std::optional<std::string> {
    const fs::path p = fs::path(o.heim) / "dateideck.db";
    return fs::exists(p) ? std::optional(p.string()) : std::nullopt;
  };
  datei.standard = [](const std::string& heim) { return heim + "/dateideck.db"; };
  return {ordner, datei};
}

TEST_F(EinstellungenTest, LibrariesEnvironmentThenConfigurationThenLocator) {
  const std::string heim = (wurzel_ / "home").string();
  // Creating this folder lets the folder program's rule succeed in every row. No home/dateideck.db
  // is ever created, so the file program's rule finds nothing; that is why the two expectations
  // differ.
  const std::string gefunden = ordner("home/Ordnerdeck").string();
  const std::string env_ordner = ordner("env_ordner").string();
  const std::string conf_ordner = ordner("conf_ordner").string();
  const std::string env_db = datei("env/deck.db").string();
  const std::string conf_db = datei("conf/deck.db").string();

  struct Fall {
    const char* name;
    std::optional<std::string> env_ordner, conf_ordner, env_datei, conf_datei;
    std::optional<std::string> ordner, datei;
  };
  const std::string fehlt = (wurzel_ / "fehlt").string();
  // In the row where nothing set by hand exists, the folder program ends at its locator's result,
  // while the file program, whose rule finds nothing, gets back the missing path from its
  // variable.
  const Fall faelle[] = {
      {"nothing set: the locator", {}, {}, {}, {}, gefunden, std::nullopt},
      {"environment wins", env_ordner, conf_ordner, env_db, conf_db, env_ordner, env_db},
      {"configuration when the environment's is missing", fehlt, conf_ordner, fehlt, conf_db,
       conf_ordner, conf_db},
      {"locator when neither exists; else the environment's as given", fehlt, fehlt, fehlt, fehlt,
       gefunden, fehlt},
      // A folder program passes over a file set by hand; a file program
      // takes whatever exists.
      {"a file is no folder", env_db, {}, env_ordner, {}, gefunden, env_ordner},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    // Both variables are removed first because a row without a value sets none and would otherwise
    // inherit the previous one.
    env_.erase("ORDNERDECK_DIR");
    env_.erase("DATEIDECK_DB");
    if (f.env_ordner) env_["ORDNERDECK_DIR"] = *f.env_ordner;
    if (f.env_datei) env_["DATEIDECK_DB"] = *f.env_datei;
    // Built in memory and passed as a Konfig, so no configuration file takes part; setze creates
    // the section when it is missing.
    Konfig k;
    if (f.conf_ordner) k.setze("bibliothek", "ordnerdeck_ordner", *f.conf_ordner);
    if (f.conf_datei) k.setze("bibliothek", "dateideck_db", *f.conf_datei);
    const Bibliotheksorte o = finde_bibliotheken(testprogramme(), umgebung(), k, heim);
    EXPECT_EQ(o.gefunden("ordnerdeck"), f.ordner);
    EXPECT_EQ(o.gefunden("dateideck"), f.datei);
    EXPECT_EQ(o.eine(), f.ordner || f.datei);
    // Without a path the readers look at the program's default place.
    EXPECT_EQ(o.pfad("dateideck"), f.datei.value_or(heim + "/dateideck.db"));
  }

  // Without the locator the environment's values stay as given; unknown ids
  // have nothing.
  env_.erase("ORDNERDECK_DIR");
  env_["DATEIDECK_DB"] = fehlt;
  const Einstellungen e = lies_einstellungen(testprogramme(), umgebung(), {.bibliotheken = false});
  // The path does not exist and is still reported, because this route checks nothing.
  EXPECT_EQ(e.bibliotheken.gefunden("dateideck"), fehlt);
  // home/Ordnerdeck does exist, so an empty result shows that the locator rule was not run; pfad()
  // then supplies the default.
  EXPECT_EQ(e.bibliotheken.gefunden("ordnerdeck"), std::nullopt);
  EXPECT_EQ(e.bibliotheken.pfad("ordnerdeck"), heim + "/Ordnerdeck");
  EXPECT_EQ(e.bibliotheken.gefunden("gibtsnicht"), std::nullopt);
  EXPECT_EQ(e.bibliotheken.pfad("gibtsnicht"), "");
}

}  // namespace
}  // namespace kelvo::konfig
